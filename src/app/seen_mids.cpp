/*
 * Insert folds the ID into scratch_, hashes it, makes room and only then asks SlotOf for a place,
 * since Grow moves the slots. A new ID is appended to bytes_ and entries_, and its slot gets the
 * new entry count, which is never 0.
 */
#include "app/seen_mids.h"

#include "platform/cp1252.h"

namespace tavrin {
namespace {

std::uint32_t Fnv1a(std::string_view text) {
  std::uint64_t h = 14695981039346656037ULL;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

// Returns the slot of the ID or the first empty one on its path. The loop ends only because Insert
// keeps empty slots; the mask needs a power-of-two size.
std::size_t SeenMidSet::SlotOf(std::uint32_t hash, std::string_view folded) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return i;
    const Entry& e = entries_[slot - 1];
    if (e.hash == hash && std::string_view(bytes_).substr(e.offset, e.length) == folded) return i;
  }
}

// The 513th ID doubles the first 1024 slots. Stored hashes suffice for placing, as the entries are
// distinct.
void SeenMidSet::Grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t slot : old) {
    if (slot == 0) continue;
    std::size_t i = entries_[slot - 1].hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

bool SeenMidSet::Insert(std::string_view mid) {
  std::string& folded = scratch_;
  folded.assign(mid);
  for (char& c : folded) c = ToUpper1252(c);
  const std::uint32_t hash = Fnv1a(folded);
  // At most half full: probes stay short.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const std::size_t i = SlotOf(hash, folded);
  if (slots_[i] != 0) return false;
  entries_.push_back({bytes_.size(), static_cast<std::uint32_t>(folded.size()), hash});
  bytes_ += folded;
  slots_[i] = static_cast<std::uint32_t>(entries_.size());
  return true;
}

void SeenMidSet::clear() {
  bytes_.clear();
  entries_.clear();
  slots_.clear();
}

}  // namespace tavrin
