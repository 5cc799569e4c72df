#include "app/seen_mids.h"

#include <unistd.h>

#include <algorithm>

#include "platform/cp1252.h"

namespace tavrin {
namespace {

std::uint64_t Fnv1a64(std::string_view text) {
  std::uint64_t h = 14695981039346656037ULL;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  // Folded, so that the low bits that pick a slot depend on every byte.
  return h ^ (h >> 29);
}

// A place: the offset (47 bits), whether the ID is in memory (1 bit) and
// its length (16 bits; a longer ID is compared by its digest and that much).
constexpr int kLengthBits = 16;
constexpr std::uint64_t kMaxLength = (std::uint64_t{1} << kLengthBits) - 1;
constexpr std::uint64_t kInMemory = std::uint64_t{1} << kLengthBits;

std::uint64_t OffsetOf(std::uint64_t place) { return place >> (kLengthBits + 1); }
std::size_t LengthOf(std::uint64_t place) { return static_cast<std::size_t>(place & kMaxLength); }
std::uint64_t PlaceOf(std::uint64_t offset, std::size_t length, bool in_memory) {
  return (offset << (kLengthBits + 1)) | (in_memory ? kInMemory : 0) | length;
}

}  // namespace

SeenMidSet::SeenMidSet() : spill_(std::tmpfile()) {}

SeenMidSet::~SeenMidSet() {
  if (spill_ != nullptr) std::fclose(spill_);
}

std::string_view SeenMidSet::Stored(const Entry& e) {
  const std::uint64_t offset = OffsetOf(e.place);
  const std::size_t length = LengthOf(e.place);
  if ((e.place & kInMemory) != 0) return std::string_view(memory_).substr(offset, length);
  std::fflush(spill_);
  read_back_.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(::fileno(spill_), read_back_.data() + done, length - done,
                              static_cast<off_t>(offset + done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  read_back_.resize(done);
  return read_back_;
}

void SeenMidSet::Store(std::string_view folded, Entry& e) {
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(folded.size(), kMaxLength));
  if (spill_ != nullptr && !spill_full_) {
    if (std::fwrite(folded.data(), 1, length, spill_) == length) {
      e.place = PlaceOf(spilled_, length, false);
      spilled_ += length;
      return;
    }
    // The disk is full: the IDs from here on are kept in memory; those
    // before it are still read from the file.
    spill_full_ = true;
  }
  e.place = PlaceOf(memory_.size(), length, true);
  memory_.append(folded.substr(0, length));
}

std::size_t SeenMidSet::SlotOf(std::uint64_t digest, std::string_view folded) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = digest & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return i;
    const Entry& e = entries_[slot - 1];
    if (e.digest == digest && Stored(e) == folded.substr(0, std::min<std::size_t>(folded.size(), kMaxLength))) return i;
  }
}

void SeenMidSet::Grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t slot : old) {
    if (slot == 0) continue;
    std::size_t i = entries_[slot - 1].digest & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

bool SeenMidSet::Insert(std::string_view mid) {
  std::string& folded = scratch_;
  folded.assign(mid);
  for (char& c : folded) c = ToUpper1252(c);
  const std::uint64_t digest = Fnv1a64(folded);
  // At most half full: probes stay short.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const std::size_t i = SlotOf(digest, folded);
  if (slots_[i] != 0) return false;
  Entry e{digest, 0};
  Store(folded, e);
  entries_.push_back(e);
  slots_[i] = static_cast<std::uint32_t>(entries_.size());
  return true;
}

void SeenMidSet::clear() {
  entries_.clear();
  slots_.clear();
  memory_.clear();
  if (spill_ != nullptr) {
    std::fclose(spill_);
    spill_ = std::tmpfile();
  }
  spilled_ = 0;
  spill_full_ = false;
}

}  // namespace tavrin
