// The Message-IDs a run has processed, compared without regard to case
// (Windows-1252 letters, umlauts included), so that a cross-posted posting
// runs through the script once. A run over a large store meets a million
// IDs: the memory holds only a 64-bit digest and the place of each ID, 24
// bytes with its share of the open-addressing table, while the folded IDs
// themselves go to a temporary file (unlinked at once, so a killed run
// leaves none) and are read back only when two digests are equal, to tell
// a cross-post from a collision. Where no temporary file can be made, the
// IDs are kept in memory instead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class SeenMidSet {
 public:
  SeenMidSet();
  ~SeenMidSet();
  SeenMidSet(const SeenMidSet&) = delete;
  SeenMidSet& operator=(const SeenMidSet&) = delete;

  // False when the ID (in any case) was inserted before.
  bool Insert(std::string_view mid);
  std::size_t size() const { return entries_.size(); }
  void clear();

 private:
  struct Entry {
    std::uint64_t digest;
    std::uint64_t place;  // where the folded ID is (seen_mids.cpp: PlaceOf)
  };
  void Grow();
  // The slot of the folded ID with that digest: its own, or the empty one
  // where it would go.
  std::size_t SlotOf(std::uint64_t digest, std::string_view folded);
  // The folded ID an entry stands for.
  std::string_view Stored(const Entry& e);
  void Store(std::string_view folded, Entry& e);

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // index into entries_ + 1; 0 is empty
  std::FILE* spill_ = nullptr;        // the folded IDs, end to end; null: all in memory_
  std::uint64_t spilled_ = 0;         // bytes written to spill_
  bool spill_full_ = false;           // a write to spill_ failed: new IDs go to memory_
  std::string memory_;                // the folded IDs when there is no spill file
  std::string scratch_;               // the folded ID being looked up
  std::string read_back_;             // an ID read back from the spill file
};

}  // namespace tavrin
