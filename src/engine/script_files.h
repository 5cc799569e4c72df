// Script and include files as lines of Windows-1252 text, served from
// memory while a file is unchanged (same size, modification time to the
// nanosecond, inode and device), so that reading the script before every
// posting costs one stat.
//
// A file whose bytes are valid UTF-8 and hold a non-ASCII character is read
// as UTF-8 and converted; a character outside Windows-1252 becomes "?".
// Every other file is taken as Windows-1252 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrin {

struct ScriptText {
  std::vector<std::string> lines;
  bool utf8 = false;            // read as UTF-8 (and to be saved so)
  std::size_t unmappable = 0;   // characters that became "?"
  std::uint64_t generation = 0; // changes whenever the file was read afresh
};

class ScriptFiles {
 public:
  // The file's lines, or nullptr when it does not exist. Throws EFileError
  // when it exists but cannot be read (a folder, no permission). The
  // pointer stays valid until the next Read of the same path.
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
