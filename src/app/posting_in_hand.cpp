/*
 * Keeps one entry in a small text file. Note writes it whole to a temporary file and swaps that
 * in; Read gives an entry only when its tag, lines and numbers parse. noted_ holds what this
 * object last wrote, so noting an unchanged entry touches no file.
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
constexpr std::string_view kTag2 = "tavrin-redo 2\n";

// Lines "group", "number", "message-id", "effects done", each ending in
// LF, then the posting's text.
std::string Format(const PostingInHandEntry& entry) {
  // The text comes last, so it may contain LFs; one in group or message_id would shift the lines
  // after it.
  return std::string(kTag2) + entry.group + "\n" + std::to_string(entry.number) + "\n" + entry.message_id + "\n" +
         std::to_string(entry.effects_done) + "\n" + entry.text;
}

bool ReadNumber(std::string_view digits, std::int32_t& value) {
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must fill the line: "12x" stops early, and an empty or overflowing one gives an
  // error.
  return error == std::errc() && end == digits.data() + digits.size();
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
  // Saved here because close may overwrite errno.
  const int write_error = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(temp.c_str());
    Fail("Kann Datei nicht schreiben", temp, written ? errno : write_error);
  }
  if (!ReplaceByExchange(temp, path_)) {
    const int error = errno;
    ::unlink(temp.c_str());
    Fail("Kann Datei nicht ersetzen", path_, error);
  }
  // Set only after the exchange, so an entry whose Note threw can be noted again.
  noted_ = entry;
}

std::optional<PostingInHandEntry> PostingInHand::Read() const {
  const auto contents = ReadFileIfExists(path_);
  if (!contents) return std::nullopt;
  const bool second = contents->starts_with(kTag2);
  if (!second && !contents->starts_with(kTag)) return std::nullopt;
  std::string_view text(*contents);
  // Both tags are 14 bytes long, so the size of kTag serves for either.
  text.remove_prefix(kTag.size());
  std::string_view group, number, mid, effects;
  if (!TakeLine(text, group) || !TakeLine(text, number) || !TakeLine(text, mid)) return std::nullopt;
  PostingInHandEntry entry{std::string(group), 0, std::string(mid), 0, {}};
  if (!ReadNumber(number, entry.number) || group.empty() || entry.number <= 0) return std::nullopt;
  // A version 1 entry ends after the message-id: anything more rejects it, and effects_done stays
  // 0.
  if (!second) return text.empty() ? std::optional(entry) : std::nullopt;
  if (!TakeLine(text, effects) || !ReadNumber(effects, entry.effects_done) || entry.effects_done < 0) return std::nullopt;
  entry.text = std::string(text);
  return entry;
}

void PostingInHand::Clear() {
  // Without this, noting the same entry again would return early and leave no file.
  noted_.reset();
  ::unlink(path_.c_str());
}

}  // namespace tavrin
