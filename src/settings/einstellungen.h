// TEinstellungen: every option of a run, read from the program's INI file.
//
// Load() reads the keys of sections "Settings" and "Display" in a
// fixed order and writes every missing key back with its default, so after
// the first run the file lists all options. Nothing is written when a value
// cannot be read: a run that cannot start leaves the file as it was.
//
// TestOnly fails safe: only "0" turns simulation off. Other flags are on
// only when exactly "1"; for TestOnly a value that is neither keeps the
// simulation and leaves a warning in Warnings (a typo must never make a dry
// run real). A script can override options for
// the current posting: while OptionNames/OptionValues point at its lists, a
// key whose lower-case name is in OptionNames takes the parallel value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/posting_text.h"

namespace tavrin {

class IniFile;

// One line of the run's counter list: a counter, a " - " sub-counter, an
// empty separator or a mail line, with its count.
struct TCounterLine {
  std::string Text;
  std::int32_t Count = 0;
};
using TCounterList = std::vector<TCounterLine>;

class TEinstellungen {
 public:
  // Values are read up to this many characters.
  static constexpr std::size_t kMaxValueLength = 1023;

  TEinstellungen() = default;
  TEinstellungen(const TEinstellungen&) = delete;
  TEinstellungen& operator=(const TEinstellungen&) = delete;

  // Reads all keys from IniFileName. Throws EConvertError
  // ("'x' ist kein gültiger Integerwert (KEY in FILE, Zeile N, [SECTION])")
  // for a limit that is not a whole number, and EIniFileException when the
  // file cannot be read or a default cannot be written. Warnings are set
  // afresh.
  void Load();

  // Adds a used AddToMessageID value to the list in win.ini (section
  // "Meps Tools", key "AddToMessageID"), tidying stray commas; an empty
  // value does nothing. Creates win.ini's folder when needed.
  void RememberMIDPrefix(std::string_view value) const;

  bool TestOnly = true;
  bool TavrinExist = false;
  bool MailInfo = true;
  bool CheckXPostingsOnlyOnce = true;
  std::string IgnoreGroupsText;
  std::string DontIgnoreGroupsText;
  std::string AddToMessageID;
  std::vector<std::string> IgnoreGroups;
  std::vector<std::string> DontIgnoreGroups;
  TCounterList Counters;
  std::int32_t NewGroupsTestMax = 100;
  std::int32_t TestMaxPostings = 0;
  // The journals of this many real runs are kept for --undo (0: none).
  std::int32_t KeepRuns = 10;
  // Bytes above which a posting is not handed to the script (0: no limit):
  // what a posting costs in memory grows with it, and a hostile one must not
  // exhaust the machine.
  std::int32_t MaxPostingSize = kDefaultMaxPostingSize;
  bool ShowResultAlways = false;
  bool ShowResultIfAction = true;
  bool ShowResultIfCounter = true;
  bool ShowOnlyCounterGreaterThanNull = true;
  bool ShowTaskBarEntry = true;
  bool ShowFoundedPostingsWhenSimulate = true;
  // Not owned; set by the script engine only around a Load with overrides.
  const std::vector<std::string>* OptionNames = nullptr;
  const std::vector<std::string>* OptionValues = nullptr;
  std::string IniFileName;
  std::string SectionName = "Settings";
  // Where win.ini lives (the per-user config folder).
  std::string WinIniFileName;
  // What the last Load found doubtful, one message each (German, for the user).
  std::vector<std::string> Warnings;

  // A key the file lacks, with the default to write for it.
  struct MissingKey {
    std::string_view section, key, value;
  };

 private:
  // The value of the key (an option's override when one is set); a
  // missing key is noted in missing and read as its default.
  std::string ReadKey(IniFile& ini, std::string_view section, std::string_view key,
                      std::string_view default_value, std::vector<MissingKey>& missing,
                      bool* overridden = nullptr) const;
  bool ReadTestOnly(IniFile& ini, std::vector<MissingKey>& missing);
  // Warns of what the file holds that Load does not read: an unknown key
  // in a section it reads (with the key meant, where one is near), a
  // section whose name looks like a typo of one, a section given twice.
  void CheckFile(IniFile& ini);
};

// The group pattern list of a raw IgnoreGroups value: the pieces between the
// commas, untrimmed; a trailing empty piece is dropped.
std::vector<std::string> SplitGroupPatterns(std::string_view value);

// A whole decimal number with optional sign in the 32-bit range; otherwise
// EConvertError "'text' ist kein gültiger Integerwert".
std::int32_t StrToInt(std::string_view text);

}  // namespace tavrin
