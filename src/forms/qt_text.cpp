#include "forms/qt_text.h"

#include "platform/cp1252.h"

namespace tavrin {

QString FromCp1252(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (char c : text) out.append(QChar(static_cast<char16_t>(CodePointOf1252(static_cast<unsigned char>(c)))));
  return out;
}

std::optional<std::string> ToCp1252(const QString& text, qsizetype* bad_index) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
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
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.append(QChar(u'\n'));
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    out.append(QChar(static_cast<char16_t>(CodePointOf1252(static_cast<unsigned char>(text[i])))));
  }
  return out;
}

}  // namespace tavrin
