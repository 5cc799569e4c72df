/*
 * Stores many lines in one buffer, each as a record of a variable-length size field and the text,
 * while offsets_ holds the record positions in list order. New text goes to the buffer's end, so
 * inserting or deleting moves offsets and not text. Records no longer referred to are counted in
 * dead_, and Pack copies the live ones into a new buffer once they waste too much. Views of lines
 * point into the buffer, so a change to the list can invalidate them.
 */
#include "article/line_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>

namespace tavrin {

namespace {

// Offsets are 32 bits wide, so the buffer may not outgrow what they can address.
constexpr std::size_t kBufferLimit = std::numeric_limits<std::uint32_t>::max();
// Dead text below this is never worth a pass over the buffer.
constexpr std::size_t kPackThreshold = std::size_t{64} << 10;
// A list emptied after a very large posting lets its room go; smaller room
// is kept for the next posting.
constexpr std::size_t kRoomKept = std::size_t{16} << 20;

// Room for extra more elements, grown by an eighth rather than doubled: a
// list of millions of short lines that gains one line must not take twice
// its size for it. An eighth still keeps appending linear.
template <typename Container>
void MakeRoom(Container& c, std::size_t extra) {
  if (c.size() + extra <= c.capacity()) return;
  // With 800 elements and one more wanted this reserves 800 + 100 + 64 = 964; the 64 keeps short
  // lists from growing at every line.
  c.reserve(std::max(c.size() + extra, c.size() + c.size() / 8 + 64));
}

std::size_t VarintSize(std::size_t value) {
  std::size_t bytes = 1;
  while (value >= 0x80) value >>= 7, ++bytes;
  return bytes;
}

// Seven bits go into each byte, lowest first, with the high bit set on all but the last: 300
// becomes 0xAC 0x02. Lengths below 128 take one byte.
std::size_t PutVarint(char* out, std::size_t value) {
  std::size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<char>(value);
  return n;
}

bool Within(std::string_view text, const std::string& buffer) {
  const char* begin = buffer.data();
  // Empty text counts as outside: it has no bytes that a growing buffer could move away.
  return !text.empty() && text.data() >= begin && text.data() < begin + buffer.size();
}

}  // namespace

ELinesTooLarge::ELinesTooLarge() : TavrinError("Die Zeilen passen nicht in 4 GiB") {}

LineList::LineList(std::initializer_list<std::string_view> lines) { *this = lines; }

LineList::LineList(const std::vector<std::string>& lines) {
  reserve(lines.size());
  for (const auto& line : lines) push_back(line);
}

LineList& LineList::operator=(std::initializer_list<std::string_view> lines) {
  clear();
  reserve(lines.size());
  for (std::string_view line : lines) push_back(line);
  return *this;
}

std::size_t LineList::RecordSize(std::size_t length) { return VarintSize(length) + length; }

std::string_view LineList::LongRecordAt(const unsigned char* p) {
  std::size_t length = 0;
  unsigned shift = 0;
  while (*p & 0x80) {
    length |= static_cast<std::size_t>(*p++ & 0x7f) << shift;
    shift += 7;
  }
  length |= static_cast<std::size_t>(*p++) << shift;
  return {reinterpret_cast<const char*>(p), length};
}

void LineList::clear() {
  offsets_.clear();
  buffer_.clear();
  // dead_ must go back to zero with the buffer, or a later PackIfWasteful would count bytes that
  // no longer exist.
  dead_ = 0;
  if (buffer_.capacity() > kRoomKept) std::string().swap(buffer_);
  if (offsets_.capacity() * sizeof(std::uint32_t) > kRoomKept) std::vector<std::uint32_t>().swap(offsets_);
}

void LineList::reserve(std::size_t lines, std::size_t characters) {
  offsets_.reserve(offsets_.size() + lines);
  // One byte per line is added for the size field, which is exact for lines under 128 characters;
  // longer ones need more, and Append then grows the buffer itself.
  buffer_.reserve(buffer_.size() + characters + lines);
}

std::uint32_t LineList::Append(std::string_view text) {
  if (Within(text, buffer_)) {
    // Growing the buffer would move the text away under our feet.
    const std::string copy(text);
    return Append(copy);
  }
  const std::size_t size = RecordSize(text.size());
  if (buffer_.size() + size > kBufferLimit) {
    // Packing is tried before giving up, as dead records may hold enough room. It changes the
    // offsets of existing lines, so the new offset is taken only afterwards.
    Pack();
    if (buffer_.size() + size > kBufferLimit) throw ELinesTooLarge();
  }
  const auto offset = static_cast<std::uint32_t>(buffer_.size());
  MakeRoom(buffer_, size);
  // Ten bytes hold any 64-bit length at seven bits a byte.
  char length[10];
  buffer_.append(length, PutVarint(length, text.size()));
  buffer_.append(text);
  return offset;
}

void LineList::WriteRecord(std::size_t at, std::string_view text) {
  // The old record is at least as long, and its length field no shorter
  // than the new one: the text, even a part of the old line, is moved only
  // after the field is written in front of it.
  char* out = buffer_.data() + at;
  const std::size_t field = PutVarint(out, text.size());
  std::memmove(out + field, text.data(), text.size());
}

void LineList::Forget(std::uint32_t offset) { dead_ += RecordSize(RecordAt(offset).size()); }

void LineList::PackIfWasteful() {
  // Both conditions must hold: 70000 dead bytes pack a buffer of 130000 but not one of 150000.
  // Since at least half of the buffer is dead by then, the copying stays in proportion to the text
  // discarded.
  if (dead_ >= kPackThreshold && dead_ * 2 >= buffer_.size()) Pack();
}

void LineList::Pack() {
  std::string packed;
  packed.reserve(buffer_.size() - dead_);
  // Records are copied in list order, so lines inserted in the middle lie next to their neighbours
  // again afterwards.
  for (auto& offset : offsets_) {
    const std::string_view line = RecordAt(offset);
    offset = static_cast<std::uint32_t>(packed.size());
    char length[10];
    packed.append(length, PutVarint(length, line.size()));
    packed.append(line);
  }
  buffer_.swap(packed);
  dead_ = 0;
}

void LineList::push_back(std::string_view line) {
  // The text is stored before the offset is added, so when Append throws the list still has its
  // old lines.
  const std::uint32_t offset = Append(line);
  MakeRoom(offsets_, 1);
  offsets_.push_back(offset);
}

void LineList::pop_back() {
  const std::uint32_t offset = offsets_.back();
  offsets_.pop_back();
  const std::size_t size = RecordSize(RecordAt(offset).size());
  // A record at the very end can be cut off at once and leaves no dead bytes; one elsewhere is
  // only counted.
  if (offset + size == buffer_.size()) {
    buffer_.resize(offset);
  } else {
    dead_ += size;
  }
  if (offsets_.empty()) clear();
}

void LineList::Set(std::size_t i, std::string_view text) {
  const std::size_t old_size = RecordSize((*this)[i].size());
  const std::size_t new_size = RecordSize(text.size());
  // Overwriting in place needs the whole record to fit, size field included. Going from 130 to 127
  // characters shrinks it from 132 to 128 bytes and adds 4 to dead_.
  if (new_size <= old_size) {
    WriteRecord(offsets_[i], text);
    dead_ += old_size - new_size;
  } else {
    // Append may pack, and offsets_[i] still refers to the old record then, so that record is
    // carried along and is rightly counted as dead below.
    const std::uint32_t offset = Append(text);
    offsets_[i] = offset;
    dead_ += old_size;
  }
  PackIfWasteful();
}

void LineList::insert(const_iterator pos, std::string_view line) {
  const std::uint32_t offset = Append(line);
  MakeRoom(offsets_, 1);
  offsets_.insert(offsets_.begin() + static_cast<std::ptrdiff_t>(pos.index_), offset);
}

void LineList::insert(const_iterator pos, const LineList& lines) {
  if (&lines == this) {
    // The copy has its own buffer, so the lines being read stay in place while this one grows.
    const LineList copy = lines;
    insert(pos, copy);
    return;
  }
  std::vector<std::uint32_t> added;
  added.reserve(lines.size());
  for (std::string_view line : lines) added.push_back(Append(line));
  MakeRoom(offsets_, added.size());
  offsets_.insert(offsets_.begin() + static_cast<std::ptrdiff_t>(pos.index_), added.begin(), added.end());
}

void LineList::erase(const_iterator first, const_iterator last) {
  // Sizes are read from the records, so they must be counted while their offsets are still in the
  // list.
  for (std::size_t i = first.index_; i < last.index_; ++i) Forget(offsets_[i]);
  offsets_.erase(offsets_.begin() + static_cast<std::ptrdiff_t>(first.index_),
                 offsets_.begin() + static_cast<std::ptrdiff_t>(last.index_));
  if (offsets_.empty()) {
    clear();
  } else {
    PackIfWasteful();
  }
}

std::vector<std::string> LineList::ToVector() const { return {begin(), end()}; }

bool operator==(const LineList& a, const LineList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Lines are compared by content, because equal lists can differ in record order and dead
    // bytes.
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool operator==(const LineList& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const LineList& lines) {
  out << '{';
  // Gives {"a", "b"}; quotes inside a line are not escaped.
  for (std::size_t i = 0; i < lines.size(); ++i) out << (i ? ", \"" : "\"") << lines[i] << '"';
  return out << '}';
}

}  // namespace tavrin
