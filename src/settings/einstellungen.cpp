/*
 * Fills the options of a run from the INI file and checks that file for likely slips. Load takes
 * each value through ReadKey, which looks in the file, falls back to the default and lets a
 * script's option override both. Keys the file lacks are gathered in one list on the way and
 * written together by WriteDefaults once the reading is done; CheckFile then goes over the entries
 * and adds to Warnings. Separately, RememberMIDPrefix keeps a comma-separated list in win.ini and
 * touches no option.
 */
#include "settings/einstellungen.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace tavrin {
namespace {

constexpr std::string_view kDisplay = "Display";
constexpr std::string_view kGroups = "Groups";
// The keys Load reads: of SectionName, and of section Display.
constexpr std::string_view kSettingsKeys[] = {"TestOnly",          "TavrinExist",     "MailInfo",
                                              "CheckXPostingsOnlyOnce", "NewGroups_TestMax", "TestMaxPostings",
                                              "MaxPostingSize",    "IgnoreGroups",    "DontIgnoreGroups",
                                              "AddToMessageID",    "KeepRuns"};
constexpr std::string_view kDisplayKeys[] = {"ShowResultAlways",  "ShowResultIfAction",
                                             "ShowResultIfCounter", "ShowOnlyCounterGreaterThanNull",
                                             "ShowTaskBarEntry",  "ShowFoundedPostingsWhenSimulate"};

template <std::size_t N>
bool Holds(const std::string_view (&names)[N], std::string_view name) {
  return std::any_of(std::begin(names), std::end(names), [&](std::string_view n) { return EqualsIgnoringAsciiCase(n, name); });
}
constexpr std::string_view kWinIniSection = "Meps Tools";
constexpr std::string_view kWinIniKey = "AddToMessageID";

bool Flag(const std::string& value) { return value == "1"; }

// Takes one comma out of the first pair until no pair is left, so a run of commas shrinks to one:
// "a,,,b" becomes "a,,b" and then "a,b".
void CollapseCommas(std::string& list) {
  for (std::size_t at = list.find(",,"); at != std::string::npos; at = list.find(",,")) list.erase(at, 1);
  if (!list.empty() && list.front() == ',') {
    list.erase(0, 1);
    if (!list.empty() && list.back() == ',') list.pop_back();
  }
}

// Compares whole pieces and minds the case: "ab" is not found in "abc,d". At the last piece comma
// is npos, and substr cuts the overlong length down to the end of the list.
bool ListHasEntry(std::string_view list, std::string_view value) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    if (list.substr(start, comma - start) == value) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

// The missing keys with their defaults, one write per section, in the order read.
void WriteDefaults(IniFile& ini, const std::vector<TEinstellungen::MissingKey>& missing) {
  // The sections are gathered first, each once, so that the entries of one section go to the file
  // in a single WriteStrings call even if keys of another section were noted between them.
  std::vector<std::string_view> sections;
  for (const auto& m : missing) {
    if (std::find(sections.begin(), sections.end(), m.section) == sections.end()) sections.push_back(m.section);
  }
  for (const auto section : sections) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& m : missing) {
      if (m.section == section) entries.emplace_back(m.key, m.value);
    }
    ini.WriteStrings(section, entries);
  }
}

}  // namespace

// from_chars takes a minus sign but no plus, so a leading plus is removed by hand. That would let
// "+-5" pass as -5, hence the last condition of whole. Blanks are not skipped: " 5" and "5 " both
// fail, as does "2147483648", which is out of range. text.front() is reached only when digits, and
// therefore text, is not empty.
std::int32_t StrToInt(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool whole = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
                     !(text.front() == '+' && digits.front() == '-');
  if (!whole) throw EConvertError("'" + std::string(text) + "' ist kein gültiger Integerwert");
  return value;
}

// "a,,b," gives "a", "" and "b": an empty piece between commas stays in the list, and only the one
// behind the last comma is dropped. A comma cannot be part of a pattern, since nothing escapes it.
std::vector<std::string> SplitGroupPatterns(std::string_view value) {
  std::vector<std::string> patterns;
  std::size_t start = 0;
  for (std::size_t comma = value.find(','); comma != std::string_view::npos; comma = value.find(',', start)) {
    patterns.emplace_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  if (start < value.size()) patterns.emplace_back(value.substr(start));
  return patterns;
}

std::string TEinstellungen::ReadKey(IniFile& ini, std::string_view section, std::string_view key,
                                    std::string_view default_value, std::vector<MissingKey>& missing,
                                    bool* overridden) const {
  std::string value;
  if (auto stored = ini.Read(section, key)) {
    value = std::move(*stored);
    if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  } else {
    // Noted even when an option overrides the key below, so that the default reaches the file and
    // never a script's value. MissingKey holds views only: the texts passed as section, key and
    // default must live until WriteDefaults has run.
    missing.push_back({section, key, default_value});
    value = default_value;
  }
  if (overridden != nullptr) *overridden = false;
  if (OptionNames != nullptr && OptionValues != nullptr) {
    // The lists are read in parallel, so the shorter one sets the end. The first matching name
    // wins, and its value is not cut to kMaxValueLength.
    for (std::size_t i = 0; i < OptionNames->size() && i < OptionValues->size(); ++i) {
      if (!EqualsIgnoringAsciiCase((*OptionNames)[i], key)) continue;
      if (overridden != nullptr) *overridden = true;
      return (*OptionValues)[i];
    }
  }
  return value;
}

// Goes through the entries in file order and carries the current section along in section and
// read. An entry with an empty key is a section heading and sets both; the entries after it are
// judged by them.
void TEinstellungen::CheckFile(IniFile& ini) {
  // Sections other than these may hold what scripts keep there (Do Write
  // IniStr): only a name that looks like a typo of one is worth a word.
  const std::vector<std::string_view> sections = {SectionName, kDisplay, kGroups};
  std::vector<std::string_view> all_keys(std::begin(kSettingsKeys), std::end(kSettingsKeys));
  all_keys.insert(all_keys.end(), std::begin(kDisplayKeys), std::end(kDisplayKeys));
  std::vector<std::string_view> seen;  // the known sections met so far
  bool read = false;                   // the section is the one Load reads
  std::string_view section;
  for (const IniFile::Entry& e : ini.Entries()) {
    const std::string where = IniFileName + ", Zeile " + std::to_string(e.line);
    if (e.key.empty()) {
      section = e.section;
      const auto known = std::find_if(sections.begin(), sections.end(),
                                      [&](std::string_view n) { return EqualsIgnoringAsciiCase(n, section); });
      if (known == sections.end()) {
        read = false;
        const std::string_view near = NearestName(section, sections);
        if (!near.empty()) {
          Warnings.push_back("Warnung: Abschnitt [" + std::string(section) + "] (" + where +
                             ") ist unbekannt, seine Einträge bleiben ohne Wirkung; meinten Sie [" + std::string(near) +
                             "]?");
        }
        continue;
      }
      // Only the first occurrence of a section counts. For a repeated one read becomes false, so
      // its keys get no warnings of their own beside the one for the heading.
      read = std::find(seen.begin(), seen.end(), *known) == seen.end();
      if (!read) {
        Warnings.push_back("Warnung: Abschnitt [" + std::string(section) + "] (" + where +
                           ") steht zum zweiten Mal in der Datei; gelesen wird nur der erste, seine Einträge hier "
                           "bleiben ohne Wirkung.");
      }
      seen.push_back(*known);
      continue;
    }
    const bool settings = EqualsIgnoringAsciiCase(section, SectionName);
    // Keys of [Groups] are passed over: the section is known here, but there is no list of its
    // keys to check against.
    if (!read || !(settings || EqualsIgnoringAsciiCase(section, kDisplay))) continue;
    if (settings ? Holds(kSettingsKeys, e.key) : Holds(kDisplayKeys, e.key)) continue;
    std::string text = "Warnung: " + std::string(e.key) + " (" + where + ", [" + std::string(section) +
                       "]) ist keine Einstellung dieses Abschnitts und bleibt ohne Wirkung";
    // A key that is right but stands in the wrong section is told apart from a typo:
    // ShowTaskBarEntry under the settings section is reported as belonging to [Display]. Otherwise
    // the nearest name is sought among the keys of both sections.
    if (settings ? Holds(kDisplayKeys, e.key) : Holds(kSettingsKeys, e.key)) {
      text += "; " + std::string(e.key) + " gehört nach [" + std::string(settings ? kDisplay : SectionName) + "].";
    } else if (const std::string_view near = NearestName(e.key, all_keys); !near.empty()) {
      text += "; meinten Sie " + std::string(near) + "?";
    } else {
      text += ".";
    }
    Warnings.push_back(text);
  }
}

// Does not use Flag, which reads everything but "1" as off and would turn a mistyped value into a
// real run. With TestOnly=false the result is true, and the warning names the script or the file,
// whichever gave the value.
bool TEinstellungen::ReadTestOnly(IniFile& ini, std::vector<MissingKey>& missing) {
  bool overridden = false;
  const std::string value = ReadKey(ini, SectionName, "TestOnly", "1", missing, &overridden);
  if (value == "0") return false;
  if (value != "1") {
    const std::string where = overridden ? "Set Option TestOnly im Skript" : IniFileName + ", [" + SectionName + "]";
    Warnings.push_back("Warnung: TestOnly=" + value + " (" + where +
                       ") ist weder 0 noch 1; die Simulation bleibt an. Nur TestOnly=0 schaltet sie ab.");
  }
  return true;
}

// An exception from a number leaves the options read before it changed and the later ones as they
// were; WriteDefaults is then not reached. The caller must have set IniFileName, and SectionName
// if it differs from its default.
void TEinstellungen::Load() {
  IniFile ini(IniFileName);
  Warnings.clear();
  std::vector<MissingKey> missing;
  const auto read = [&](std::string_view section, std::string_view key, std::string_view default_value) {
    return ReadKey(ini, section, key, default_value, missing);
  };
  const std::string_view s = SectionName;
  TestOnly = ReadTestOnly(ini, missing);
  TavrinExist = Flag(read(s, "TavrinExist", "0"));
  MailInfo = Flag(read(s, "MailInfo", "1"));
  CheckXPostingsOnlyOnce = Flag(read(s, "CheckXPostingsOnlyOnce", "1"));
  // Adds the key and its place to the message of StrToInt. The defaults all parse, so without an
  // override a failure means that the key is in the file and LineOf has a line to name.
  const auto read_number = [&](std::string_view key, std::string_view default_value) {
    bool overridden = false;
    const std::string value = ReadKey(ini, s, key, default_value, missing, &overridden);
    try {
      return StrToInt(value);
    } catch (const EConvertError& e) {
      const std::string where = overridden ? "Set Option im Skript"
                                           : IniFileName + ", Zeile " + std::to_string(ini.LineOf(s, key)) + ", [" +
                                                 SectionName + "]";
      throw EConvertError(std::string(e.what()) + " (" + std::string(key) + " in " + where + ")");
    }
  };
  NewGroupsTestMax = read_number("NewGroups_TestMax", "100");
  TestMaxPostings = read_number("TestMaxPostings", "0");
  // A negative value counts as 0 and so keeps no journals.
  KeepRuns = std::max<std::int32_t>(0, read_number("KeepRuns", "10"));
  // Lives until the defaults are written: the missing keys keep views of it.
  const std::string max_posting_size = std::to_string(kDefaultMaxPostingSize);
  MaxPostingSize = read_number("MaxPostingSize", max_posting_size);
  // Raising a negative value to 0, as for KeepRuns, would lift the limit altogether, because 0
  // means none here. The default takes its place instead.
  if (MaxPostingSize < 0) {
    Warnings.push_back("Warnung: MaxPostingSize=" + std::to_string(MaxPostingSize) + " (" + IniFileName + ", [" +
                       SectionName + "]) ist negativ; es gilt " + std::to_string(kDefaultMaxPostingSize) + ".");
    MaxPostingSize = kDefaultMaxPostingSize;
  }
  IgnoreGroupsText = read(s, "IgnoreGroups", "^local\\.,^internal\\.,\\.all$");
  // An empty value leaves the list as it was.
  if (!IgnoreGroupsText.empty()) IgnoreGroups = SplitGroupPatterns(IgnoreGroupsText);
  DontIgnoreGroupsText = read(s, "DontIgnoreGroups", "");
  if (!DontIgnoreGroupsText.empty()) DontIgnoreGroups = SplitGroupPatterns(DontIgnoreGroupsText);
  AddToMessageID = read(s, "AddToMessageID", "");
  ShowResultAlways = Flag(read(kDisplay, "ShowResultAlways", "0"));
  ShowResultIfAction = Flag(read(kDisplay, "ShowResultIfAction", "1"));
  ShowResultIfCounter = Flag(read(kDisplay, "ShowResultIfCounter", "1"));
  ShowOnlyCounterGreaterThanNull = Flag(read(kDisplay, "ShowOnlyCounterGreaterThanNull", "1"));
  ShowTaskBarEntry = Flag(read(kDisplay, "ShowTaskBarEntry", "1"));
  ShowFoundedPostingsWhenSimulate = Flag(read(kDisplay, "ShowFoundedPostingsWhenSimulate", "1"));
  WriteDefaults(ini, missing);
  // After the defaults are in, so that the lines named are those the file
  // now has. A script that sets options loads again for each posting: the
  // file was looked over when the run began.
  if (OptionNames == nullptr) CheckFile(ini);
}

void TEinstellungen::RememberMIDPrefix(std::string_view value) const {
  if (value.empty()) return;
  const std::filesystem::path folder = std::filesystem::path(WinIniFileName).parent_path();
  // A bare file name has no parent folder, and there is nothing to create.
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Asks ec and not the return value, because create_directories also returns false when the
    // folder is already there.
    if (ec) throw EFileError("Kann Ordner \"" + folder.string() + "\" nicht anlegen: " + ec.message());
  }
  IniFile win_ini(WinIniFileName);
  std::string list = win_ini.ReadString(kWinIniSection, kWinIniKey, "");
  CollapseCommas(list);
  // The tidied list is written only together with a new value. With "a,,b" stored, "c" writes
  // "a,b,c", while "b" is found and leaves the file untouched.
  if (ListHasEntry(list, value)) return;
  list = list.empty() ? std::string(value) : list + "," + std::string(value);
  win_ini.WriteString(kWinIniSection, kWinIniKey, list);
}

}  // namespace tavrin
