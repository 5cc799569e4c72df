/*
 * Splits mbox text line by line, leaving each line's own ending as it is. Two facts are carried
 * from line to line: whether a message is open, and whether the last line was empty, which decides
 * if a "From " line starts a message or is text. HasTextBeforeFirstFrom is a separate scan, for
 * callers that want to report what the split drops.
 */
#include "mbox.h"

namespace tavrin {
namespace {

bool IsQuotedFrom(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  // Needs at least one ">": a bare "From " line inside a message is kept whole.
  return i > 0 && line.substr(i).rfind("From ", 0) == 0;
}

}  // namespace

std::vector<std::string> SplitMbox(std::string_view text) {
  std::vector<std::string> messages;
  std::string current;
  bool in_message = false;
  bool previous_empty = true;
  std::size_t pos = 0;
  const auto finish = [&] {
    if (!in_message) return;
    // The empty line that separates messages is not part of the last one.
    if (current.size() >= 2 && current.compare(current.size() - 2, 2, "\n\n") == 0) current.pop_back();
    // Only one empty line goes: "a\r\n\r\n" becomes "a\r\n", and further empty lines stay as text.
    if (current.size() >= 4 && current.compare(current.size() - 4, 4, "\r\n\r\n") == 0) current.resize(current.size() - 2);
    messages.push_back(std::move(current));
    current.clear();
  };
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    std::string_view bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.remove_suffix(1);
    if (previous_empty && bare.rfind("From ", 0) == 0) {
      finish();
      in_message = true;
      // A second "From " line straight after this one is therefore text of the message, not a new
      // message.
      previous_empty = false;
      continue;
    }
    previous_empty = bare.empty();
    if (!in_message) continue;  // text before the first "From " line
    if (IsQuotedFrom(bare)) line.remove_prefix(1);
    current.append(line);
  }
  finish();
  return messages;
}

bool HasTextBeforeFirstFrom(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (line.rfind("From ", 0) == 0) return false;
    if (line.find_first_not_of(" \t\r\n") != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace tavrin
