// LineList: the lines of one part of a posting, held compactly.
//
// A std::string per line costs 32 bytes before its first character, so a
// posting of many short lines (the worst is one of empty lines, two bytes a
// line on the wire) would take sixteen times its size. A LineList keeps
// every line's text in one buffer, each behind its length as a base-128
// varint, and per line one 32-bit offset into that buffer: an empty line
// costs 5 bytes, a line of n < 128 characters n + 5.
//
// Lines are read as std::string_view. A view stays valid only until the
// next change of the list (any non-const call may move the buffer); take a
// std::string copy of a line that must outlive a change. Changing a line
// writes it in place when it fits, else at the buffer's end; the buffer is
// packed again once more than half of it is dead text, so edits cost time
// and memory in proportion to what they write.
//
// The buffer holds at most 4 GiB; ELinesTooLarge is thrown beyond that.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace tavrin {

class ELinesTooLarge : public TavrinError {
 public:
  ELinesTooLarge();
  const char* Kind() const noexcept override { return "ELinesTooLarge"; }
};

class LineList {
 public:
  // A random-access iterator yielding each line as a string_view.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    const_iterator() = default;
    std::string_view operator*() const { return (*list_)[index_]; }
    std::string_view operator[](difference_type n) const { return (*list_)[index_ + static_cast<std::size_t>(n)]; }
    const_iterator& operator++() { return ++index_, *this; }
    const_iterator operator++(int) { const_iterator old = *this; ++index_; return old; }
    const_iterator& operator--() { return --index_, *this; }
    const_iterator operator--(int) { const_iterator old = *this; --index_; return old; }
    const_iterator& operator+=(difference_type n) { return index_ += static_cast<std::size_t>(n), *this; }
    const_iterator& operator-=(difference_type n) { return index_ -= static_cast<std::size_t>(n), *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const_iterator a, const_iterator b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const_iterator a, const_iterator b) { return a.index_ == b.index_; }
    friend auto operator<=>(const_iterator a, const_iterator b) { return a.index_ <=> b.index_; }
    std::size_t Index() const { return index_; }

   private:
    friend class LineList;
    const_iterator(const LineList* list, std::size_t index) : list_(list), index_(index) {}
    const LineList* list_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  LineList() = default;
  LineList(std::initializer_list<std::string_view> lines);
  explicit LineList(const std::vector<std::string>& lines);
  LineList& operator=(std::initializer_list<std::string_view> lines);

  std::size_t size() const { return offsets_.size(); }
  bool empty() const { return offsets_.empty(); }
  std::string_view operator[](std::size_t i) const { return RecordAt(offsets_[i]); }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Keeps the room already taken, so that a list refilled for every posting
  // allocates only when a posting is larger than the ones before.
  void clear();
  // Room for that many lines holding that many characters in all.
  void reserve(std::size_t lines, std::size_t characters = 0);

  void push_back(std::string_view line);
  void emplace_back() { push_back({}); }
  void pop_back();
  // Line i gets text.
  void Set(std::size_t i, std::string_view text);
  // Inserts before pos (end() appends).
  void insert(const_iterator pos, std::string_view line);
  void insert(const_iterator pos, const LineList& lines);
  void erase(const_iterator pos) { erase(pos, pos + 1); }
  void erase(const_iterator first, const_iterator last);

  std::vector<std::string> ToVector() const;
  // The bytes the buffer holds now, dead text included.
  std::size_t BufferSize() const { return buffer_.size(); }

  friend bool operator==(const LineList& a, const LineList& b);
  friend bool operator==(const LineList& a, const std::vector<std::string>& b);

 private:
  static std::size_t RecordSize(std::size_t length);
  // Inline for a line under 128 bytes (one byte of length), which most are:
  // every read of a line goes through here.
  std::string_view RecordAt(std::uint32_t offset) const {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data()) + offset;
    if ((*p & 0x80) == 0) return {reinterpret_cast<const char*>(p + 1), *p};
    return LongRecordAt(p);
  }
  static std::string_view LongRecordAt(const unsigned char* p);
  // Writes a record for text at the buffer's end; returns its offset.
  std::uint32_t Append(std::string_view text);
  void WriteRecord(std::size_t at, std::string_view text);
  void Forget(std::uint32_t offset);
  void PackIfWasteful();
  void Pack();

  std::string buffer_;
  std::vector<std::uint32_t> offsets_;
  // Bytes of the buffer no line refers to any more.
  std::size_t dead_ = 0;
};

// For test failure messages: the lines as a list of quoted strings.
std::ostream& operator<<(std::ostream& out, const LineList& lines);

}  // namespace tavrin
