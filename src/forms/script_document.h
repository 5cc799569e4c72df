// A script or include file as the debugger dialog edits it: the file's own
// characters, not the engine's Windows-1252 view of them, so that saving
// loses nothing. A file is read by the rule the script loader uses (valid
// UTF-8 with a non-ASCII character is UTF-8, anything else Windows-1252)
// and written back in that encoding with the line break it had.
#pragma once

#include <QString>
#include <optional>
#include <string>

namespace tavrin {

enum class ScriptEncoding {
  kAscii,    // nothing beyond ASCII yet: saved as UTF-8, which the loader reads the same way
  kUtf8,
  kCp1252,
};

struct ScriptDocument {
  QString text;                 // lines separated by LF, as an editor holds them
  ScriptEncoding encoding = ScriptEncoding::kAscii;
  std::string line_break = "\n";  // the file's first line break: "\n", "\r\n" or "\r"
  bool byte_order_mark = false;   // a UTF-8 file that began with one keeps it
};

// nullopt when the file does not exist; throws EFileError when it cannot be read.
std::optional<ScriptDocument> LoadScriptDocument(const std::string& path);

// Writes text (lines separated by LF) in the document's encoding and line
// break, atomically. Throws EFileError when the file cannot be written, and
// EConvertError when a character has no Windows-1252 byte in a Windows-1252
// file (nothing is written then).
void SaveScriptDocument(const std::string& path, const QString& text, const ScriptDocument& format);

}  // namespace tavrin
