#include "platform/ini_file.h"

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp1252.h"
#include "platform/text.h"
#include "platform/file_io.h"

namespace tavrin {
namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the same bytes, which Updated relies on when it computes a value's
// position from the two data pointers. Text of blanks alone gives an empty view.
std::string_view TrimBlanksAndTabs(std::string_view text) {
  while (!text.empty() && IsBlankOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrTab(text.back())) text.remove_suffix(1);
  return text;
}

bool HasLineBreak(std::string_view text) {
  return FindLineBreak(text) != std::string_view::npos;
}

std::string WriteError(const std::string& path, std::string_view why) {
  return "Die INI-Datei \"" + path + "\" kann nicht geschrieben werden: " + std::string(why);
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

void IniFile::Refresh() {
  Stamp now;
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    now.exists = true;
    now.device = st.st_dev;
    now.inode = st.st_ino;
    now.size = st.st_size;
    // Nanoseconds let two changes within one second be told apart where the file system records
    // them.
    now.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    throw EIniFileException("Die INI-Datei \"" + path_ + "\" kann nicht gelesen werden: " +
                            std::strerror(errno));
  }
  // loaded_ is needed besides the stamp: for a missing file the first stamp equals the default
  // one, though nothing has been loaded yet.
  if (loaded_ && now == stamp_) return;
  if (now.exists) {
    try {
      // The stamp was taken before this read, so a change between the two shows as a difference at
      // the next Refresh. If reading throws, the old contents, lines and stamp stay together.
      contents_ = ReadWholeFile(path_);
    } catch (const EFileError& e) {
      throw EIniFileException(e.what());
    }
  } else {
    contents_.clear();
  }
  stamp_ = now;
  loaded_ = true;
  Parse();
}

void IniFile::Parse() {
  lines_.clear();
  const std::string_view all(contents_);
  std::size_t pos = 0;
  while (pos < all.size()) {
    Line line;
    line.begin = pos;
    const std::size_t brk = FindLineBreak(all, pos);
    // For "a=1\r\nb=2" the first line gets begin 0, text_end 3, next 5, and the second 5, 8, 8.
    // next equal to text_end thus marks a last line without a break, which Updated checks before
    // adding keys.
    line.text_end = brk == std::string_view::npos ? all.size() : brk;
    line.next = line.text_end;
    if (line.next < all.size()) {
      line.next += (all[line.next] == '\r' && line.next + 1 < all.size() && all[line.next + 1] == '\n') ? 2 : 1;
    }
    const std::string_view text = TrimBlanksAndTabs(all.substr(line.begin, line.text_end - line.begin));
    if (!text.empty() && text.front() == '[') {
      const std::size_t close = text.find(']');
      // Text after the bracket is ignored: "[ Main ] x" is the section "Main".
      if (close != std::string_view::npos) {
        line.kind = LineKind::kSection;
        line.name = TrimBlanksAndTabs(text.substr(1, close - 1));
      }
    } else if (!text.empty() && text.front() != ';') {
      const std::size_t eq = text.find('=');
      if (eq != std::string_view::npos) {
        line.kind = LineKind::kKey;
        line.name = TrimBlanksAndTabs(text.substr(0, eq));
      }
    }
    // Lines that are neither section nor key are recorded too, because Updated needs to know which
    // lines are blank.
    lines_.push_back(line);
    pos = line.next;
  }
}

std::optional<std::size_t> IniFile::FindSection(std::string_view section) const {
  const std::string_view wanted = TrimBlanksAndTabs(section);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == LineKind::kSection && EqualsIgnoringAsciiCase(lines_[i].name, wanted)) return i;
  }
  return std::nullopt;
}

// One past the section's last line: the index of the next section line, or lines_.size() for the
// last section.
std::size_t IniFile::SectionEnd(std::size_t section_line) const {
  std::size_t i = section_line + 1;
  while (i < lines_.size() && lines_[i].kind != LineKind::kSection) ++i;
  return i;
}

std::optional<std::size_t> IniFile::FindKey(std::size_t section_line, std::string_view key) const {
  const std::string_view wanted = TrimBlanksAndTabs(key);
  const std::size_t end = SectionEnd(section_line);
  for (std::size_t i = section_line + 1; i < end; ++i) {
    if (lines_[i].kind == LineKind::kKey && EqualsIgnoringAsciiCase(lines_[i].name, wanted)) return i;
  }
  return std::nullopt;
}

// Expects a key line, which Parse guarantees to hold a "=".
std::string IniFile::ValueOf(const Line& line) const {
  std::string_view text(contents_.data() + line.begin, line.text_end - line.begin);
  text = TrimBlanksAndTabs(text.substr(text.find('=') + 1));
  // The length test keeps a lone quote from counting as its own partner. "a b" in double quotes
  // loses them; a text that opens with one kind and closes with the other keeps both.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) {
  Refresh();
  const auto sec = FindSection(section);
  if (!sec) return std::nullopt;
  const auto line = FindKey(*sec, key);
  if (!line) return std::nullopt;
  return ValueOf(lines_[*line]);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) {
  // A key that is present with an empty value yields the empty string, not the default.
  auto value = Read(section, key);
  return value ? std::move(*value) : std::string(default_value);
}

std::vector<IniFile::Entry> IniFile::Entries() {
  Refresh();
  std::vector<Entry> entries;
  std::string_view section;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    if (lines_[i].kind == LineKind::kSection) {
      section = lines_[i].name;
      entries.push_back({section, {}, line});
    } else if (lines_[i].kind == LineKind::kKey) {
      entries.push_back({section, lines_[i].name, line});
    }
  }
  return entries;
}

int IniFile::LineOf(std::string_view section, std::string_view key) {
  Refresh();
  const auto sec = FindSection(section);
  const auto line = sec ? FindKey(*sec, key) : std::nullopt;
  return line ? static_cast<int>(*line) + 1 : 0;
}

bool IsUsableIniKey(std::string_view name) {
  if (name.empty() || HasLineBreak(name) || name.find('=') != std::string_view::npos) return false;
  if (name.front() == ';' || name.front() == '[') return false;
  return TrimBlanksAndTabs(name).size() == name.size();
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  WriteStrings(section, {{std::string(key), std::string(value)}});
}

void IniFile::WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Without entries the file is not touched, so no empty section is created.
  if (entries.empty()) return;
  // The offsets must match the file as it is now, or Updated would build on old contents and Save
  // would drop changes made by others.
  Refresh();
  Save(Updated(section, entries));
}

std::string IniFile::Updated(std::string_view section,
                             const std::vector<std::pair<std::string, std::string>>& entries) const {
  for (const auto& [key, value] : entries) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
      throw EIniFileException(WriteError(path_, "Zeilenumbruch in Abschnitt, Schlüssel oder Wert"));
    }
    if (key.find('=') != std::string::npos || section.find(']') != std::string_view::npos) {
      throw EIniFileException(WriteError(path_, "ungültiger Name \"" + std::string(section) + "\"/\"" + key + "\""));
    }
  }
  // Lines are added with the line end the file already uses (a file begun
  // in an editor with LF must not get mixed ones); a new file gets CR LF.
  const std::size_t first_break = FindLineBreak(contents_);
  std::string_view eol = "\r\n";
  if (first_break != std::string_view::npos) {
    eol = contents_.compare(first_break, 2, "\r\n") == 0 ? "\r\n" : contents_[first_break] == '\n' ? "\n" : "\r";
  }
  const auto sec = FindSection(section);
  // Keys the section has get their new value in place; the others are
  // added together, in the order given. One pass, however many keys.
  std::vector<std::pair<std::size_t, std::string_view>> in_place;
  std::string added;
  for (const auto& [key, value] : entries) {
    const auto line = sec ? FindKey(*sec, key) : std::nullopt;
    if (line) {
      in_place.emplace_back(*line, value);
    } else {
      added.append(key).append("=").append(value).append(eol);
    }
  }
  std::sort(in_place.begin(), in_place.end());
  std::string updated;
  updated.reserve(contents_.size() + added.size() + 64);
  std::size_t copied = 0;
  const auto copy_to = [&](std::size_t pos) {
    updated.append(contents_, copied, pos - copied);
    copied = pos;
  };
  for (const auto& [index, value] : in_place) {
    // Only the value is replaced: indentation, the spacing around "=" and
    // whatever follows the value stay as the user wrote them.
    const Line& l = lines_[index];
    const std::string_view text(contents_.data() + l.begin, l.text_end - l.begin);
    const std::string_view old_value = TrimBlanksAndTabs(text.substr(text.find('=') + 1));
    const std::size_t value_begin =
        old_value.empty() ? l.text_end : l.begin + static_cast<std::size_t>(old_value.data() - text.data());
    copy_to(value_begin);
    updated.append(value);
    copied = value_begin + old_value.size();
  }
  if (!added.empty() && sec) {
    // After the section's last non-empty line, so blank separator lines
    // before the next section stay where they are.
    std::size_t last = *sec;
    for (std::size_t i = *sec + 1; i < SectionEnd(*sec); ++i) {
      if (!TrimBlanksAndTabs(std::string_view(contents_).substr(lines_[i].begin, lines_[i].text_end - lines_[i].begin)).empty()) last = i;
    }
    const Line& l = lines_[last];
    copy_to(l.next);
    if (l.next == l.text_end) updated.append(eol);
    updated.append(added);
  }
  copy_to(contents_.size());
  if (!added.empty() && !sec) {
    if (!updated.empty() && updated.back() != '\n' && updated.back() != '\r') updated.append(eol);
    if (!updated.empty()) updated.append(eol);
    updated.append("[").append(section).append("]").append(eol).append(added);
  }
  return updated;
}

void IniFile::Save(const std::string& contents) {
  try {
    // If this throws, loaded_ is still set and the cached contents remain those of the old file.
    WriteFileAtomically(path_, contents, /*refuse_read_only=*/true);
  } catch (const EFileError& e) {
    throw EIniFileException(WriteError(path_, e.what()));
  }
  loaded_ = false;  // the next access re-reads the stamp of the new file
  Refresh();
}

}  // namespace tavrin
