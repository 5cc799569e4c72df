/*
 * Checks the text helpers a script works with: cutting up lists and addresses, folding umlauts to
 * plain letters, filling in %...% values, and replacing or deleting lines of an article. The pure
 * string functions are called directly, often from a table of inputs and expected results. The
 * ones that need variables, an article or error reports get f.engine.Text from an EngineFixture,
 * and the outcome is read back from f.article, f.engine.Vars and f.reports. Where one fixture
 * serves several calls its state carries over, so the order of those calls matters.
 */
#include "expr/string_utils.h"

#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace tavrin {
namespace {

using testing::Reported;
using Lines = std::vector<std::string>;

TEST(StringUtilsTest, TakeListItemAndReadName) {
  std::string_view text = " a , b,c ";
  // The view is consumed in place: blanks around the item go, and so do those at both ends of what
  // is left, so " a , b,c " yields "a" and leaves "b,c".
  EXPECT_EQ(TakeListItem(text).item, "a");
  EXPECT_EQ(text, "b,c");
  TakeListItem(text);
  const ListItem last = TakeListItem(text);
  EXPECT_EQ(last.item, "c");
  EXPECT_FALSE(last.more);
  EXPECT_EQ(text, "");

  std::string_view line = "  Sub_1-x(rest)";
  std::string name;
  EXPECT_TRUE(ReadName(line, name));
  EXPECT_EQ(name, "Sub_1-x");
  EXPECT_EQ(line, "(rest)");
  // Leading blanks are skipped, but "(" cannot be part of a name, so nothing is read and the
  // result is false.
  std::string_view bad = " (x)";
  EXPECT_FALSE(ReadName(bad, name));
}

// A name with a dot or a quote has to be quoted, and inner quotes escaped. A name already in
// quotes is not quoted twice, a name equal to the address is dropped, and an empty address still
// leaves the blank after the name.
TEST(StringUtilsTest, BuildAddress) {
  const struct {
    const char* name;
    const char* address;
    const char* out;
  } rows[] = {
      {"", "a@b", "<a@b>"},
      {"Hans Muster", "h@m", "Hans Muster <h@m>"},
      {"H. Muster", "<h@m>", "\"H. Muster\" <h@m>"},
      {"\"Say \\\"hi\\\"\"", "h@m", "\"Say \\\"hi\\\"\" <h@m>"},
      {"Say \"hi\"", "h@m", "\"Say \\\"hi\\\"\" <h@m>"},
      {"h@m", "h@m", "<h@m>"},
      {"Name", "", "Name "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.out);
    EXPECT_EQ(BuildAddress(r.name, r.address), r.out);
  }
}

TEST(StringUtilsTest, SplitAddress) {
  testing::EngineFixture f;
  const struct {
    const char* text;
    const char* address;
    const char* name;
    const char* first;
  } rows[] = {
      {"a@b.example", "a@b.example", "a@b.example", "a@b.example"},
      {"a@b.example (Hans Muster)", "a@b.example", "Hans Muster", "Hans"},
      {"\"Muster, Hans\" <h@m.example>", "h@m.example", "Muster, Hans", "Hans"},
      {"Hans <h@m.example>", "h@m.example", "Hans", "h@m.example"},
      {"<h@m.example>", "h@m.example", "h@m.example", "h@m.example"},
  };
  // A comma puts the surname first, so "Muster, Hans" gives the first name "Hans". A name of one
  // word gives no first name, and the address stands in for it.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const AddressParts parts = SplitAddress(r.text, f.regex.SharedRegex);
    EXPECT_EQ(parts.address, r.address);
    EXPECT_EQ(parts.name, r.name);
    EXPECT_EQ(parts.first_name, r.first);
  }
}

TEST(StringUtilsTest, To7Bit) {
  // The case of the expansion follows the next character: "AE" before "R", "Ae" before "r". Of the
  // two sharp s, the first becomes "ss" and the one before "A" becomes "SS". The literals are
  // split because a hex escape would swallow a following "B" or "A" as a further digit.
  EXPECT_EQ(To7Bit("\xc4" "RGER \xc4rger \xdc" "BEL \xdf\xdf" "A"), "AERGER Aerger UEBEL ssSSA");
  EXPECT_EQ(To7Bit("\xe4\xf6\xfc \x80 \xa7 \xab\xbb \xb2\xb3 \xb4"), "aeoeue  Euro Par. \"\" ^2^3 '");
  EXPECT_EQ(To7Bit("a\r\nb\tc\xe9"), "a??b?c?");
}

TEST(StringUtilsTest, SubstituteVars) {
  testing::EngineFixture f;
  f.engine.Vars.SetVar("NAME", "Welt");
  const struct {
    std::string text, out;
    std::vector<Reported> reports;
  } rows[] = {
      {"Hallo %NAME%!", "Hallo Welt!", {}},
      {"100%% sicher", "100% sicher", {}},
      {"%%NAME%", "%NAME%", {}},
      {"nur % eins", "nur % eins", {}},
      {"am Ende %", "am Ende %", {}},
      {"%Upper(\"a%b\")% und %Left(\"xyz\", 2)%", "A%B und xy", {}},
      {"%NIX%", "",
       {{"\"%NIX%\" ist weder ein g\xfcltiger Stringbefehl noch eine existente Variable, sollte der entsprechende "
         "Header gemeint sein, dann bitte \"%Header(NIX)%\" verwenden.",
         "%NIX%"}}},
  };
  // "%%" stands for one percent sign, so "%%NAME%" keeps NAME as text, and a "%" inside a quoted
  // argument does not end the expression. An unknown name gives an empty string and one report.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    // The fixture is shared by all rows, so reports of an earlier row must not count for this one.
    f.reports.clear();
    EXPECT_EQ(SubstituteVars(r.text, f.engine.Text), r.out);
    EXPECT_EQ(f.reports, r.reports);
  }
}

TEST(StringUtilsTest, ConvertLineEncodesBodyTextOfQuotedPrintablePostings) {
  testing::EngineFixture f;
  f.article.SetText("Mime-Version: 1.0\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nx\r\n");
  f.engine.Vars.SetVar("V", "\xe4");
  // Substitution comes before encoding: "=" turns into "=3D" and the inserted \xe4 into "=E4".
  // With the first flag off the same text stays unencoded, and with the second off %V% is left
  // alone.
  EXPECT_EQ(ConvertLine("a=%V%", true, true, f.engine.Text), "a=3D=E4");
  EXPECT_EQ(ConvertLine("a=%V%", false, true, f.engine.Text), "a=\xe4");
  EXPECT_EQ(ConvertLine("a=%V%", false, false, f.engine.Text), "a=%V%");
  EXPECT_EQ(ConvertLine("", true, true, f.engine.Text), "");
}

TEST(StringUtilsTest, RegexReplaceTextModes) {
  const struct {
    ReplaceMode mode;
    const char* text;
    bool changed;
    const char* out;
  } rows[] = {
      {ReplaceMode::kAll, "a1b2c3", true, "aXbXcX"},
      {ReplaceMode::kFirst, "a1b2c3", true, "aXb2c3"},
      {ReplaceMode::kLast, "a1b2c3", true, "a1b2cX"},
      {ReplaceMode::kAll, "abc", false, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.out);
    // Without a match the result is empty rather than a copy of the input, so a caller must look
    // at changed before using it.
    const ReplaceResult result = RegexReplaceText(r.text, "[0-9]", "X", r.mode, nullptr);
    EXPECT_EQ(result.changed, r.changed);
    EXPECT_EQ(result.result, r.out);
  }
}

TEST(StringUtilsTest, ReplaceInList) {
  testing::EngineFixture f;
  f.article.SetText("Subject: a1\r\nX: 2\r\n\r\nl1 x1\r\n\r\nl3 x3\r\nl4\r\n");
  // The last match of the last line that has one.
  ReplaceInList("[0-9]", "#", ReplaceMode::kLast, 0, "", -1, -1, f.engine.Text);
  EXPECT_EQ(f.article.Body, (Lines{"l1 x1", "", "l3 x3", "l#"}));
  EXPECT_TRUE(f.article.ArticleChanged);
  // Each call works on what the calls before it left. Here the first match is the "1" of "l1", so
  // "x1" on the same line survives.
  ReplaceInList("[0-9]", "#", ReplaceMode::kFirst, 0, "", -1, -1, f.engine.Text);
  EXPECT_EQ(f.article.Body, (Lines{"l# x1", "", "l3 x3", "l#"}));
  // The last two numbers limit the lines: "l3 x3" lies within 2 and 3, while the "x1" of the first
  // line stays. With -1 for both there is no limit.
  ReplaceInList("[0-9]", "#", ReplaceMode::kAll, 0, "", 2, 3, f.engine.Text);
  EXPECT_EQ(f.article.Body, (Lines{"l# x1", "", "l# x#", "l#"}));
  ReplaceInList("[0-9]", "#", ReplaceMode::kAll, 3, "", -1, -1, f.engine.Text);
  EXPECT_EQ(f.article.Header.Entries(), (Lines{"Subject: a#", "X: #"}));
  f.engine.Vars.SetVar("V", "v1");
  // The body replacements above have set the flag. It is cleared to show that a replacement in a
  // variable does not mark the article as changed.
  f.article.ArticleChanged = false;
  ReplaceInList("1", "2", ReplaceMode::kAll, 6, "V", -1, -1, f.engine.Text);
  EXPECT_EQ(f.engine.Vars.GetVar("V"), "v2");
  EXPECT_FALSE(f.article.ArticleChanged);
  ReplaceInList("1", "2", ReplaceMode::kAll, 2, "", -1, -1, f.engine.Text);
  EXPECT_EQ(f.reports,
            (std::vector<Reported>{{"Interner Fehler: Replace-Befehl f\xfcr Suchort #2 noch nicht definiert!", ""}}));
}

TEST(StringUtilsTest, DeleteBetween) {
  const struct {
    const char* name;
    bool first;
    const char* start;
    const char* end;
    bool delimiters, replace;
    bool found;
    Lines body;
  } rows[] = {
      {"forward between", true, "^B", "^E", false, false, true, {"a", "B", "E", "z"}},
      {"forward with delimiters and replacement", true, "^B", "^E", true, true, true, {"a", "NEU", "z"}},
      {"empty start deletes up to the end line", true, "", "^E", false, false, true, {"E", "z"}},
      {"empty start with delimiters", true, "", "^E", true, false, true, {"z"}},
      {"backward to the end", false, "^B", "", false, false, true, {"a", "B"}},
      {"nothing found", true, "^Q", "^E", false, false, false, {"a", "B", "x", "y", "E", "z"}},
      {"caseless", true, "^b", "^e", false, true, true, {"a", "B", "NEU", "E", "z"}},
  };
  // Without delimiters the matching lines B and E stay and only x and y go; with them they go too,
  // and "NEU" takes the place of the whole range once. A fresh article per row keeps the deletions
  // apart.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    testing::EngineFixture f;
    f.article.SetText("S: s\r\n\r\na\r\nB\r\nx\r\ny\r\nE\r\nz\r\n");
    EXPECT_EQ(DeleteBetween(r.first, r.start, r.end, r.delimiters, r.replace, "NEU", f.engine.Text), r.found);
    EXPECT_EQ(f.article.Body, r.body);
  }
}

TEST(StringUtilsTest, DeleteBetweenPrefersTheSignature) {
  testing::EngineFixture f;
  f.article.SetText("S: s\r\n\r\nB\r\nx\r\nE\r\n-- \r\nB\r\nsig\r\nE\r\n");
  // Both the body and the part below "-- " hold a B...E range. Only the one in the signature loses
  // its inner line.
  EXPECT_TRUE(DeleteBetween(true, "^B", "^E", false, false, "", f.engine.Text));
  EXPECT_EQ(f.article.Sig, (Lines{"B", "E"}));
  EXPECT_EQ(f.article.Body, (Lines{"B", "x", "E"}));
}

}  // namespace
}  // namespace tavrin
