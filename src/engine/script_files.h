// Script and include files as lines of Windows-1252 text, served from
// memory while a file is unchanged (same size, modification time to the
// nanosecond, inode and device), so that reading the script before every
// posting costs one stat.
//
// A file whose bytes are valid UTF-8 and hold a non-ASCII character is read
// as UTF-8 and converted; a character outside Windows-1252 becomes "?".
// Every other file is taken as Windows-1252 bytes.
//
// A script is bounded: each file a regular file of at most 16 MiB, the
// script with its includes at most 64 MiB and 100,000 lines.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/error.h"

namespace tavrin {

inline constexpr std::size_t kMaxScriptFileSize = 16u << 20;
inline constexpr std::size_t kMaxScriptSize = 64u << 20;
inline constexpr std::size_t kMaxScriptLines = 100000;

// A script file, or the script with its includes, past one of the limits;
// the message names the file and the limit.
class EScriptLimit : public EFileError {
 public:
  EScriptLimit(const std::string& path, const std::string& reason)
      : EFileError("Kann Datei nicht lesen \"" + path + "\": " + reason), reason_(reason) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

struct ScriptText {
  std::vector<std::string> lines;
  bool utf8 = false;            // read as UTF-8 (and to be saved so)
  std::size_t unmappable = 0;   // characters that became "?"
  std::vector<int> unmappable_lines;  // the lines (from 1) that held them
  std::uint64_t generation = 0; // changes whenever the file was read afresh
  std::size_t bytes = 0;        // the file's size
};

class ScriptFiles {
 public:
  // The file's lines, or nullptr when it does not exist. Throws EFileError
  // when it exists but cannot be read (a folder, no permission), and
  // EScriptLimit when it is no regular file or larger than
  // kMaxScriptFileSize; neither is ever opened for reading. The pointer
  // stays valid until the next Read of the same path.
  const ScriptText* Read(const std::string& path);

 private:
  struct Stamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = -1, mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp stamp;
    ScriptText text;
  };
  std::unordered_map<std::string, Entry> cache_;
  std::uint64_t reads_ = 0;
};

}  // namespace tavrin
