#include "platform/charsets.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {
namespace {

constexpr std::array<char, 4> kDigits = {'\x8D', '\x8F', '\x90', '\x9D'};
constexpr std::size_t kForeignDigits = kForeignSize - 1;

int DigitValue(char c) {
  for (int i = 0; i < 4; ++i) {
    if (kDigits[static_cast<std::size_t>(i)] == c) return i;
  }
  return -1;
}

// The engine byte of a code point: Windows-1252 without the five undefined
// bytes, which would make a foreign character's lead or digits.
std::optional<unsigned char> EngineByte(char32_t cp) {
  const auto byte = ByteOf1252CodePoint(cp);
  if (!byte || DigitValue(static_cast<char>(*byte)) >= 0 || *byte == static_cast<unsigned char>(kForeignLead)) {
    return std::nullopt;
  }
  return byte;
}

void AppendCodePoint(std::string& out, char32_t cp) {
  if (const auto byte = EngineByte(cp)) {
    out.push_back(static_cast<char>(*byte));
  } else {
    AppendForeign(out, cp);
  }
}

// The five bytes Windows-1252 leaves undefined, as the C1 controls of the
// same value.
bool IsUndefined1252(unsigned char byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// Bytes taken as they are, but for the lead byte: a posting's own 0x81 is
// held as the foreign form of U+0081, so that no text from outside can be
// read as a foreign character the converter never wrote.
void AppendHeldBytes(std::string_view bytes, std::string& out) {
  for (std::size_t lead = bytes.find(kForeignLead); lead != std::string_view::npos; lead = bytes.find(kForeignLead)) {
    out.append(bytes.substr(0, lead));
    AppendForeign(out, 0x81);
    bytes.remove_prefix(lead + 1);
  }
  out.append(bytes);
}

// The reverse for a charset of single bytes the engine reads natively: a
// held undefined byte is that byte again, any other foreign character "?".
void AppendUnheldBytes(std::string_view text, std::string& out) {
  for (std::size_t lead = text.find(kForeignLead); lead != std::string_view::npos; lead = text.find(kForeignLead)) {
    out.append(text.substr(0, lead));
    const char32_t cp = ForeignAt(text, lead);
    if (cp == 0) {
      out.push_back(kForeignLead);  // a cut one: its bytes as they are
      text.remove_prefix(lead + 1);
      continue;
    }
    out.push_back(cp < 0x100 && IsUndefined1252(static_cast<unsigned char>(cp)) ? static_cast<char>(cp) : '?');
    text.remove_prefix(lead + kForeignSize);
  }
  out.append(text);
}

// Replaces in text (UTF-8, or Windows-1252 bytes) every control character
// but TAB: a line break (CR LF, CR or LF) by one blank, any other by "?".
// True when there was one.
bool ShowControls(std::string& text, bool utf8) {
  const auto control_length = [&](std::size_t i) -> std::size_t {  // 0: no control starts at i
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return 1;
    if (!utf8) return IsUndefined1252(b) ? 1 : 0;
    // U+0080..U+009F; in valid UTF-8 the byte after 0xC2 is 0x80 or more.
    return b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 ? 2 : 0;
  };
  std::size_t first = 0;
  while (first < text.size() && control_length(first) == 0) ++first;
  if (first == text.size()) return false;
  std::string shown(text, 0, first);
  for (std::size_t i = first; i < text.size();) {
    const std::size_t len = control_length(i);
    if (len == 0) {
      shown.push_back(text[i++]);
    } else if (text[i] == '\r' || text[i] == '\n') {
      shown.push_back(' ');
      i += text.compare(i, 2, "\r\n") == 0 ? 2 : 1;
    } else {
      shown.push_back('?');
      i += len;
    }
  }
  text.swap(shown);
  return true;
}

// ISO-8859-15 differs from ISO-8859-1 in eight places.
constexpr std::array<std::pair<unsigned char, char32_t>, 8> kIso885915 = {{{0xA4, 0x20AC},
                                                                          {0xA6, 0x0160},
                                                                          {0xA8, 0x0161},
                                                                          {0xB4, 0x017D},
                                                                          {0xB8, 0x017E},
                                                                          {0xBC, 0x0152},
                                                                          {0xBD, 0x0153},
                                                                          {0xBE, 0x0178}}};

char32_t CodePointOf885915(unsigned char byte) {
  for (const auto& [b, cp] : kIso885915) {
    if (b == byte) return cp;
  }
  return byte;
}

std::optional<unsigned char> ByteOf885915(char32_t cp) {
  for (const auto& [b, code] : kIso885915) {
    if (code == cp) return b;
    if (b == cp) return std::nullopt;  // the Latin-1 character it replaced
  }
  if (cp < 0x100) return static_cast<unsigned char>(cp);
  return std::nullopt;
}

std::string LowerCharsetName(std::string_view name) {
  // RFC 2231: "UTF-8*de" names the language after the star.
  name = name.substr(0, name.find('*'));
  return ToLowerAscii(name);
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (const std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

bool IsUtf8Name(std::string_view lower) { return IsOneOf(lower, {"utf-8", "utf8"}); }

// Charsets whose bytes the engine takes as they are.
bool IsNativeName(std::string_view lower) {
  return IsOneOf(lower, {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "us-ascii", "ascii", "windows-1252",
                         "cp1252", "x-cp1252"});
}

// UTF-8 from another charset through iconv; nullopt when iconv does not
// know the charset or the bytes are not valid in it.
std::optional<std::string> IconvToUtf8(const std::string& charset, std::string_view bytes) {
  // The name comes from a posting: only what charset names are made of
  // reaches iconv (no "//" suffixes, no paths).
  const auto name_char = [](char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '_' || c == '.' || c == ':'; };
  if (charset.empty() || charset.size() > 40 || !std::all_of(charset.begin(), charset.end(), name_char)) return std::nullopt;
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  struct Closer {
    iconv_t cd;
    ~Closer() { iconv_close(cd); }
  } closer{cd};
  std::string out(bytes.size() * 4 + 16, '\0');
  std::string in(bytes);
  char* in_at = in.data();
  std::size_t in_left = in.size();
  std::size_t done = 0;
  for (;;) {
    char* out_at = out.data() + done;
    std::size_t out_left = out.size() - done;
    const std::size_t r = iconv(cd, in_left > 0 ? &in_at : nullptr, &in_left, &out_at, &out_left);
    done = out.size() - out_left;
    if (r != static_cast<std::size_t>(-1)) {
      if (in_left == 0) break;
      continue;
    }
    if (errno != E2BIG) return std::nullopt;
    out.resize(out.size() * 2);
  }
  out.resize(done);
  return out;
}

}  // namespace

void AppendForeign(std::string& out, char32_t cp) {
  out.push_back(kForeignLead);
  for (std::size_t i = kForeignDigits; i-- > 0;) out.push_back(kDigits[(cp >> (2 * i)) & 3]);
}

char32_t ForeignAt(std::string_view text, std::size_t pos) {
  if (pos + kForeignSize > text.size() || text[pos] != kForeignLead) return 0;
  char32_t cp = 0;
  for (std::size_t i = 1; i < kForeignSize; ++i) {
    const int digit = DigitValue(text[pos + i]);
    if (digit < 0) return 0;
    cp = (cp << 2) | static_cast<char32_t>(digit);
  }
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || EngineByte(cp)) return 0;
  return cp;
}

std::string CharsetParameter(std::string_view content_type) {
  const std::string lower = ToLowerAscii(content_type);
  for (std::size_t at = lower.find("charset"); at != std::string::npos; at = lower.find("charset", at + 1)) {
    // A parameter name starts after ";" or white space.
    if (at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' && lower[at - 1] != '\t' && lower[at - 1] != '\n') continue;
    std::size_t p = at + 7;
    while (p < lower.size() && (lower[p] == ' ' || lower[p] == '\t')) ++p;
    if (p >= lower.size() || lower[p] != '=') continue;
    ++p;
    while (p < lower.size() && (lower[p] == ' ' || lower[p] == '\t')) ++p;
    const bool quoted = p < lower.size() && lower[p] == '"';
    if (quoted) ++p;
    std::size_t end = p;
    while (end < lower.size() && (quoted ? lower[end] != '"' : lower[end] != ';' && lower[end] > ' ')) ++end;
    return lower.substr(p, end - p);
  }
  return {};
}

bool ReadsAsEngineText(std::string_view charset) {
  return TrimView(charset).empty() || IsNativeName(LowerCharsetName(TrimView(charset)));
}

TextCharset TextCharsetNamed(std::string_view name) {
  const std::string lower = LowerCharsetName(name);
  if (IsUtf8Name(lower)) return TextCharset::kUtf8;
  if (IsOneOf(lower, {"iso-8859-15", "iso8859-15", "iso_8859-15", "latin-9", "latin9"})) return TextCharset::kIso885915;
  if (IsOneOf(lower, {"windows-1252", "cp1252", "x-cp1252"})) return TextCharset::kCp1252;
  return TextCharset::kAsIs;
}

bool AppendEngineText(std::string_view bytes, TextCharset charset, std::string& out) {
  switch (charset) {
    case TextCharset::kUtf8:
      for (std::size_t pos = 0; pos < bytes.size();) {
        // Most of a line is ASCII: copied a run at a time.
        const std::size_t run = AsciiRunEnd(bytes, pos);
        if (run > pos) {
          out.append(bytes.substr(pos, run - pos));
          pos = run;
          continue;
        }
        char32_t cp;
        const std::size_t len = DecodeUtf8(bytes, pos, cp);
        if (len == 0) return false;
        AppendCodePoint(out, cp);
        pos += len;
      }
      return true;
    case TextCharset::kIso885915:
      for (const char c : bytes) AppendCodePoint(out, CodePointOf885915(static_cast<unsigned char>(c)));
      return true;
    case TextCharset::kAsIs:
    case TextCharset::kCp1252:
      AppendHeldBytes(bytes, out);
      return true;
  }
  return true;
}

void AppendCharsetText(std::string_view text, TextCharset charset, std::string& out) {
  if (!Converts(charset)) {
    AppendUnheldBytes(text, out);
    return;
  }
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t run = AsciiRunEnd(text, pos);
    if (run > pos) {
      out.append(text.substr(pos, run - pos));
      pos = run;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[pos]);
    char32_t cp = ForeignAt(text, pos);
    pos += cp != 0 ? kForeignSize : 1;
    if (cp == 0) cp = CodePointOf1252(byte);
    if (charset == TextCharset::kUtf8) {
      AppendUtf8(out, cp);
    } else {
      const auto b = ByteOf885915(cp);
      out.push_back(b ? static_cast<char>(*b) : '?');
    }
  }
}

std::string CharsetText(std::string_view text, TextCharset charset) {
  std::string out;
  out.reserve(text.size());
  AppendCharsetText(text, charset, out);
  return out;
}

std::optional<DecodedWord> DecodeWordBytes(std::string_view charset, std::string_view bytes, TextCharset target) {
  const std::string lower = LowerCharsetName(charset);
  const bool native = IsNativeName(lower);
  // Windows-1252 and its subsets are the engine's own bytes.
  if (native && !Converts(target)) {
    DecodedWord word{std::string(bytes), true, false};
    word.controls = ShowControls(word.text, /*utf8=*/false);
    return word;
  }
  std::string utf8;
  if (native) {
    // Byte by byte: a word's bytes that spell a foreign character are none.
    for (const char c : bytes) AppendUtf8(utf8, CodePointOf1252(static_cast<unsigned char>(c)));
  } else if (IsUtf8Name(lower)) {
    if (!IsValidUtf8(bytes)) return std::nullopt;
    utf8 = bytes;
  } else if (auto converted = IconvToUtf8(lower, bytes)) {
    utf8 = std::move(*converted);
  } else {
    return std::nullopt;
  }
  DecodedWord word;
  word.controls = ShowControls(utf8, /*utf8=*/true);
  if (Converts(target)) {
    AppendEngineText(utf8, TextCharset::kUtf8, word.text);
    if (target == TextCharset::kIso885915) {
      char32_t cp;
      for (std::size_t pos = 0; pos < utf8.size() && word.fits;) {
        pos += DecodeUtf8(utf8, pos, cp);
        word.fits = ByteOf885915(cp).has_value();
      }
    }
    return word;
  }
  auto cp1252 = Utf8ToCp1252(utf8);
  if (!cp1252) return std::nullopt;
  word.text = std::move(cp1252->text);
  word.fits = cp1252->unmappable == 0;
  return word;
}

std::string TextForDisplay(std::string_view raw, TextCharset charset) {
  std::string out;
  out.reserve(raw.size());
  if (!Converts(charset)) {
    AppendHeldBytes(raw, out);
    return out;
  }
  while (!raw.empty()) {
    const std::size_t end = std::min(raw.find('\n'), raw.size() - 1) + 1;
    const std::string_view line = raw.substr(0, end);
    const std::size_t before = out.size();
    if (!AppendEngineText(line, charset, out)) {
      out.resize(before);
      AppendHeldBytes(line, out);
    }
    raw.remove_prefix(end);
  }
  return out;
}

}  // namespace tavrin
