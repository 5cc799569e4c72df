// INI files with the semantics of the Windows private-profile functions, so
// that files users already have keep working.
//
// - Section and key names compare ignoring the case of A..Z; the first
//   matching section is the only one consulted (keys of a later section of
//   the same name are not seen), and in it the first matching key wins.
// - A value is the text after the first "=", without surrounding blanks and
//   tabs, and with one pair of matching surrounding double or single quotes
//   removed. Values are bytes: no limit on their length, binary bytes kept.
// - Lines without "=", comment lines (";") and a "[" line without "]" are
//   neither sections nor keys; they are kept as they are.
// - Reading accepts CR LF, LF and CR. A missing file reads as empty.
// - Writing replaces the value of the first matching key line in place (its
//   indentation, spacing and line break stay), or adds the key after the last non-empty line of the section, or
//   appends the section at the end of the file. Lines it adds end as the
//   file's first line does (CR LF, LF or CR); in a file without one, CR LF.
//   Every other byte of the file stays as it was. The new contents go to a
//   temporary file in the same folder that is synced and renamed over the
//   original, so a crash never leaves a half-written file.
//
// An IniFile caches the file's contents and reloads them when the file
// changes on disk (size, modification time or inode), so repeated reads cost
// one stat.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace tavrin {

class EIniFileException : public TavrinError {
 public:
  using TavrinError::TavrinError;
  const char* Kind() const noexcept override { return "EIniFileException"; }
};

// Whether a text can be a key that reads back as itself: not empty, no "="
// or line break, not beginning with ";" (a comment) or "[" (a section), no
// surrounding blanks or tabs. Keys still compare ignoring case.
bool IsUsableIniKey(std::string_view name);

class IniFile {
 public:
  explicit IniFile(std::string path);
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  const std::string& FileName() const { return path_; }

  // The value of the key, or nullopt when the section or key is missing.
  std::optional<std::string> Read(std::string_view section, std::string_view key);
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value);

  // The file's sections and keys in file order, each with its line number
  // (from 1): a section line has an empty key, a key before the first
  // section an empty section. Valid until the next access.
  struct Entry {
    std::string_view section, key;
    int line = 0;
  };
  std::vector<Entry> Entries();
  // The line (from 1) of the key that Read reads, or 0 when there is none.
  int LineOf(std::string_view section, std::string_view key);

  // Throws EIniFileException when the file cannot be written (read-only file
  // or folder, missing folder) or when a name or the value holds a line
  // break, which would break the file apart.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Several keys of one section in one write of the file, in this order;
  // the keys are distinct. Linear in the file's size and the keys' number.
  void WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries);

 private:
  enum class LineKind { kOther, kSection, kKey };
  struct Line {
    std::size_t begin = 0;     // first byte of the line
    std::size_t text_end = 0;  // end of the line without its break
    std::size_t next = 0;      // first byte after the break
    LineKind kind = LineKind::kOther;
    std::string_view name;     // section or key name, trimmed
  };
  struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };

  void Refresh();
  void Parse();
  std::optional<std::size_t> FindSection(std::string_view section) const;
  std::size_t SectionEnd(std::size_t section_line) const;
  std::optional<std::size_t> FindKey(std::size_t section_line, std::string_view key) const;
  std::string ValueOf(const Line& line) const;
  // The file's contents with the keys set; throws as WriteString does.
  std::string Updated(std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries) const;
  void Save(const std::string& contents);

  std::string path_;
  std::string contents_;
  std::vector<Line> lines_;
  Stamp stamp_;
  bool loaded_ = false;
};

}  // namespace tavrin
