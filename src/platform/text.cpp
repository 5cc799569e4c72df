#include "platform/text.h"

#include "platform/cp1252.h"

namespace tavrin {

std::string_view TrimLeftView(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlankOrControl(text[start])) ++start;
  return text.substr(start);
}

std::string_view TrimRightView(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string_view TrimView(std::string_view text) { return TrimRightView(TrimLeftView(text)); }

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

namespace {

// A keyword made only of punctuation ("=", "<>", "(") may be followed by
// anything; one with a word character must end at a word boundary.
bool NeedsWordBoundary(std::string_view keyword) {
  for (char c : keyword) {
    if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '_') return true;
  }
  return false;
}

bool StartsWithKeyword(std::string_view keyword, std::string_view text) {
  if (text.size() < keyword.size()) return false;
  // Most tests fail at the first character; checking it first keeps the
  // keyword tables of every script line cheap.
  if (!keyword.empty() && AsciiLower(text.front()) != AsciiLower(keyword.front())) return false;
  if (!EqualsIgnoringAsciiCase(text.substr(0, keyword.size()), keyword)) return false;
  if (!NeedsWordBoundary(keyword) || text.size() == keyword.size()) return true;
  return !IsAsciiLetter(text[keyword.size()]);
}

}  // namespace

bool TakeKeyword(std::string_view keyword, std::string_view& text) {
  if (!StartsWithKeyword(keyword, text)) return false;
  text = TrimView(text.substr(keyword.size()));
  return true;
}

bool TakeKeyword(std::string_view keyword, std::string& text) {
  if (!StartsWithKeyword(keyword, text)) return false;
  const std::string_view rest = TrimView(std::string_view(text).substr(keyword.size()));
  const std::size_t offset = static_cast<std::size_t>(rest.data() - text.data());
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
