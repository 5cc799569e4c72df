// Postings in their own character sets, and the engine's text.
//
// The engine works on Windows-1252 bytes. A body declared UTF-8 or
// ISO-8859-15 is converted to that text when the posting is read and back
// when it is written. A character that Windows-1252 lacks (an emoji, CJK
// text, a C1 control) is not lost on the way: the engine holds it as a
// foreign character, twelve bytes: the lead byte 0x81, then its code point
// as eleven base-4 digits (most significant first), the digits 0 to 3 being
// the bytes 0x8D, 0x8F, 0x90 and 0x9D. These are the five bytes
// Windows-1252 leaves undefined, so no text a script writes holds them: a
// literal search or replace never meets a foreign character's inside,
// trimming never cuts one (they are no blanks), and \w, \s and the case
// rules pass them by. Len counts a foreign character as 12, and Mid can
// cut one; the bytes of a cut one are written back as the C1 controls of
// the same value, which is how the five bytes are shown anyway. Consoles
// and dialogs show a whole foreign character as itself (Cp1252ToUtf8).
//
// Only the converter writes foreign characters, and nothing from a posting
// can pass for one: a posting's own lead byte 0x81 (in a Latin-1 or
// Windows-1252 text, a quoted-printable "=81", an encoded word) never
// reaches the engine as a bare byte. Text in a charset of single bytes is
// held as it came but for that byte, which is held as the foreign form of
// U+0081 and written back as 0x81; any other foreign character written into
// such a text becomes "?". The other four undefined bytes are left as they
// are: without a lead before them they start nothing.
//
// The header of such a posting is held the same way. Encoded words may name
// any character set iconv knows; the script reads them as Windows-1252 with
// "?" for what it lacks, as the script loader does. What a word decodes to
// is text and never structure: its control characters (C0 but TAB, DEL, C1)
// are shown as stand-ins (DecodeWordBytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr char kForeignLead = '\x81';
inline constexpr std::size_t kForeignSize = 12;

// Appends the foreign form of code point cp.
void AppendForeign(std::string& out, char32_t cp);
// The code point of a whole foreign character at text[pos]; 0 when none
// starts there.
char32_t ForeignAt(std::string_view text, std::size_t pos);

// How a posting's text part is converted for the engine. kCp1252 and kAsIs
// both keep the bytes; kCp1252 is a declared charset the engine reads
// natively, kAsIs covers ISO-8859-1 (what the engine always took postings
// to be), US-ASCII, none at all and charsets nobody converts from. kIconv
// is any other that iconv knows, converted by an IconvCharset.
enum class TextCharset : std::uint8_t { kAsIs, kUtf8, kIso885915, kCp1252, kIconv };

// The charset parameter of a Content-Type value ("text/plain;
// charset=\"UTF-8\""), lower-cased; empty when there is none.
std::string CharsetParameter(std::string_view content_type);
// True for a text part's charset whose bytes are the engine's text as they
// stand: none given, US-ASCII, ISO-8859-1, Windows-1252.
bool ReadsAsEngineText(std::string_view charset);
TextCharset TextCharsetNamed(std::string_view name);
// Whether the body's bytes are converted at all.
inline bool Converts(TextCharset charset) {
  return charset == TextCharset::kUtf8 || charset == TextCharset::kIso885915 || charset == TextCharset::kIconv;
}
// Whether a line in charset reads as engine text without conversion: ASCII
// (without ESC, which starts a shift in ISO-2022 charsets) in a converted
// charset, bytes without the foreign lead in the others.
bool ReadsUnconverted(std::string_view bytes, TextCharset charset);

// A text part's charset that iconv converts (ISO-8859-2, KOI8-R,
// windows-1250, ISO-2022-JP, Shift_JIS and the like). A line is read
// through it only when its text converts back to the very same bytes, so
// that a line nobody changed is written back as it came; any other line
// is held as its bytes, as one not valid in UTF-8 is. Not shared between
// threads: each posting in hand owns its own.
class IconvCharset {
 public:
  // nullptr when iconv does not know the name or the charset does not
  // write ASCII as ASCII (UTF-16, UTF-7, HZ): lines could not be found in it.
  static std::unique_ptr<IconvCharset> Open(std::string_view name);
  ~IconvCharset();
  IconvCharset(const IconvCharset&) = delete;
  IconvCharset& operator=(const IconvCharset&) = delete;

  // The lower-cased name it was opened with.
  const std::string& Name() const { return name_; }
  // As the free functions below, for this charset.
  bool AppendEngineText(std::string_view bytes, std::string& out) const;
  void AppendCharsetText(std::string_view text, std::string& out) const;

 private:
  IconvCharset(std::string name, void* to_utf8, void* from_utf8);
  std::string name_;
  void* to_utf8_;    // iconv_t
  void* from_utf8_;  // iconv_t
  mutable std::string utf8_, back_;  // room for the conversions
};

// Bytes in charset as engine text, appended to out; false (out then holds
// part of the text) when they are not valid in it, which only UTF-8 can be.
// kAsIs and kCp1252 keep the bytes but for 0x81 (above). Not for kIconv,
// which needs its IconvCharset.
bool AppendEngineText(std::string_view bytes, TextCharset charset, std::string& out);
// Engine text in charset, appended to out. Exact for any text
// AppendEngineText gave; a character the charset lacks becomes "?" (for
// kAsIs and kCp1252: every foreign character but a held undefined byte).
void AppendCharsetText(std::string_view text, TextCharset charset, std::string& out);
std::string CharsetText(std::string_view text, TextCharset charset);

struct DecodedWord {
  std::string text;
  bool fits = true;       // every character fits the target
  bool controls = false;  // it held control characters, now stand-ins
};
// The decoded bytes of an encoded word in charset (an RFC 2231 language
// suffix "*de" is ignored) as text for a header held in target: for a
// header held as engine text in UTF-8 (kUtf8) every character fits, as a
// foreign character where need be; in ISO-8859-15 those of that charset
// fit; otherwise the text is Windows-1252, with "?" for what it lacks.
// A control character (C0 but TAB, DEL, C1, and the five bytes Windows-1252
// leaves undefined in a word of that family) is never part of the text: a
// line break (CR LF, CR or LF alone) is one blank, any other control "?".
// nullopt for a charset iconv does not know or bytes not valid in it.
std::optional<DecodedWord> DecodeWordBytes(std::string_view charset, std::string_view bytes, TextCharset target);

// Group names are UTF-8 in the store (RFC 3977) and engine text in a
// script, its messages and its results: the one as the other. A store name
// that is no valid UTF-8 reads as its bytes.
std::string NameAsEngineText(std::string_view store_name);
std::string NameInStore(std::string_view text);

// Raw posting text (header and body) as engine text for a console or dialog
// to show: each line read in the declared charset when its bytes are valid
// in it, else as Windows-1252 bytes. kIconv needs its IconvCharset.
std::string TextForDisplay(std::string_view raw, TextCharset charset, const IconvCharset* iconv = nullptr);

}  // namespace tavrin
