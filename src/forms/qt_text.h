// Text across the Qt boundary. Inside Tavrin text is Windows-1252 bytes;
// Qt speaks UTF-16. Every byte value maps to one character and back (the
// five bytes Windows-1252 leaves undefined to the C1 controls), so a text
// shown in a dialog and taken back is the same bytes.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

QString FromCp1252(std::string_view text);

// The Windows-1252 bytes of a text; nullopt when a character has none.
// bad_index, when given, receives the index of the first such character.
std::optional<std::string> ToCp1252(const QString& text, qsizetype* bad_index = nullptr);

// A Windows-1252 text with CR LF (or lone CR) line ends as Qt shows it: LF.
QString LinesFromCp1252(std::string_view text);

}  // namespace tavrin
