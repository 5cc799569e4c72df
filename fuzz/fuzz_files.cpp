// Fuzz bodies for the INI layer and the store's own files.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "fuzz_bodies.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "server/mid_index.h"
#include "server/news_server.h"
#include "server/store_files.h"

namespace tavrin::fuzz {
namespace {

// Splits "a\0b\0c\0rest" into its first parts; missing parts are empty.
std::string_view TakePart(std::string_view& input) {
  // Without a separator the whole input is the part and nothing is left, so later calls return
  // empty parts. For "a\0b" the first call returns "a", drops two bytes and leaves "b".
  const std::size_t nul = input.find('\0');
  const std::string_view part = input.substr(0, nul);
  input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
  return part;
}

std::string_view TrimmedBlanksAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// What a value reads back as: without surrounding blanks and tabs, and
// without one pair of matching quotes.
std::string ReadBackForm(std::string_view value) {
  // Trimming comes before the quotes are taken off, so blanks inside them survive: a value of
  // blank, quote, blank, x, quote reads back as blank, x.
  value = TrimmedBlanksAndTabs(value);
  // The size check keeps a lone quote, which is both front and back, from counting as a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

bool HasBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-fuzz-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's in place, so the pattern has to be a
    // writable string.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

void FuzzIni(std::string_view input) {
  // Section, key and value, then the file's contents.
  const std::string section(TakePart(input)), key(TakePart(input)), value(TakePart(input));
  const std::string path = ScratchFolder() + "/fuzz.ini";
  // The three parts are already cut off here; the file gets only what follows the third NUL.
  WriteFileAtomically(path, std::string(input));
  IniFile ini(path);
  try {
    ini.WriteString(section, key, value);
  } catch (const EIniFileException&) {
    // A refusal is accepted only for a line break in one of the three parts, a '=' in the key or a
    // ']' in the section.
    Require(HasBreak(section) || HasBreak(key) || HasBreak(value) || key.find('=') != std::string::npos ||
                section.find(']') != std::string::npos,
            "a write was refused for no reason");
    return;
  }
  const std::string_view trimmed_section = TrimmedBlanksAndTabs(section);
  if (!IsUsableIniKey(key) || trimmed_section.empty() || trimmed_section.front() == '[') return;
  Require(ini.Read(section, key) == ReadBackForm(value), "a written key does not read back");
  // A second object reads the file while the first still exists, so the value must have reached
  // the disk by the time WriteString returned.
  IniFile fresh(path);
  Require(fresh.Read(section, key) == ReadBackForm(value), "a written key does not read back from the file");
}

void FuzzStoreFiles(std::string_view input) {
  // The active file, then the index.
  const std::string active(TakePart(input));
  try {
    const auto groups = ParseActive(active, "active");
    // The parsed groups are compared, not the texts, so a write may lay the file out differently
    // from the input.
    const auto again = ParseActive(FormatActive(groups), "active");
    Require(again.size() == groups.size(), "the active file lost groups when written");
    for (std::size_t i = 0; i < groups.size(); ++i) {
      Require(again[i].name == groups[i].name && again[i].lowest == groups[i].lowest &&
                  again[i].highest == groups[i].highest,
              "the active file changed when written and read");
    }
  } catch (const ENewsServer&) {
    // A file it refuses is fine; what it reads must survive a write.
  }
  // An index log of the older format, taken over into a fresh database:
  // what it holds afterwards must be what the log says, read independently.
  const std::string folder = ScratchFolder() + "/mid";
  // The scratch folder is shared by all inputs of the process; a database left by the previous one
  // would mix into this one's result.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  WriteFileAtomically(folder + "/index", std::string(input));
  std::map<std::pair<std::string, std::int32_t>, std::string> live;
  std::map<std::string, std::int32_t> coverage;
  ReadIndexLog(input, [&](const IndexRecord& r) {
    // Removals raise the coverage too: adding 5 and then removing it leaves coverage 5 and no live
    // entry. A group's first mention starts from 0, so the expected coverage is never negative.
    coverage[r.group] = std::max(coverage[r.group], r.number);
    if (r.added) {
      live[{r.group, r.number}] = r.message_id;
    } else {
      live.erase({r.group, r.number});
    }
  });
  {
    // The block destroys this index before the next one opens the folder, so the checks below rely
    // on what was stored, not on what the takeover held in memory.
    MidIndex index(folder);
    index.Open(true);
    Require(!std::filesystem::exists(folder + "/index"), "the older log is left after it was taken over");
  }
  MidIndex index(folder);
  index.Open(true);
  for (const auto& [group, covered] : coverage) {
    Require(index.Coverage(group) == covered, "the coverage differs from the log's");
    std::vector<std::pair<std::int32_t, std::string>> entries;
    index.ForEachEntry(group, [&](std::int32_t n, std::string_view mid) { entries.emplace_back(n, mid); });
    std::vector<std::pair<std::int32_t, std::string>> expected;
    for (const auto& [place, mid] : live) {
      if (place.first == group) expected.emplace_back(place.second, mid);
    }
    // The map is sorted by group and number, so the expected list ascends by number, and
    // ForEachEntry must deliver its entries in that order as well.
    Require(entries == expected, "the entries of a group differ from the log's");
  }
  for (const auto& [place, mid] : live) {
    // Entries with an empty Message-ID count in the comparison above but are not looked up.
    if (mid.empty()) continue;
    const auto found = index.Lookup(mid);
    // Several live places can share one Message-ID, so the posting need only be among those found.
    Require(std::find(found.begin(), found.end(), PostingLocation{place.first, place.second}) != found.end(),
            "a posting of the log is not found by its Message-ID");
  }
}

}  // namespace tavrin::fuzz
