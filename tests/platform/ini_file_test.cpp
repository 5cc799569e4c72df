/*
 * Fixes the rules by which an INI file is looked up and edited in place, down to the single byte.
 * Two tables drive most of it: one pairs file contents with the value a lookup must give, the
 * other pairs a file before and after one write. The remaining tests cover what a table row cannot
 * express: changes made behind an open object, refused writes, permissions, links and writes of
 * several keys at once. They work on real files in a temporary folder.
 */
#include "platform/ini_file.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::TempDir;

// One lookup in a file with the given contents. An expected nullopt means the key is not found,
// which differs from "", a key that exists with an empty value.
struct ReadCase {
  const char* name;
  std::string contents;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

TEST(IniFileReadTest, Table) {
  const std::string long_value(5000, 'x');
  // The length is given because the text holds a NUL; without it the string would end after "a".
  const std::string binary = std::string("a\0b\xff\x01", 5);
  // Lookup stops at the first section of a matching name, even if the key stands only in a later
  // duplicate. Blanks are trimmed before quotes are removed, and just one matching pair goes: k="
  // v " gives " v " with its blanks, and k=""v"" still gives "v" in quotes. A header lacking its
  // "]" counts as an ordinary line, so the section before it goes on.
  const ReadCase cases[] = {
      {"plain", "[S]\r\nk=v\r\n", "S", "k", "v"},
      {"names ignore A-Z case", "[Settings]\r\nTestOnly=0\r\n", "settings", "TESTONLY", "0"},
      {"blanks around names and value", "  [ S ]  \r\n\t k \t=  v w \t\r\n", "S", "k", "v w"},
      {"first = splits", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
      {"double quotes removed", "[S]\r\nk=\" v \"\r\n", "S", "k", " v "},
      {"single quotes removed", "[S]\r\nk='v'\r\n", "S", "k", "v"},
      {"only one pair removed", "[S]\r\nk=\"\"v\"\"\r\n", "S", "k", "\"v\""},
      {"unmatched quotes kept", "[S]\r\nk=\"v'\r\n", "S", "k", "\"v'"},
      {"lone quote kept", "[S]\r\nk=\"\r\n", "S", "k", "\""},
      {"empty value exists", "[S]\r\nk=\r\n", "S", "k", ""},
      {"missing key", "[S]\r\nk=v\r\n", "S", "j", std::nullopt},
      {"missing section", "[S]\r\nk=v\r\n", "T", "k", std::nullopt},
      {"key outside any section", "k=v\r\n[S]\r\n", "S", "k", std::nullopt},
      {"key of the next section not seen", "[S]\r\n[T]\r\nk=v\r\n", "S", "k", std::nullopt},
      {"first key wins", "[S]\r\nk=1\r\nK=2\r\n", "S", "k", "1"},
      {"first section wins", "[S]\r\nk=1\r\n[s]\r\nk=2\r\n", "S", "k", "1"},
      {"later duplicate section not consulted", "[S]\r\na=1\r\n[S]\r\nk=2\r\n", "S", "k", std::nullopt},
      {"LF line ends", "[S]\nk=v\nj=w\n", "S", "j", "w"},
      {"CR line ends", "[S]\rk=v\rj=w\r", "S", "j", "w"},
      {"no final line break", "[S]\r\nk=v", "S", "k", "v"},
      {"header without ] is no section", "[S\r\nk=v\r\n", "S", "k", std::nullopt},
      {"header without ] does not end a section", "[S]\r\n[T\r\nk=v\r\n", "S", "k", "v"},
      {"comment line is no key", "[S]\r\n;k=v\r\n", "S", ";k", std::nullopt},
      {"line without = is no key", "[S]\r\nk\r\nk=v\r\n", "S", "k", "v"},
      {"long line", "[S]\r\nk=" + long_value + "\r\n", "S", "k", long_value},
      {"binary bytes kept", "[S]\r\nk=" + binary + "\r\n", "S", "k", binary},
      {"empty file", "", "S", "k", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("t.ini", c.contents);
    IniFile ini(dir.File("t.ini"));
    EXPECT_EQ(ini.Read(c.section, c.key), c.expected);
  }
}

TEST(IniFileReadTest, MissingFileReadsAsEmpty) {
  TempDir dir;
  IniFile ini(dir.File("none.ini"));
  EXPECT_EQ(ini.Read("S", "k"), std::nullopt);
  EXPECT_EQ(ini.ReadString("S", "k", "dflt"), "dflt");
}

// The same object reads before and after the outside write, so contents kept from the first read
// would show up as "1".
TEST(IniFileReadTest, SeesChangesMadeByOthers) {
  TempDir dir;
  dir.Write("t.ini", "[S]\r\nk=1\r\n");
  IniFile ini(dir.File("t.ini"));
  EXPECT_EQ(ini.Read("S", "k"), "1");
  dir.Write("t.ini", "[S]\r\nk=22\r\n");  // another size: seen even within one clock tick
  EXPECT_EQ(ini.Read("S", "k"), "22");
}

// One write and the whole file expected after it. An empty before means that no file exists yet.
struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

TEST(IniFileWriteTest, Table) {
  const std::string binary = std::string("x=\0\xff\x01", 5);
  // A replacement touches only the value between its blanks: "Key = old " becomes "Key = v ", with
  // spelling, spacing and line break kept. A new key goes after the section's last line that isn't
  // blank. Added lines take the file's own kind of break, so "[S]\na=1" gains the missing LF, an
  // empty line, then "[T]" and "k=v" with LF; a file without a break to copy gets CR LF.
  const WriteCase cases[] = {
      {"new file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"replace in place", "[S]\r\na=1\r\nk=old\r\nb=2\r\n", "S", "k", "new", "[S]\r\na=1\r\nk=new\r\nb=2\r\n"},
      {"replace keeps the key's spelling, the spacing and the line break",
       "[S]\nKey = old \nz=1\n", "s", "KEY", "v", "[S]\nKey = v \nz=1\n"},
      {"replace keeps the indentation", "[S]\r\n  \tk\t=  old\r\n", "S", "k", "new", "[S]\r\n  \tk\t=  new\r\n"},
      {"replace takes the quotes with the old value", "[S]\r\nk = 'old'\r\n", "S", "k", "v", "[S]\r\nk = v\r\n"},
      {"replace an empty value after blanks", "[S]\r\nk =  \r\n", "S", "k", "v", "[S]\r\nk =  v\r\n"},
      {"replace the last line without break", "[S]\r\nk=old", "S", "k", "v", "[S]\r\nk=v"},
      {"add to section before blank lines", "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n", "S", "k", "v",
       "[S]\r\na=1\r\nk=v\r\n\r\n[T]\r\nb=2\r\n"},
      {"add to section that ends the file without break", "[S]\r\na=1", "S", "k", "v", "[S]\r\na=1\r\nk=v\r\n"},
      {"add to empty section", "[S]\r\n[T]\r\n", "S", "k", "v", "[S]\r\nk=v\r\n[T]\r\n"},
      {"new section at the end", "[S]\r\na=1\r\n", "T", "k", "v", "[S]\r\na=1\r\n\r\n[T]\r\nk=v\r\n"},
      {"new section after missing final break", "[S]\r\na=1", "T", "k", "v", "[S]\r\na=1\r\n\r\n[T]\r\nk=v\r\n"},
      {"first of duplicate sections", "[S]\r\na=1\r\n[S]\r\nk=2\r\n", "S", "k", "3",
       "[S]\r\na=1\r\nk=3\r\n[S]\r\nk=2\r\n"},
      {"first of duplicate keys", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", "3", "[S]\r\nk=3\r\nk=2\r\n"},
      {"other bytes untouched", "; c\xe4\r\n[S]\r\n" + binary + "\r\njunk\rk=1\n[x\r\n", "S", "k", "2",
       "; c\xe4\r\n[S]\r\n" + binary + "\r\njunk\rk=2\n[x\r\n"},
      {"empty value", "[S]\r\nk=1\r\n", "S", "k", "", "[S]\r\nk=\r\n"},
      {"a file with LF gets LF lines", "[S]\na=1\n", "S", "k", "v", "[S]\na=1\nk=v\n"},
      {"and an LF section", "[S]\na=1", "T", "k", "v", "[S]\na=1\n\n[T]\nk=v\n"},
      {"a file with CR gets CR lines", "[S]\ra=1\r", "S", "k", "v", "[S]\ra=1\rk=v\r"},
      {"a file of one line without a break gets CR LF", "[S]", "S", "k", "v", "[S]\r\nk=v\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (!c.before.empty()) dir.Write("t.ini", c.before);
    IniFile ini(dir.File("t.ini"));
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(dir.Read("t.ini"), c.after);
    // The object that wrote must see its own change, and an empty value must read back as "", not
    // as a missing key.
    EXPECT_EQ(ini.Read(c.section, c.key), std::string(c.value));
  }
}

// Renaming a new file into place needs write permission on the folder alone, so the file's own
// mode has to be respected separately. The error must name the file.
TEST(IniFileWriteTest, ReadOnlyFileIsRefusedAndUnchanged) {
  TempDir dir;
  const std::string before = "[S]\r\nk=1\r\n";
  dir.Write("t.ini", before);
  ASSERT_EQ(::chmod(dir.File("t.ini").c_str(), 0444), 0);
  IniFile ini(dir.File("t.ini"));
  try {
    ini.WriteString("S", "k", "2");
    FAIL() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_NE(std::string(e.what()).find(dir.File("t.ini")), std::string::npos) << e.what();
  }
  EXPECT_EQ(dir.Read("t.ini"), before);
  EXPECT_EQ(ini.Read("S", "k"), "1");
}

// Writing creates a missing file, as the table shows, but not the folders above it.
TEST(IniFileWriteTest, MissingFolderIsAnError) {
  TempDir dir;
  IniFile ini(dir.File("no/such/t.ini"));
  EXPECT_THROW(ini.WriteString("S", "k", "v"), EIniFileException);
}

TEST(IniFileWriteTest, LineBreaksInNamesOrValuesAreRefused) {
  TempDir dir;
  dir.Write("t.ini", "[S]\r\nk=1\r\n");
  IniFile ini(dir.File("t.ini"));
  // Written as it stands, this value would end its line and add a section [T] with a key x.
  EXPECT_THROW(ini.WriteString("S", "k", "2\r\n[T]\r\nx=1"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S\n", "k", "2"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", "k\rx", "2"), EIniFileException);
  // The first "=" splits a line, so "a=b=2" would read back as key a with the value "b=2".
  EXPECT_THROW(ini.WriteString("S", "a=b", "2"), EIniFileException);
  EXPECT_EQ(dir.Read("t.ini"), "[S]\r\nk=1\r\n");
}

TEST(IniFileWriteTest, KeepsPermissionsFollowsLinksLeavesNoTemporaryFiles) {
  TempDir dir;
  dir.Write("real.ini", "[S]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(dir.File("real.ini").c_str(), 0640), 0);
  // The target is relative, so it has to be resolved against the link's folder, not the working
  // directory.
  ASSERT_EQ(::symlink("real.ini", dir.File("link.ini").c_str()), 0);
  IniFile ini(dir.File("link.ini"));
  ini.WriteString("S", "k", "2");
  EXPECT_EQ(dir.Read("real.ini"), "[S]\r\nk=2\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("real.ini").c_str(), &st), 0);
  // A file newly created for the write would have a mode of its own; the old 0640 must be carried
  // over.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  // The two entries are real.ini and link.ini; a forgotten temporary file would make a third.
  EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// Several keys in one write: existing ones in place, new ones together at
// the end of the section, a missing section appended; the rest untouched.
TEST(IniFileTest, WriteStringsSetsManyKeysInOneWrite) {
  testing::TempDir dir;
  // The "; alt" after the 1 is no comment but part of the value, so it disappears when de.a is
  // set.
  dir.Write("t.ini", "[Groups]\r\n  de.a = 1 ; alt\r\nde.b=2\r\n\r\n[Other]\r\nx=1\r\n");
  IniFile ini(dir.File("t.ini"));
  // Names match without regard to case, so DE.A changes de.a and leaves its spelling and
  // indentation. The keys not found, de.c and de.d, are added in the order given here.
  ini.WriteStrings("groups", {{"de.b", "20"}, {"de.c", "3"}, {"DE.A", "10"}, {"de.d", "4"}});
  ini.WriteStrings("New", {{"k", "v"}});
  EXPECT_EQ(dir.Read("t.ini"),
            "[Groups]\r\n  de.a = 10\r\nde.b=20\r\nde.c=3\r\nde.d=4\r\n\r\n[Other]\r\nx=1\r\n\r\n[New]\r\nk=v\r\n");
  // One bad name refuses the whole batch: "ok" comes first and is valid, yet must not reach the
  // file.
  EXPECT_THROW(ini.WriteStrings("Groups", {{"ok", "1"}, {"a=b", "2"}}), EIniFileException);
  EXPECT_EQ(ini.Read("Groups", "ok"), std::nullopt);
}

}  // namespace
}  // namespace tavrin
