// Windows-1252 text helpers.
//
// Inside Tavrin text is bytes: 8-bit Windows-1252 in std::string. These
// helpers give the case mapping of all 256 byte values (umlauts included) and
// the conversion to and from UTF-8 that happens only at the edges (console,
// dialogs, UTF-8 script files). The five byte values that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same
// value, so every byte survives a round trip through UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

char ToUpper1252(char c);
char ToLower1252(char c);
std::string ToUpper1252(std::string_view text);
std::string ToLower1252(std::string_view text);

// Case folding of A to Z only; the comparison of keywords and header names.
inline char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}
// A..Z mapped to a..z (and back); every other byte unchanged.
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);

// Unicode code point of a Windows-1252 byte.
char32_t CodePointOf1252(unsigned char byte);
// The Windows-1252 byte of a code point; nullopt for characters outside it.
std::optional<unsigned char> ByteOf1252CodePoint(char32_t cp);

void AppendUtf8(std::string& out, char32_t cp);
// Decodes one UTF-8 sequence at text[pos]: its length, 0 if it is not valid
// (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& cp);

// The UTF-8 form of a Windows-1252 text, a foreign character (charsets.h)
// shown as itself; never fails.
std::string Cp1252ToUtf8(std::string_view text);

bool IsValidUtf8(std::string_view text);
bool HasNonAscii(std::string_view text);
// The position of the first byte from pos on that is not ASCII; the size
// when there is none.
std::size_t AsciiRunEnd(std::string_view text, std::size_t pos);
// Valid UTF-8 holding at least one non-ASCII character: how a script file
// written by a Linux editor is told from one in Windows-1252.
inline bool IsUtf8Text(std::string_view text) { return HasNonAscii(text) && IsValidUtf8(text); }
// Windows editors begin UTF-8 files with a byte order mark: the text without it.
inline std::string_view WithoutUtf8ByteOrderMark(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

struct Utf8Conversion {
  std::string text;            // Windows-1252 bytes
  std::size_t unmappable = 0;  // characters outside Windows-1252, each now "?"
};

// Converts valid UTF-8 to Windows-1252; nullopt when the text is not valid UTF-8.
std::optional<Utf8Conversion> Utf8ToCp1252(std::string_view text);

// Command-line and console input: valid UTF-8 is converted, anything else is
// taken as Windows-1252 bytes already.
std::string ExternalTextTo1252(std::string_view text);

}  // namespace tavrin
