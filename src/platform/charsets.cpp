#include "platform/charsets.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {
namespace {

// The index of a byte is its digit value: AppendForeign reads the array by index and DigitValue
// searches it, so a change of order changes both directions together.
constexpr std::array<char, 4> kDigits = {'\x8D', '\x8F', '\x90', '\x9D'};
// Eleven base-4 digits hold 22 bits, enough for the largest code point, 0x10FFFF, which needs 21.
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
  // ByteOf1252CodePoint also gives a byte for the undefined five, as their C1 controls. They are
  // turned away here, so U+0081 is held as a foreign character and a lone 0x81 is never written
  // for it.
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

// U+20AC gives 0xA4, while U+00A4 gives nothing because its place is taken. A code point below
// 0x100 that the table does not mention is its own byte.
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

// Whether a charset name from a posting may reach iconv: only what charset
// names are made of (no "//" suffixes, no paths).
bool IsCharsetName(std::string_view name) {
  const auto name_char = [](char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '_' || c == '.' || c == ':'; };
  return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), name_char);
}

// Runs bytes through cd (reset first, its shift state closed at the end)
// into out. An input sequence the target lacks becomes "?" when
// replace_unmappable (the input is UTF-8 then); otherwise, and for input
// not valid in the source charset, false.
bool RunIconv(iconv_t cd, std::string_view bytes, std::string& out, bool replace_unmappable) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const std::size_t start = out.size();
  out.resize(start + bytes.size() * 4 + 16);
  std::size_t done = start;
  char* in_at = const_cast<char*>(bytes.data());  // iconv does not write its input
  std::size_t in_left = bytes.size();
  bool flushed = false;
  while (!flushed) {
    char* out_at = out.data() + done;
    std::size_t out_left = out.size() - done;
    // The input first, then the shift state closed (ESC ( B in ISO-2022).
    const bool flushing = in_left == 0;
    const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &out_at, &out_left)
                                   : iconv(cd, &in_at, &in_left, &out_at, &out_left);
    done = out.size() - out_left;
    if (r != static_cast<std::size_t>(-1)) {
      flushed = flushing;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ && replace_unmappable) {
      // One UTF-8 character the charset lacks.
      char32_t cp;
      const std::size_t len = DecodeUtf8(std::string_view(in_at, in_left), 0, cp);
      if (len == 0) return false;
      in_at += len;
      in_left -= len;
      if (out.size() - done < 1) out.resize(out.size() * 2);
      out[done++] = '?';
    } else {
      return false;
    }
  }
  out.resize(done);
  return true;
}

// The name iconv is opened with for a charset a posting names (lower case).
// iconv's Shift_JIS reads 0x5C and 0x7E as yen sign and overline (JIS
// Roman); posters and their readers mean backslash and tilde, as Windows'
// code page 932 has them, which also holds the extensions Japanese
// postings use.
const char* IconvName(const std::string& lower) {
  return IsOneOf(lower, {"shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji", "csshiftjis"}) ? "CP932" : lower.c_str();
}

// UTF-8 from another charset through iconv; nullopt when iconv does not
// know the charset or the bytes are not valid in it.
std::optional<std::string> IconvToUtf8(const std::string& charset, std::string_view bytes) {
  if (!IsCharsetName(charset)) return std::nullopt;
  iconv_t cd = iconv_open("UTF-8", IconvName(charset));
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  const bool done = RunIconv(cd, bytes, out, /*replace_unmappable=*/false);
  iconv_close(cd);
  if (!done) return std::nullopt;
  return out;
}

}  // namespace

void AppendForeign(std::string& out, char32_t cp) {
  out.push_back(kForeignLead);
  // Most significant digit first: U+1F600 has the digits 0 0 1 3 3 1 2 0 0 0 0, so the bytes after
  // the lead are 8D 8D 8F 9D 9D 8F 90 8D 8D 8D 8D.
  for (std::size_t i = kForeignDigits; i-- > 0;) out.push_back(kDigits[(cp >> (2 * i)) & 3]);
}

char32_t ForeignAt(std::string_view text, std::size_t pos) {
  // The length test comes first, so neither the lead nor a digit is read beyond the end of the
  // text.
  if (pos + kForeignSize > text.size() || text[pos] != kForeignLead) return 0;
  char32_t cp = 0;
  for (std::size_t i = 1; i < kForeignSize; ++i) {
    const int digit = DigitValue(text[pos + i]);
    if (digit < 0) return 0;
    cp = (cp << 2) | static_cast<char32_t>(digit);
  }
  // Eleven digits can spell values beyond Unicode, and also characters that have an engine byte.
  // Refusing both leaves each character one form only. It also frees 0 to mean "none", since
  // U+0000 has a byte of its own.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || EngineByte(cp)) return 0;
  return cp;
}

std::string CharsetParameter(std::string_view content_type) {
  const std::string lower = ToLowerAscii(content_type);
  // A hit that is only the tail of another name, as in "x-charset=", or that has no "=" after it,
  // is passed over and the search goes on one character further.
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
    // A quoted value runs to the closing quote, or to the end if there is none; an unquoted one
    // stops at ";" or white space. "text/plain; Charset = "UTF-8"" gives utf-8.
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
    case TextCharset::kIconv:  // without its IconvCharset: its bytes
      AppendHeldBytes(bytes, out);
      return true;
  }
  return true;
}

void AppendCharsetText(std::string_view text, TextCharset charset, std::string& out) {
  if (charset != TextCharset::kUtf8 && charset != TextCharset::kIso885915) {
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

bool ReadsUnconverted(std::string_view bytes, TextCharset charset) {
  switch (charset) {
    case TextCharset::kIconv:
      return !HasNonAscii(bytes) && bytes.find('\x1B') == std::string_view::npos;
    case TextCharset::kUtf8:
    case TextCharset::kIso885915:
      return !HasNonAscii(bytes);
    case TextCharset::kAsIs:
    case TextCharset::kCp1252:
      break;
  }
  return bytes.find(kForeignLead) == std::string_view::npos;
}

std::unique_ptr<IconvCharset> IconvCharset::Open(std::string_view name) {
  std::string lower = LowerCharsetName(TrimView(name));
  if (!IsCharsetName(lower)) return nullptr;
  const char* const opened = IconvName(lower);
  iconv_t to = iconv_open("UTF-8", opened);
  if (to == reinterpret_cast<iconv_t>(-1)) return nullptr;
  iconv_t from = iconv_open(opened, "UTF-8");
  if (from == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(to);
    return nullptr;
  }
  std::unique_ptr<IconvCharset> charset(new IconvCharset(std::move(lower), to, from));
  // Lines are found by their ASCII line ends, and ASCII lines are taken as
  // they are: the charset must write printable ASCII, TAB and the line
  // ends as those bytes.
  std::string ascii = "\t\r\n";
  for (char c = ' '; c < '\x7F'; ++c) ascii.push_back(c);
  std::string read, written;
  if (!RunIconv(to, ascii, read, false) || read != ascii || !RunIconv(from, ascii, written, false) ||
      written != ascii) {
    return nullptr;
  }
  return charset;
}

IconvCharset::IconvCharset(std::string name, void* to_utf8, void* from_utf8)
    : name_(std::move(name)), to_utf8_(to_utf8), from_utf8_(from_utf8) {}

IconvCharset::~IconvCharset() {
  iconv_close(static_cast<iconv_t>(to_utf8_));
  iconv_close(static_cast<iconv_t>(from_utf8_));
}

bool IconvCharset::AppendEngineText(std::string_view bytes, std::string& out) const {
  utf8_.clear();
  if (!RunIconv(static_cast<iconv_t>(to_utf8_), bytes, utf8_, false)) return false;
  const std::size_t begin = out.size();
  tavrin::AppendEngineText(utf8_, TextCharset::kUtf8, out);
  // Some charsets have two ways to write a character (ISO-2022 shifts,
  // compatibility forms): a line read through the charset must come back
  // as the same bytes.
  back_.clear();
  AppendCharsetText(std::string_view(out).substr(begin), back_);
  if (back_ == bytes) return true;
  out.resize(begin);
  return false;
}

void IconvCharset::AppendCharsetText(std::string_view text, std::string& out) const {
  utf8_.clear();
  tavrin::AppendCharsetText(text, TextCharset::kUtf8, utf8_);
  if (!HasNonAscii(utf8_)) {
    out.append(utf8_);
    return;
  }
  const std::size_t begin = out.size();
  if (!RunIconv(static_cast<iconv_t>(from_utf8_), utf8_, out, /*replace_unmappable=*/true)) {
    out.resize(begin);
    out.append(utf8_.size(), '?');  // not reached: the engine's UTF-8 is valid
  }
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

std::string NameAsEngineText(std::string_view store_name) {
  std::string text;
  text.reserve(store_name.size());
  if (!AppendEngineText(store_name, TextCharset::kUtf8, text)) {
    text.clear();
    AppendHeldBytes(store_name, text);
  }
  return text;
}

std::string NameInStore(std::string_view text) {
  if (!HasNonAscii(text)) return std::string(text);
  return CharsetText(text, TextCharset::kUtf8);
}

std::string TextForDisplay(std::string_view raw, TextCharset charset, const IconvCharset* iconv) {
  std::string out;
  out.reserve(raw.size());
  if (charset == TextCharset::kIconv && iconv == nullptr) charset = TextCharset::kAsIs;
  if (!Converts(charset)) {
    AppendHeldBytes(raw, out);
    return out;
  }
  while (!raw.empty()) {
    const std::size_t end = std::min(raw.find('\n'), raw.size() - 1) + 1;
    const std::string_view line = raw.substr(0, end);
    const std::size_t before = out.size();
    const bool valid = iconv != nullptr ? iconv->AppendEngineText(line, out) : AppendEngineText(line, charset, out);
    if (!valid) {
      out.resize(before);
      AppendHeldBytes(line, out);
    }
    raw.remove_prefix(end);
  }
  return out;
}

}  // namespace tavrin
