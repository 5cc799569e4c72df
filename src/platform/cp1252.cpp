/*
 * Maps Windows-1252 bytes to code points and back, changes case by table, and encodes and decodes
 * UTF-8. The conversions of whole texts are loops over the functions for a single character.
 * DecodeUtf8 reports a bad sequence as length 0, which its callers pass up as false or nullopt, so
 * text is either converted to its end or refused. Runs of ASCII are found eight bytes at a time,
 * which spares the validity check from decoding them.
 */
#include "platform/cp1252.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/charsets.h"

namespace tavrin {
namespace {

// Code points of 0x80..0x9F. The undefined five keep their C1 value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};

// Both tables start as the identity, so a byte without a pair, such as a digit or ß (0xDF), maps
// to itself. Each pair then sets one entry in either direction.
constexpr CaseTables MakeCaseTables() {
  CaseTables t;
  for (int i = 0; i < 256; ++i) {
    t.upper[i] = static_cast<unsigned char>(i);
    t.lower[i] = static_cast<unsigned char>(i);
  }
  auto pair = [&t](int small, int capital) {
    t.upper[small] = static_cast<unsigned char>(capital);
    t.lower[capital] = static_cast<unsigned char>(small);
  };
  for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 32);
  // à..þ and À..Þ, but ÷ (0xF7) and × (0xD7) are no letters; ß and ÿ have
  // no capital in the same block.
  for (int c = 0xE0; c <= 0xFE; ++c) {
    if (c != 0xF7) pair(c, c - 32);
  }
  pair(0x9A, 0x8A);  // š Š
  pair(0x9C, 0x8C);  // œ Œ
  pair(0x9E, 0x8E);  // ž Ž
  pair(0xFF, 0x9F);  // ÿ Ÿ
  return t;
}

// Built at compile time, so the tables are ready even for code that runs during static
// initialisation.
constexpr CaseTables kCase = MakeCaseTables();


}  // namespace

// Does not check cp: the caller must keep to 0x10FFFF and below, without surrogates, or the bytes
// are not valid UTF-8. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// pos must lie inside the text, as the lead byte is read without a test. cp may have been changed
// even when the result is 0, so it counts only with a length above 0.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t len;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    // A continuation byte without a lead, or a byte from 0xF8 up, starts no sequence.
    return 0;
  }
  if (pos + len > text.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // min is the smallest value that needs this length. C0 80 decodes to 0, below 0x80, and is
  // refused as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::optional<unsigned char> ByteOf1252CodePoint(char32_t cp) {
  // U+0080 to U+009F are left to the table, where only the undefined five stand for themselves:
  // U+0081 gives 0x81, U+0080 gives nothing.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == cp) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

char ToUpper1252(char c) { return static_cast<char>(kCase.upper[static_cast<unsigned char>(c)]); }
char ToLower1252(char c) { return static_cast<char>(kCase.lower[static_cast<unsigned char>(c)]); }

std::string ToUpper1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpper1252(c);
  return out;
}

std::string ToLower1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower1252(c);
  return out;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

char32_t CodePointOf1252(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  // An estimate only; text with many non-ASCII characters makes the string grow further.
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t pos = 0; pos < text.size();) {
    // Asked at each position before the single byte is taken, as a whole foreign character must
    // come out as one character. A cut one gives 0 here and is shown byte by byte as C1 controls.
    if (const char32_t foreign = ForeignAt(text, pos)) {
      AppendUtf8(out, foreign);
      pos += kForeignSize;
    } else {
      AppendUtf8(out, CodePointOf1252(static_cast<unsigned char>(text[pos++])));
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  char32_t cp;
  for (std::size_t pos = AsciiRunEnd(text, 0); pos < text.size(); pos = AsciiRunEnd(text, pos)) {
    const std::size_t len = DecodeUtf8(text, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::size_t AsciiRunEnd(std::string_view text, std::size_t pos) {
  // Eight bytes at a time: every body line of every posting is looked at.
  for (std::uint64_t word; pos + 8 <= text.size(); pos += 8) {
    std::memcpy(&word, text.data() + pos, 8);
    // Tests the top bit of all eight bytes at once, in whatever byte order. It tells only that one
    // is set, so pos stays at the start of the group and the loop below finds the exact byte, as
    // it also does in a tail of fewer than eight.
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

bool HasNonAscii(std::string_view text) { return AsciiRunEnd(text, 0) < text.size(); }

std::optional<Utf8Conversion> Utf8ToCp1252(std::string_view text) {
  Utf8Conversion result;
  result.text.reserve(text.size());
  char32_t cp;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = DecodeUtf8(text, pos, cp);
    if (len == 0) return std::nullopt;
    pos += len;
    // The undefined five have bytes here, so U+0081 comes back as 0x81 and is not counted as
    // unmappable.
    if (auto byte = ByteOf1252CodePoint(cp)) {
      result.text.push_back(static_cast<char>(*byte));
    } else {
      result.text.push_back('?');
      ++result.unmappable;
    }
  }
  return result;
}

std::string ExternalTextTo1252(std::string_view text) {
  // Characters outside Windows-1252 arrive as "?", and their count is dropped: the caller does not
  // learn of the loss.
  if (auto converted = Utf8ToCp1252(text)) return std::move(converted->text);
  return std::string(text);
}

}  // namespace tavrin
