/*
 * Converts between byte strings and QString one character at a time. Both functions that read
 * bytes share AppendCharacter, which also recognises multi-byte foreign characters; ToCp1252 goes
 * the other way and stops at the first character without a byte.
 */
#include "forms/qt_text.h"

#include "platform/charsets.h"
#include "platform/cp1252.h"

namespace tavrin {

namespace {

// Appends the character at text[pos] (a foreign character as itself) and
// moves pos past it.
void AppendCharacter(QString& out, std::string_view text, std::size_t& pos) {
  if (const char32_t foreign = ForeignAt(text, pos)) {
    const char32_t ucs4[] = {foreign};
    out.append(QString::fromUcs4(ucs4, 1));
    pos += kForeignSize;
    return;
  }
  // The cast to unsigned char matters where char is signed: byte 0xE4 would otherwise arrive as
  // -28.
  out.append(QChar(static_cast<char16_t>(CodePointOf1252(static_cast<unsigned char>(text[pos++])))));
}

}  // namespace

QString FromCp1252(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (std::size_t pos = 0; pos < text.size();) AppendCharacter(out, text, pos);
  return out;
}

std::optional<std::string> ToCp1252(const QString& text, qsizetype* bad_index) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    // This looks at UTF-16 units, so a character outside the basic plane fails at its first
    // surrogate, and bad_index counts units too.
    const auto byte = ByteOf1252CodePoint(text[i].unicode());
    if (!byte) {
      if (bad_index != nullptr) *bad_index = i;
      return std::nullopt;
    }
    out.push_back(static_cast<char>(*byte));
  }
  return out;
}

QString LinesFromCp1252(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\r') {
      out.append(QChar(u'\n'));
      // CR LF is skipped as a pair: "a\r\r\nb" gives two line breaks, one for the lone CR and one
      // for the pair.
      i += i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    AppendCharacter(out, text, i);
  }
  return out;
}

}  // namespace tavrin
