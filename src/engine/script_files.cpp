#include "engine/script_files.h"

#include <cerrno>
#include <sys/stat.h>

#include "article/artikel.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace tavrin {

const ScriptText* ScriptFiles::Read(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      cache_.erase(path);
      return nullptr;
    }
    // Let the reader name the failure.
    ReadWholeFile(path);
  }
  const Stamp stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::int64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  if (auto found = cache_.find(path); found != cache_.end() && found->second.stamp == stamp) {
    return &found->second.text;
  }
  // Checked before a byte is read: a FIFO or device would block or never end.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) throw EScriptLimit(path, "keine normale Datei");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxScriptFileSize) throw EScriptLimit(path, "größer als 16 MiB");
  auto read = ReadRegularFileIfExists(path, kMaxScriptFileSize);  // a folder throws EFileError
  if (!read) {
    cache_.erase(path);
    return nullptr;
  }
  const std::string bytes = std::move(*read);
  Entry entry;
  entry.text.bytes = bytes.size();
  entry.stamp = stamp;
  entry.text.generation = ++reads_;
  if (HasNonAscii(bytes)) {
    // A byte order mark is no part of the first line.
    // Line by line, so that the lines with characters Windows-1252
    // lacks can be named.
    const std::string_view utf8 = WithoutUtf8ByteOrderMark(bytes);
    if (IsValidUtf8(utf8)) {
      entry.text.utf8 = true;
      for (const std::string& line : SplitLines(utf8)) {
        auto converted = Utf8ToCp1252(line);
        entry.text.lines.push_back(std::move(converted->text));
        if (converted->unmappable == 0) continue;
        entry.text.unmappable += converted->unmappable;
        entry.text.unmappable_lines.push_back(static_cast<int>(entry.text.lines.size()));
      }
    }
  }
  if (!entry.text.utf8) entry.text.lines = SplitLines(bytes);
  auto& slot = cache_[path];
  slot = std::move(entry);
  return &slot.text;
}

}  // namespace tavrin
