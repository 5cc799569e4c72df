/*
 * Out-of-line text helpers: copying trim, keyword removal within a string, and splitting into
 * lines.
 */
#include "platform/text.h"

#include "platform/cp1252.h"

namespace tavrin {

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

bool TakeKeyword(std::string_view keyword, std::string& text) {
  if (!text_detail::StartsWithKeyword(keyword, text)) return false;
  const std::string_view rest = TrimView(std::string_view(text).substr(keyword.size()));
  const std::size_t offset = static_cast<std::size_t>(rest.data() - text.data());
  // The tail goes first, while offset still holds: taking "Sub" from "Sub  x " has offset 5, cuts
  // at 6, then drops 5 bytes, leaving "x".
  text.erase(offset + rest.size());
  text.erase(0, offset);
  return true;
}

std::vector<std::string> SplitAtCrLf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

}  // namespace tavrin
