/*
 * Keeps one posting's group, number and Message-ID in a small tagged text file. Note writes the
 * entry to a temporary file and renames it into place, Read parses it back and refuses a malformed
 * one, and Clear deletes it. The entry last written stays in memory, so noting it again costs no
 * file access.
 */
#include "app/posting_in_hand.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/file_io.h"

namespace tavrin {
namespace {

constexpr std::string_view kTag = "tavrin-redo 1\n";

// Lines "group", "number", "message-id", each ending in LF.
std::string Format(const PostingInHandEntry& entry) {
  return std::string(kTag) + entry.group + "\n" + std::to_string(entry.number) + "\n" + entry.message_id + "\n";
}

bool TakeLine(std::string_view& text, std::string_view& line) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw EFileError(what + " \"" + path + "\": " + std::strerror(error), error);
}

}  // namespace

void PostingInHand::Note(const PostingInHandEntry& entry) {
  if (noted_ == entry) return;
  const std::string temp = path_ + ".tmp";
  const std::string text = Format(entry);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) Fail("Kann Datei nicht anlegen", temp, errno);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int write_error = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(temp.c_str());
    Fail("Kann Datei nicht schreiben", temp, written ? errno : write_error);
  }
  if (::rename(temp.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    Fail("Kann Datei nicht ersetzen", path_, error);
  }
  // Set only after the rename, so that a Note that failed is tried in full when the same entry
  // comes again.
  noted_ = entry;
}

std::optional<PostingInHandEntry> PostingInHand::Read() const {
  const auto contents = ReadFileIfExists(path_);
  if (!contents || !contents->starts_with(kTag)) return std::nullopt;
  std::string_view text(*contents);
  text.remove_prefix(kTag.size());
  std::string_view group, number, mid;
  // Each line needs its LF and nothing may follow the third: a file that ends in "<a@b" without LF
  // gives none.
  if (!TakeLine(text, group) || !TakeLine(text, number) || !TakeLine(text, mid) || !text.empty()) return std::nullopt;
  PostingInHandEntry entry{std::string(group), 0, std::string(mid)};
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), entry.number);
  // "42x" stops before the x and "3000000000" overflows the int32, so both give none; an empty
  // Message-ID is accepted.
  if (error != std::errc() || end != number.data() + number.size() || group.empty() || entry.number <= 0) {
    return std::nullopt;
  }
  return entry;
}

void PostingInHand::Clear() {
  // Otherwise noting the same entry again would return early and leave no file.
  noted_.reset();
  ::unlink(path_.c_str());
}

}  // namespace tavrin
