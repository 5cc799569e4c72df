/*
 * Keeps the positions that moved in pending_ and writes them to the INI file in batches. Attach
 * must supply the file before positions are read or advanced; Advance then collects moves, and
 * StoreIfDue or Store writes them out and empties the map.
 */
#include "app/group_positions.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/cp1252.h"

namespace tavrin {

constexpr std::string_view kGroupsSection = "Groups";

namespace {

// Orders two texts byte by byte after folding each byte with fold.
template <typename Fold>
bool FoldedLess(std::string_view a, std::string_view b, Fold fold) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, so bytes above 0x7F sort after ASCII even where char is signed.
    const auto x = static_cast<unsigned char>(fold(a[i]));
    const auto y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

bool AsciiCaselessLess::operator()(std::string_view a, std::string_view b) const {
  return FoldedLess(a, b, AsciiLower);
}

std::int32_t ParseGroupPosition(std::string_view value) {
  std::int32_t n = 0;
  int base = 10;
  bool negative = false;
  // A bare "0x" is too short for this branch and fails as a decimal, giving 0.
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    // Only a value that begins with "0x" is hexadecimal: "-0x10" is no number.
    value.remove_prefix(2);
    base = 16;
  } else if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty() || value.front() == '-' || value.front() == '+') return 0;
  std::uint32_t magnitude = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), magnitude, base);
  // The whole text must be a number: "12a" reads as 0, and so does a magnitude beyond 32 bits.
  if (ec != std::errc() || end != value.data() + value.size()) return 0;
  if (!negative && magnitude > 0x7FFFFFFFu) return 0;
  if (negative && magnitude > 0x80000000u) return 0;
  // Negated in 64 bits because 2147483648, the magnitude of the lowest position, has no positive
  // 32-bit form.
  n = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude)) : static_cast<std::int32_t>(magnitude);
  return n;
}

void GroupPositions::Attach(IniFile* ini) {
  ini_ = ini;
  pending_.clear();
  // Starts the interval afresh, so the first timed store comes no sooner than 2000 ms from now.
  last_store_ = clock_.NowMs();
}

std::int32_t GroupPositions::Stored(const std::string& group) {
  // A pending position is newer than the file's and must win.
  if (const auto found = pending_.find(group); found != pending_.end()) return found->second;
  return ParseGroupPosition(ini_->ReadString(kGroupsSection, group, "0"));
}

void GroupPositions::Advance(const std::string& group, std::int32_t position) {
  if (const auto found = pending_.find(group); found != pending_.end()) {
    found->second = position;
    return;
  }
  // Compared as the file spells it: a value such as "0x10" is rewritten in
  // the plain form once, then costs nothing. A missing key reads as 0.
  const auto stored = ini_->Read(kGroupsSection, group);
  if (stored ? *stored == std::to_string(position) : position == 0) return;
  pending_[group] = position;
}

void GroupPositions::StoreIfDue() {
  if (!pending_.empty() && clock_.NowMs() - last_store_ >= kStoreIntervalMs) Store();
}

void GroupPositions::Store() {
  last_store_ = clock_.NowMs();
  if (pending_.empty()) return;
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(pending_.size());
  for (const auto& [group, position] : pending_) entries.emplace_back(group, std::to_string(position));
  if (before_store_) {
    std::vector<std::pair<std::string, std::string>> before;
    before.reserve(entries.size());
    // Read before the write below replaces them, and passed on as spelled in the file.
    for (const auto& entry : entries) before.emplace_back(entry.first, ini_->ReadString(kGroupsSection, entry.first, "0"));
    before_store_(before);
  }
  ini_->WriteStrings(kGroupsSection, entries);
  // Cleared only after the write: if that throws, the positions stay pending for another Store.
  pending_.clear();
}

}  // namespace tavrin
