#include "settings/einstellungen.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/ini_file.h"

namespace tavrin {
namespace {

constexpr std::string_view kDisplay = "Display";
constexpr std::string_view kWinIniSection = "Meps Tools";
constexpr std::string_view kWinIniKey = "AddToMessageID";

bool Flag(const std::string& value) { return value == "1"; }

void CollapseCommas(std::string& list) {
  for (std::size_t at = list.find(",,"); at != std::string::npos; at = list.find(",,")) list.erase(at, 1);
  if (!list.empty() && list.front() == ',') {
    list.erase(0, 1);
    if (!list.empty() && list.back() == ',') list.pop_back();
  }
}

bool ListHasEntry(std::string_view list, std::string_view value) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    if (list.substr(start, comma - start) == value) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

}  // namespace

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
                                    std::string_view default_value) const {
  std::string value;
  if (auto stored = ini.Read(section, key)) {
    value = std::move(*stored);
    if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  } else {
    ini.WriteString(section, key, default_value);
    value = default_value;
  }
  if (OptionNames != nullptr && OptionValues != nullptr) {
    for (std::size_t i = 0; i < OptionNames->size() && i < OptionValues->size(); ++i) {
      if (EqualsIgnoringAsciiCase((*OptionNames)[i], key)) return (*OptionValues)[i];
    }
  }
  return value;
}

void TEinstellungen::Load() {
  IniFile ini(IniFileName);
  const std::string_view s = SectionName;
  TestOnly = Flag(ReadKey(ini, s, "TestOnly", "1"));
  TavrinExist = Flag(ReadKey(ini, s, "TavrinExist", "0"));
  MailInfo = Flag(ReadKey(ini, s, "MailInfo", "1"));
  CheckXPostingsOnlyOnce = Flag(ReadKey(ini, s, "CheckXPostingsOnlyOnce", "1"));
  NewGroupsTestMax = StrToInt(ReadKey(ini, s, "NewGroups_TestMax", "100"));
  TestMaxPostings = StrToInt(ReadKey(ini, s, "TestMaxPostings", "0"));
  IgnoreGroupsText = ReadKey(ini, s, "IgnoreGroups", "^local\\.,^internal\\.,\\.all$");
  // An empty value leaves the list as it was.
  if (!IgnoreGroupsText.empty()) IgnoreGroups = SplitGroupPatterns(IgnoreGroupsText);
  DontIgnoreGroupsText = ReadKey(ini, s, "DontIgnoreGroups", "");
  if (!DontIgnoreGroupsText.empty()) DontIgnoreGroups = SplitGroupPatterns(DontIgnoreGroupsText);
  AddToMessageID = ReadKey(ini, s, "AddToMessageID", "");
  ShowResultAlways = Flag(ReadKey(ini, kDisplay, "ShowResultAlways", "0"));
  ShowResultIfAction = Flag(ReadKey(ini, kDisplay, "ShowResultIfAction", "1"));
  ShowResultIfCounter = Flag(ReadKey(ini, kDisplay, "ShowResultIfCounter", "1"));
  ShowOnlyCounterGreaterThanNull = Flag(ReadKey(ini, kDisplay, "ShowOnlyCounterGreaterThanNull", "1"));
  ShowTaskBarEntry = Flag(ReadKey(ini, kDisplay, "ShowTaskBarEntry", "1"));
  ShowFoundedPostingsWhenSimulate = Flag(ReadKey(ini, kDisplay, "ShowFoundedPostingsWhenSimulate", "1"));
}

void TEinstellungen::RememberMIDPrefix(std::string_view value) const {
  if (value.empty()) return;
  const std::filesystem::path folder = std::filesystem::path(WinIniFileName).parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw EFileError("Kann Ordner \"" + folder.string() + "\" nicht anlegen: " + ec.message());
  }
  IniFile win_ini(WinIniFileName);
  std::string list = win_ini.ReadString(kWinIniSection, kWinIniKey, "");
  CollapseCommas(list);
  if (ListHasEntry(list, value)) return;
  list = list.empty() ? std::string(value) : list + "," + std::string(value);
  win_ini.WriteString(kWinIniSection, kWinIniKey, list);
}

}  // namespace tavrin
