// The loaded script: line kinds, Sub and label look-up, includes' line
// numbers, and the file cache.
#include "engine/script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

#include "engine/script_files.h"
#include "platform/error.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

// The lines of an include file in place of line i, as the loader's walk
// puts them there.
void IncludeAt(TSkript& s, int i, const std::string& file, const std::vector<std::string>& lines) {
  TSkript::IncludeWalk walk(s);
  while (walk.Position() < i) walk.Advance();
  walk.Include(file, lines);
}

TEST(ClassifyLineTest, Table) {
  // A keyword counts only as a whole word: "Subtract" and "Looping: x" are statements, though
  // "Sub1" with its digit is still a Sub. A For with a statement after "do" is lkForDo and needs
  // no Next, while a bare "do" at the end leaves it an ordinary lkFor. If and EndIf have no kind
  // of their own here.
  const std::pair<const char*, LineKind> rows[] = {
      {"", lkComment},           {"   \t ", lkComment},       {"  ; note", lkComment},  {"# x", lkComment},
      {"' x", lkComment},        {"/ x", lkComment},          {"\\ x", lkComment},      {" :label", lkLabel},
      {"Sub1", lkSub},           {"sub Name(%a%)", lkSub},    {"Subtract", lkStatement}, {"End sub", lkEndSub},
      {"ENDSUB", lkEndSub},      {"EndIf", lkStatement},      {"End If", lkStatement},  {"Endless", lkEndless},
      {"End While", lkStatement}, {"For %i% = 1 to 2 do X: 1", lkForDo}, {"For %i% = 1 to 2 do", lkFor},
      {"For %i% = 1 to 2", lkFor}, {"Next", lkNext},          {"next %i%", lkNext},     {"While 1 = 1", lkWhile},
      {"Wend", lkWend},          {"Repeat", lkRepeat},        {"Until 1 = 1", lkUntil}, {"Loop", lkLoop},
      {"Looping: x", lkStatement}, {"X-Header: Sub", lkStatement},
  };
  for (const auto& [text, kind] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ClassifyLine(text), kind);
  }
}

TEST(TSkriptTest, FindSubAndLabel) {
  TSkript s;
  s.LoadFromStrings("t.def", {"Sub Named2", "Sub Name (%A%, Var %b%)", ":Here", ":here too", "SUB name2\t%x%"});
  int index = -1;
  std::string params;
  EXPECT_TRUE(s.FindSub("name", index, params));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(params, "%a%, var %b%");
  EXPECT_TRUE(s.FindSub("Name2", index, params));
  EXPECT_EQ(index, 4);
  EXPECT_EQ(params, "%x%");
  EXPECT_FALSE(s.FindSub("Nam", index, params));
  EXPECT_TRUE(s.FindLabel("HERE", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(s.FindLabel("her", index));  // a label line holds only the name
  // The index follows the lines: an include adds, a blanked line takes away,
  // and the first of two Subs of a name is the one.
  IncludeAt(s, 3, "inc", {"Sub Later", "Sub name"});
  EXPECT_TRUE(s.FindSub("later", index, params));
  EXPECT_EQ(index, 3);
  EXPECT_TRUE(s.FindSub("name", index, params));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(s.FindLabel("here too", index));  // the include replaced that line
  {
    TSkript::IncludeWalk walk(s);
    walk.Advance();
    walk.Blank();
  }
  EXPECT_TRUE(s.FindSub("name", index, params));
  EXPECT_EQ(index, 4);
  s.Clear();
  EXPECT_FALSE(s.FindSub("name", index, params));
}

TEST(TSkriptTest, IncludedLinesKnowTheirFileAndNumber) {
  TSkript s;
  s.LoadFromStrings("/h/t.def", {"a", "b", "c", "d", "Do Include \"i\"", "f"});
  IncludeAt(s, 4, "/h/i", {"x", "y", "z"});
  ASSERT_EQ(s.Count(), 8);
  EXPECT_EQ(s.FileNameOf(4), "/h/i");
  EXPECT_EQ(s.LineNoOf(4), 1);
  EXPECT_EQ(s.Line(4).LineNo, 5);
  EXPECT_EQ(s.Line(4).OrigText, "Do Include \"i\"");
  EXPECT_EQ(s.FileNameOf(6), "/h/i");
  EXPECT_EQ(s.LineNoOf(6), 3);
  EXPECT_EQ(s.FileNameOf(7), "/h/t.def");
  EXPECT_EQ(s.LineNoOf(7), 6);
  IncludeAt(s, 7, "/h/empty", {});
  EXPECT_EQ(s.Line(7).Text, "");
  EXPECT_EQ(s.Line(7).Kind, lkComment);
}

TEST(ScriptFilesTest, UnchangedFilesComeFromMemoryAndEditsAreSeen) {
  // Within tavrin, testing means the project's own namespace; GoogleTest's TempDir is a function,
  // not a type.
  testing::TempDir dir;
  ScriptFiles files;
  dir.Write("s.def", "X-A: 1\r\n");
  const ScriptText* first = files.Read(dir.File("s.def"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->lines, std::vector<std::string>{"X-A: 1"});
  // The same pointer, not merely equal text, shows that the stored entry was handed out again.
  EXPECT_EQ(files.Read(dir.File("s.def")), first);
  // Same size, new contents and time: read again.
  dir.Write("s.def", "X-B: 2\r\n");
  // UTIME_NOW in the nanoseconds sets the current time and makes the system ignore the seconds, so
  // the 0 is no date. Both texts are 8 bytes long, and size alone would not show the edit.
  struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ::utimensat(AT_FDCWD, dir.File("s.def").c_str(), times, 0);
  EXPECT_EQ(files.Read(dir.File("s.def"))->lines, std::vector<std::string>{"X-B: 2"});
  // A missing file is an ordinary answer, nullptr, whereas something that exists but cannot be
  // read as a file throws.
  EXPECT_EQ(files.Read(dir.File("none.def")), nullptr);
  ::mkdir(dir.File("folder").c_str(), 0755);
  EXPECT_THROW(files.Read(dir.File("folder")), EFileError);
}

TEST(ScriptFilesTest, Utf8ScriptsAreReadAsWindows1252) {
  testing::TempDir dir;
  ScriptFiles files;
  dir.Write("u.def", "X: \xc3\xa4\xe2\x82\xac\xe2\x98\x83\n");  // ä, €, a snowman
  const ScriptText* u = files.Read(dir.File("u.def"));
  EXPECT_TRUE(u->utf8);
  // The two bytes of ä become \xe4 and the three of € become \x80. The snowman has no place in
  // Windows-1252, so it turns into "?" and is counted once in unmappable.
  EXPECT_EQ(u->lines, std::vector<std::string>{"X: \xe4\x80?"});
  EXPECT_EQ(u->unmappable, 1u);
  // In UTF-8 \xe4 must be followed by two continuation bytes, and a line feed is none, so the
  // whole file counts as Windows-1252.
  dir.Write("w.def", "X: \xe4\n");  // not UTF-8: bytes as they are
  const ScriptText* w = files.Read(dir.File("w.def"));
  EXPECT_FALSE(w->utf8);
  EXPECT_EQ(w->lines, std::vector<std::string>{"X: \xe4"});
  dir.Write("bom.def", "\xef\xbb\xbfX: \xc3\xa4\n");  // a byte order mark is no part of the first line
  const ScriptText* bom = files.Read(dir.File("bom.def"));
  EXPECT_EQ(bom->lines, std::vector<std::string>{"X: \xe4"});
  // The mark has no place in Windows-1252 either, so it must be dropped before the conversion
  // counts what it cannot map.
  EXPECT_EQ(bom->unmappable, 0u);
}

}  // namespace
}  // namespace tavrin
