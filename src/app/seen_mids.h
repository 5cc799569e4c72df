// The Message-IDs a run has processed, compared without regard to case
// (Windows-1252 letters, umlauts included), so that a cross-posted posting
// runs through the script once. A run over a busy server meets hundreds of
// thousands of IDs: they are kept folded, end to end in one buffer, and
// found through an open-addressing table, about 70 bytes per ID where a
// tree of strings took twice that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class SeenMidSet {
 public:
  // False when the ID (in any case) was inserted before.
  bool Insert(std::string_view mid);
  std::size_t size() const { return entries_.size(); }
  void clear();

 private:
  struct Entry {
    std::uint64_t offset;  // in bytes_
    std::uint32_t length;
    std::uint32_t hash;
  };
  void Grow();
  std::size_t SlotOf(std::uint32_t hash, std::string_view folded) const;

  std::string bytes_;                 // the folded IDs, end to end
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // index into entries_ + 1; 0 is empty
  std::string scratch_;               // the folded ID being looked up
};

}  // namespace tavrin
