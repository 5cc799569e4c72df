// Small text helpers shared by every layer of the script language.
//
// "Blanks and control characters" are the bytes 0..32; these are what the
// trimming helpers remove. Bytes 128..255 are never blanks and never letters
// here, whatever they mean in Windows-1252.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Position of the first CR or LF at or after pos, or npos. (find_first_of
// calls memchr once per character; this is one pass.)
inline std::size_t FindLineBreak(std::string_view text, std::size_t pos = 0) {
  for (std::size_t i = pos; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') return i;
  }
  return std::string_view::npos;
}

// Inline: the interpreter trims and tests keywords millions of times a run.
inline std::string_view TrimLeftView(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlankOrControl(text[start])) ++start;
  return text.substr(start);
}
inline std::string_view TrimRightView(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(0, end);
}
inline std::string_view TrimView(std::string_view text) { return TrimRightView(TrimLeftView(text)); }
std::string Trim(std::string_view text);

// The lines of a text joined with CR LF: split at CR LF only; a final CR LF
// gives no empty last line.
std::vector<std::string> SplitAtCrLf(std::string_view text);

// The keyword test of the script language.
//
// True when `text` starts with `keyword`, comparing A..Z without regard to
// case, and - if the keyword holds at least one letter, digit, "-" or "_" -
// the byte after it in `text` is not an ASCII letter (so "Sub1" starts with
// "Sub", "Subroutine" does not). On success the keyword is consumed and the
// rest is trimmed of blanks and control characters at both ends; on failure
// `text` is left exactly as it was.
bool TakeKeyword(std::string_view keyword, std::string& text);

namespace text_detail {
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
// A keyword made only of punctuation ("=", "<>", "(") may be followed by
// anything; one with a word character must end at a word boundary.
inline bool NeedsWordBoundary(std::string_view keyword) {
  for (char c : keyword) {
    if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '_') return true;
  }
  return false;
}
inline bool StartsWithKeyword(std::string_view keyword, std::string_view text) {
  if (text.size() < keyword.size()) return false;
  // Most tests fail at the first character.
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    if (Lower(text[i]) != Lower(keyword[i])) return false;
  }
  if (text.size() == keyword.size() || !NeedsWordBoundary(keyword)) return true;
  return !IsAsciiLetter(text[keyword.size()]);
}
}  // namespace text_detail

inline bool TakeKeyword(std::string_view keyword, std::string_view& text) {
  if (!text_detail::StartsWithKeyword(keyword, text)) return false;
  text = TrimView(text.substr(keyword.size()));
  return true;
}

// The number of single-character edits (insert, delete, replace, ignoring
// the case of A..Z) that make a into b: how near a typo is to a name.
std::size_t CaselessEditDistance(std::string_view a, std::string_view b);
// The name of names nearest to text, when it is near enough to be what was
// meant (a third of its letters wrong at most, at least one edit allowed);
// empty otherwise.
std::string_view NearestName(std::string_view text, const std::vector<std::string_view>& names);

}  // namespace tavrin
