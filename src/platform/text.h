// Small text helpers shared by every layer of the script language.
//
// "Blanks and control characters" are the bytes 0..32; these are what the
// trimming helpers remove. Bytes 128..255 are never blanks and never letters
// here, whatever they mean in Windows-1252.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tavrin {

inline bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Position of the first CR or LF at or after pos, or npos. (find_first_of
// calls memchr once per character; this is one pass, sixteen bytes at a
// time where the machine has SSE2: every posting is split by it.)
inline std::size_t FindLineBreak(std::string_view text, std::size_t pos = 0) {
  std::size_t i = pos;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
    if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') return i;
  }
  return std::string_view::npos;
}

// How many CR and how many LF text holds, in one pass.
struct LineBreakCounts {
  std::size_t cr = 0, lf = 0;
};
inline LineBreakCounts CountLineBreaks(std::string_view text) {
  LineBreakCounts counts;
  std::size_t i = 0;
#ifdef __SSE2__
  // Byte lanes count down by the compares' -1, summed up before they wrap.
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  const auto sum = [&](__m128i lanes) {
    const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, lanes), zero);
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  };
  while (i + 16 <= text.size()) {
    __m128i crs = zero, lfs = zero;
    for (int round = 0; round < 255 && i + 16 <= text.size(); ++round, i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      crs = _mm_add_epi8(crs, _mm_cmpeq_epi8(chunk, cr));
      lfs = _mm_add_epi8(lfs, _mm_cmpeq_epi8(chunk, lf));
    }
    counts.cr += sum(crs);
    counts.lf += sum(lfs);
  }
#endif
  for (; i < text.size(); ++i) {
    counts.cr += text[i] == '\r';
    counts.lf += text[i] == '\n';
  }
  return counts;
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
