/*
 * Checks how TEinstellungen reads its ini file, fills in what is missing there and reports what it
 * cannot use. Loading is also a write: a key that is absent is added with its default, so many
 * tests compare the file after Load as well as the fields. A test typically writes a small
 * tavrin.ini, calls Load, and then looks at fields, file text, warnings or the exception thrown.
 * Tables of rows often reuse one settings object, so they also show that a load replaces what the
 * load before it left. The last test leaves Load aside and follows a list of prefixes kept in a
 * second ini file.
 */
#include "settings/einstellungen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/error.h"
#include "platform/ini_file.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::TempDir;

// GoogleTest builds a new fixture for each test, so no file, field or option list passes from one
// TEST_F to the next. Within a test, the rows of a table do share settings_ and the folder.
class SettingsTest : public ::testing::Test {
 protected:
  // Both paths must be set before the first Load or RememberMIDPrefix. They point into the
  // temporary folder, so no test touches a real configuration.
  void SetUp() override {
    settings_.IniFileName = dir_.File("tavrin.ini");
    settings_.WinIniFileName = dir_.File("config/tavrin/win.ini");
  }
  TempDir dir_;
  TEinstellungen settings_;
};

// The whole text is compared, so the order of keys, the CR LF endings and the blank line between
// the sections are fixed too. A new setting or a changed default has to be entered here.
TEST_F(SettingsTest, AnEmptyFileGetsEveryDefaultInTwoSections) {
  dir_.Write("tavrin.ini", "");
  settings_.Load();
  EXPECT_EQ(dir_.Read("tavrin.ini"),
            "[Settings]\r\n"
            "TestOnly=1\r\n"
            "TavrinExist=0\r\n"
            "MailInfo=1\r\n"
            "CheckXPostingsOnlyOnce=1\r\n"
            "NewGroups_TestMax=100\r\n"
            "TestMaxPostings=0\r\n"
            "KeepRuns=10\r\n"
            "MaxPostingSize=16777216\r\n"
            "IgnoreGroups=^local\\.,^internal\\.,\\.all$\r\n"
            "DontIgnoreGroups=\r\n"
            "AddToMessageID=\r\n"
            "\r\n"
            "[Display]\r\n"
            "ShowResultAlways=0\r\n"
            "ShowResultIfAction=1\r\n"
            "ShowResultIfCounter=1\r\n"
            "ShowOnlyCounterGreaterThanNull=1\r\n"
            "ShowTaskBarEntry=1\r\n"
            "ShowFoundedPostingsWhenSimulate=1\r\n");
  EXPECT_TRUE(settings_.TestOnly);
  EXPECT_FALSE(settings_.TavrinExist);
  EXPECT_TRUE(settings_.MailInfo);
  EXPECT_TRUE(settings_.CheckXPostingsOnlyOnce);
  EXPECT_EQ(settings_.NewGroupsTestMax, 100);
  EXPECT_EQ(settings_.TestMaxPostings, 0);
  EXPECT_EQ(settings_.MaxPostingSize, 16 << 20);
  // The default text is split at its two commas into three patterns. The doubled backslashes are
  // C++ escapes; the file holds one before each dot.
  EXPECT_EQ(settings_.IgnoreGroups, (std::vector<std::string>{"^local\\.", "^internal\\.", "\\.all$"}));
  EXPECT_TRUE(settings_.DontIgnoreGroups.empty());
  EXPECT_FALSE(settings_.ShowResultAlways);
  EXPECT_TRUE(settings_.ShowFoundedPostingsWhenSimulate);
  // A second load writes nothing more.
  const std::string after_first = dir_.Read("tavrin.ini");
  settings_.Load();
  EXPECT_EQ(dir_.Read("tavrin.ini"), after_first);
}

// The text itself is compared with "1", not its numeric value, which is why "01" is false. The row
// with an empty value is false although the default is 1: a key that is present but empty does not
// fall back to its default.
TEST_F(SettingsTest, FlagIsTrueOnlyForOne) {
  const struct {
    const char* text;
    bool value;
  } rows[] = {{"1", true}, {"0", false}, {"yes", false}, {"true", false}, {"2", false}, {"", false}, {"01", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    dir_.Write("tavrin.ini", std::string("[Display]\r\nShowTaskBarEntry=") + r.text + "\r\n");
    settings_.Load();
    EXPECT_EQ(settings_.ShowTaskBarEntry, r.value);
  }
}

TEST_F(SettingsTest, GroupPatternLists) {
  const struct {
    const char* value;
    std::vector<std::string> patterns;
  } rows[] = {
      {"a,b", {"a", "b"}},
      {",a", {"", "a"}},           // an empty pattern, which matches every group
      {"a,", {"a"}},               // a trailing comma adds nothing
      {"a,,b", {"a", "", "b"}},
      {"a , b", {"a ", " b"}},     // nothing is trimmed
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    dir_.Write("tavrin.ini", std::string("[Settings]\r\nIgnoreGroups=") + r.value + "\r\nDontIgnoreGroups=" +
                                 r.value + "\r\n");
    settings_.Load();
    // The list is rebuilt by each of these loads, not extended: after the row "a,b", the row ",a"
    // must give just "" and "a".
    EXPECT_EQ(settings_.IgnoreGroups, r.patterns);
    EXPECT_EQ(settings_.DontIgnoreGroups, r.patterns);
    EXPECT_EQ(settings_.IgnoreGroupsText, r.value);
  }
}

TEST_F(SettingsTest, EmptyIgnoreGroupsKeepsTheListAndTheKey) {
  dir_.Write("tavrin.ini", "[Settings]\r\nIgnoreGroups=\r\n");
  settings_.Load();
  EXPECT_TRUE(settings_.IgnoreGroups.empty());
  EXPECT_NE(dir_.Read("tavrin.ini").find("IgnoreGroups=\r\n"), std::string::npos);
  // "^local" starts the default list, so its absence shows that an existing empty key is not
  // filled with the default.
  EXPECT_EQ(dir_.Read("tavrin.ini").find("^local"), std::string::npos);
  // An empty value leaves a list from an earlier load as it was.
  settings_.IgnoreGroups = {"x"};
  settings_.Load();
  EXPECT_EQ(settings_.IgnoreGroups, std::vector<std::string>{"x"});
}

// Accepted are an optional single sign and decimal digits within 32 bits: 2147483647 passes and
// 2147483648 fails. Negative numbers are allowed. Unlike a flag or a pattern list, an empty number
// is an error.
TEST_F(SettingsTest, WindowLimitsMustBeWholeNumbers) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } rows[] = {
      {"250", 250},       {"-3", -3},          {"+7", 7},
      {"2147483647", 2147483647},              {"abc", std::nullopt},
      {"12x", std::nullopt}, {"1.5", std::nullopt}, {"2147483648", std::nullopt},
      {"", std::nullopt}, {"+-1", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    dir_.Write("tavrin.ini", std::string("[Settings]\r\nNewGroups_TestMax=") + r.text + "\r\n");
    if (r.value) {
      settings_.Load();
      EXPECT_EQ(settings_.NewGroupsTestMax, *r.value);
    } else {
      // The exception is caught by hand because its text is checked as well. FAIL returns from the
      // test, so the rows after a missing error do not run.
      try {
        settings_.Load();
        FAIL() << "no error";
      } catch (const EConvertError& e) {
        // The file, line, section and key that hold the value are named.
        EXPECT_EQ(std::string(e.what()), std::string("'") + r.text + "' ist kein g\xfcltiger Integerwert (NewGroups_TestMax in " +
                                             dir_.File("tavrin.ini") + ", Zeile 2, [Settings])");
      }
    }
  }
}

// What the file holds that no setting reads gets a warning with the file
// and the line (of the file as completed), and the setting meant where one
// is near; sections a script may keep its own data in get none.
TEST_F(SettingsTest, KeysAndSectionsNoSettingReadsAreNamed) {
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> warnings;  // each after "Warnung: "
  } rows[] = {
      {"a typo of a key", "[Settings]\r\nTestOnyl=0\r\n",
       {"TestOnyl (FILE, Zeile 2, [Settings]) ist keine Einstellung dieses Abschnitts und bleibt ohne Wirkung; "
        "meinten Sie TestOnly?"}},
      {"a typo in another case", "[Display]\r\nshowresultalway=1\r\n",
       {"showresultalway (FILE, Zeile 2, [Display]) ist keine Einstellung dieses Abschnitts und bleibt ohne Wirkung; "
        "meinten Sie ShowResultAlways?"}},
      {"a key in the other section", "[Settings]\r\nShowResultAlways=1\r\n",
       {"ShowResultAlways (FILE, Zeile 2, [Settings]) ist keine Einstellung dieses Abschnitts und bleibt ohne Wirkung; "
        "ShowResultAlways gehört nach [Display]."}},
      {"nothing near", "[Settings]\r\nFrobnicate=1\r\n",
       {"Frobnicate (FILE, Zeile 2, [Settings]) ist keine Einstellung dieses Abschnitts und bleibt ohne Wirkung."}},
      {"a typo of a section", "[Setings]\r\nTestOnly=0\r\n",
       {"Abschnitt [Setings] (FILE, Zeile 1) ist unbekannt, seine Einträge bleiben ohne Wirkung; meinten Sie "
        "[Settings]?"}},
      {"a section given twice", "[Settings]\r\nTestOnly=1\r\n[settings]\r\nTestOnly=0\r\n",
       {"Abschnitt [settings] (FILE, Zeile 13) steht zum zweiten Mal in der Datei; gelesen wird nur der erste, "
        "seine Einträge hier bleiben ohne Wirkung."}},
      {"a script's own section and the positions", "[Meine Daten]\r\nZaehler=3\r\n[Groups]\r\nde.test=4\r\n", {}},
      {"every key right", "[Settings]\r\ntestonly=1\r\nIgnoreGroups=x\r\n", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    dir_.Write("tavrin.ini", r.file);
    settings_.Load();
    std::vector<std::string> expected;
    // Taken by value, as the placeholder is replaced in the copy. Each expected text must contain
    // FILE, otherwise replace throws.
    for (std::string w : r.warnings) {
      w.replace(w.find("FILE"), 4, dir_.File("tavrin.ini"));
      expected.push_back("Warnung: " + w);
    }
    // An exact match, so warnings from an earlier row must be gone; the last two rows expect none
    // at all.
    EXPECT_EQ(settings_.Warnings, expected);
  }
}

TEST_F(SettingsTest, LongValuesAreCutAt1023Characters) {
  dir_.Write("tavrin.ini", "[Settings]\r\nAddToMessageID=" + std::string(2000, 'p') + "\r\n");
  settings_.Load();
  EXPECT_EQ(settings_.AddToMessageID, std::string(1023, 'p'));
}

// Option names match keys without regard to case. The override reaches the fields but not the
// file, so the load after the pointers are cleared gives 1 for both flags again.
TEST_F(SettingsTest, ScriptOptionsOverrideForOneLoadOnly) {
  dir_.Write("tavrin.ini", "");
  settings_.Load();
  const std::string file = dir_.Read("tavrin.ini");
  const std::vector<std::string> names = {"testonly", "showtaskbarentry"};
  const std::vector<std::string> values = {"0", "0"};
  settings_.OptionNames = &names;
  settings_.OptionValues = &values;
  settings_.Load();
  settings_.OptionNames = nullptr;
  settings_.OptionValues = nullptr;
  EXPECT_FALSE(settings_.TestOnly);
  EXPECT_FALSE(settings_.ShowTaskBarEntry);
  EXPECT_EQ(dir_.Read("tavrin.ini"), file);
  settings_.Load();
  EXPECT_TRUE(settings_.TestOnly);
  EXPECT_TRUE(settings_.ShowTaskBarEntry);
}

// Field and file part ways here: the field takes the override 0, while the missing key is written
// with its default 1.
TEST_F(SettingsTest, OptionOverrideStillWritesAMissingDefault) {
  dir_.Write("tavrin.ini", "");
  const std::vector<std::string> names = {"TestOnly"};
  const std::vector<std::string> values = {"0"};
  settings_.OptionNames = &names;
  settings_.OptionValues = &values;
  settings_.Load();
  EXPECT_FALSE(settings_.TestOnly);
  EXPECT_NE(dir_.Read("tavrin.ini").find("TestOnly=1\r\n"), std::string::npos);
}

// Overrides pass through the same number check as values from the file.
TEST_F(SettingsTest, NonNumericOptionOverrideIsAConversionError) {
  dir_.Write("tavrin.ini", "");
  const std::vector<std::string> names = {"testmaxpostings"};
  const std::vector<std::string> values = {"viele"};
  settings_.OptionNames = &names;
  settings_.OptionValues = &values;
  EXPECT_THROW(settings_.Load(), EConvertError);
}

// Mode 0444 leaves the file readable, but the missing keys cannot be added. Load then throws
// instead of going on with defaults in memory, and the file keeps its text.
TEST_F(SettingsTest, ReadOnlyFileWithMissingKeysFailsToLoad) {
  dir_.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\n");
  ASSERT_EQ(::chmod(dir_.File("tavrin.ini").c_str(), 0444), 0);
  EXPECT_THROW(settings_.Load(), EIniFileException);
  EXPECT_EQ(dir_.Read("tavrin.ini"), "[Settings]\r\nTestOnly=0\r\n");
}

// The value 0 differs from the default 1, so a false flag proves that [Other] was read. No
// [Settings] section may be created beside it.
TEST_F(SettingsTest, SectionNameMovesTheKeysOfSettings) {
  dir_.Write("tavrin.ini", "[Other]\r\nTestOnly=0\r\n");
  settings_.SectionName = "Other";
  settings_.Load();
  EXPECT_FALSE(settings_.TestOnly);
  EXPECT_EQ(dir_.Read("tavrin.ini").find("[Settings]"), std::string::npos);
}

TEST_F(SettingsTest, RememberMIDPrefix) {
  const struct {
    const char* name;
    std::optional<std::string> stored;
    std::vector<const char*> values;
    // nullopt means the key does not exist, which differs from an empty list: remembering "" must
    // not create it.
    std::optional<std::string> expected;
  } rows[] = {
      {"first value creates the list", std::nullopt, {"abc"}, "abc"},
      {"second value is appended", std::nullopt, {"abc", "ab"}, "abc,ab"},
      {"a known value changes nothing", std::nullopt, {"abc", "ab", "abc"}, "abc,ab"},
      {"comparison is case-sensitive", "abc", {"ABC"}, "abc,ABC"},
      {"stray commas tidied", ",,x,,y,", {"z"}, "x,y,z"},
      {"empty value does nothing", std::nullopt, {""}, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A folder and settings object per row, hiding those of the fixture, so that no list carries
    // over to the next row.
    TempDir dir;
    TEinstellungen settings;
    settings.WinIniFileName = dir.File("cfg/tavrin/win.ini");
    if (r.stored) {
      settings.RememberMIDPrefix("seed");  // creates the folder
      // Replaces the "seed" entry with the row's starting list. Writing it directly allows text
      // such as ",,x,,y,", whose empty parts are dropped once "z" is added, giving "x,y,z".
      IniFile(settings.WinIniFileName).WriteString("Meps Tools", "AddToMessageID", *r.stored);
    }
    // Entries are compared whole, so "ab" is added although "abc" already contains it.
    for (const char* v : r.values) settings.RememberMIDPrefix(v);
    IniFile win_ini(settings.WinIniFileName);
    EXPECT_EQ(win_ini.Read("Meps Tools", "AddToMessageID"), r.expected);
  }
}

}  // namespace
}  // namespace tavrin
