/*
 * Loads a script into a QString with LF line ends and records in ScriptDocument how the file was
 * written: encoding, byte order mark and line break. Saving takes the edited text together with
 * that record and reverses the steps, so an edit does not change the file's format.
 */
#include "forms/script_document.h"

#include <cstdio>

#include "forms/qt_text.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace tavrin {
namespace {

// The first break decides for the whole file: "a\r\nb\nc" yields CR LF, and saving then writes
// both breaks as CR LF. A text without a break counts as LF.
std::string FirstLineBreak(const std::string& bytes) {
  const std::size_t at = bytes.find_first_of("\r\n");
  if (at == std::string::npos || bytes[at] == '\n') return "\n";
  return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? "\r\n" : "\r";
}

QString UnifyLineBreaks(QString text) {
  // The pairs must go first; replacing CR alone beforehand would turn each CR LF into two line
  // breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar(u'\r'), QChar(u'\n'));
  return text;
}

std::string WithLineBreak(const std::string& line_break, std::string bytes) {
  if (line_break == "\n") return bytes;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (char c : bytes) {
    if (c == '\n') {
      out += line_break;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

[[noreturn]] void ThrowUnencodable(const QString& text, qsizetype at) {
  const qsizetype line_start = text.lastIndexOf(QChar(u'\n'), at - 1) + 1;
  const qsizetype line = text.left(at).count(QChar(u'\n')) + 1;
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(text[at].unicode()));
  throw EConvertError("Zeile " + std::to_string(line) + ", Spalte " + std::to_string(at - line_start + 1) +
                      ": das Zeichen " + code +
                      " gibt es in Windows-1252 nicht; die Datei ist in Windows-1252 geschrieben und "
                      "wurde nicht gespeichert");
}

}  // namespace

std::optional<ScriptDocument> LoadScriptDocument(const std::string& path) {
  const std::optional<std::string> bytes = ReadFileIfExists(path);
  if (!bytes) return std::nullopt;
  ScriptDocument doc;
  doc.line_break = FirstLineBreak(*bytes);
  if (IsUtf8Text(*bytes)) {
    doc.encoding = ScriptEncoding::kUtf8;
    const std::string_view text = WithoutUtf8ByteOrderMark(*bytes);
    // A shorter view means a mark was cut off; it is remembered here because the text no longer
    // shows it.
    doc.byte_order_mark = text.size() != bytes->size();
    doc.text = UnifyLineBreaks(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  } else {
    doc.encoding = HasNonAscii(*bytes) ? ScriptEncoding::kCp1252 : ScriptEncoding::kAscii;
    doc.text = LinesFromCp1252(*bytes);
  }
  return doc;
}

void SaveScriptDocument(const std::string& path, const QString& text, const ScriptDocument& format) {
  std::string bytes;
  if (format.encoding == ScriptEncoding::kCp1252) {
    qsizetype bad = 0;
    std::optional<std::string> encoded = ToCp1252(text, &bad);
    // Thrown before anything is written, so the file on disk keeps its old content.
    if (!encoded) ThrowUnencodable(text, bad);
    bytes = std::move(*encoded);
  } else {
    // Covers kAscii as well: plain ASCII gives the same bytes in UTF-8, and an umlaut added to
    // such a script makes the file UTF-8.
    const QByteArray utf8 = text.toUtf8();
    if (format.byte_order_mark) bytes = "\xEF\xBB\xBF";
    bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  }
  // Line breaks are widened after encoding, which works on bytes because LF is a single byte in
  // both encodings and never part of a longer UTF-8 sequence.
  WriteFileAtomically(path, WithLineBreak(format.line_break, std::move(bytes)));
}

}  // namespace tavrin
