#include "regex/perlre.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;

TEST(EscRegExpTest, EscapesExactlyTheNineteenSpecials) {
  EXPECT_EQ(EscRegExp("a.b(c)"), "a\\.b\\(c\\)");
  EXPECT_EQ(EscRegExp("\\"), "\\\\");
  EXPECT_EQ(EscRegExp("abc/123#XYZ"), "abc/123#XYZ");
  EXPECT_EQ(EscRegExp("!$()*+,-.:=?[\\]^{|}"), "\\!\\$\\(\\)\\*\\+\\,\\-\\.\\:\\=\\?\\[\\\\\\]\\^\\{\\|\\}");
  const std::string untouched = std::string("< > \" ' @ % & ~ ` ; \t\x01\x80\xe4\xff", 26);
  EXPECT_EQ(EscRegExp(untouched), untouched);
}

TEST(EscRegExpTest, EscapedTextMatchesItselfLiterally) {
  TPerlre re(true, 0);
  const std::string literal = "a+b (c) [d] ^e$ f.g? {1,2} h|i \\j";
  EXPECT_TRUE(re.Match("^" + EscRegExp(literal) + "$", literal));
  EXPECT_FALSE(re.Match("^" + EscRegExp(literal) + "$", "aab (c) [d] ^e$ f.g? {1,2} h|i \\j"));
}

TEST(TPerlreTest, CaselessOptionAndInlineOptions) {
  TPerlre caseless(true, TPerlre::kCaseless);
  EXPECT_TRUE(caseless.Match("^local\\.", "LOCAL.test"));
  TPerlre exact(true, 0);
  EXPECT_FALSE(exact.Match("^local\\.", "LOCAL.test"));
  EXPECT_TRUE(exact.Match("(?i)^local\\.", "LOCAL.test"));
}

// The engine's text is Windows-1252: caseless matching pairs its letters as
// a German or French reader does, and \w, \b and the classes know them.
TEST(TPerlreTest, CaselessMatchingAndWordClassesKnowTheLettersOfTheEnginesText) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool matches;
  };
  const Case cases[] = {
      {"(?i)übel", "Übel", true},
      {"(?i)GRÜßE", "Grüße", true},
      {"(?i)été", "ÉTÉ", true},
      {"(?i)œ", "Œ", true},
      {"(?i)ÿ", "Ÿ", true},
      {"(?i)ß", "SS", false},  // ß has no capital of one letter
      {"(?i)×", "÷", false},   // no pair
      {"übel", "Übel", false},  // without (?i) case counts
      {"^\\w+$", "Grüße", true},
      {"\\bMüll\\b", "kein Müller", false},
      {"^[[:upper:]][[:lower:]]+$", "Ärger", true},
      {"^[[:alpha:]]+$", "€", false},  // the euro sign is no letter
      {"^[[:punct:]]$", "„", true},
      {"^\\W$", "\xa0", true},  // the no-break space is no letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
    TPerlre re(true, 0);
    EXPECT_EQ(re.Match(c.pattern, c.subject), c.matches);
  }
  TPerlre caseless(true, TPerlre::kCaseless);
  EXPECT_TRUE(caseless.Match("ärger", "ÄRGER"));
}

TEST(TPerlreTest, WalkGivesOffsetsRelativeToTheSearchStart) {
  TPerlre re(true, 0);
  re.Compile("b(\\d)");
  re.SetSubject("ab1cb2");
  ASSERT_TRUE(re.MatchNext());
  EXPECT_EQ(re.MatchBase(), 0u);
  EXPECT_EQ(re.Offset(0), 1);
  EXPECT_EQ(re.Offset(1), 3);
  EXPECT_EQ(re.Group(1), "1");
  EXPECT_EQ(re.LastResult(), 2);
  EXPECT_EQ(re.NextPos(), 3u);
  ASSERT_TRUE(re.MatchNext());
  EXPECT_EQ(re.MatchBase(), 3u);
  EXPECT_EQ(re.Offset(0), 1);  // "b2" starts one byte after the search start
  EXPECT_EQ(re.MatchStart(), 4u);
  EXPECT_EQ(re.Group(1), "2");
  EXPECT_FALSE(re.MatchNext());
  EXPECT_LT(re.LastResult(), 0);
  EXPECT_EQ(re.NextPos(), 6u);
  re.Reset();
  EXPECT_EQ(re.LastResult(), -1);
  EXPECT_TRUE(re.MatchNext());
  EXPECT_EQ(re.MatchStart(), 1u);
}

TEST(TPerlreTest, EachSearchIsAFreshSubject) {
  TPerlre re(true, 0);
  re.Compile("^x");
  re.SetSubject("xxa");
  EXPECT_TRUE(re.MatchNext());
  EXPECT_TRUE(re.MatchNext());  // "^" matches again where the last match ended
  EXPECT_FALSE(re.MatchNext());
  // "$" still only at the end of the text.
  re.Compile("a$");
  re.SetSubject("aXa");
  ASSERT_TRUE(re.MatchNext());
  EXPECT_EQ(re.MatchStart(), 2u);
  // Lookbehind cannot see before the search start.
  re.Compile("a|(?<=a)b");
  re.SetSubject("ab");
  ASSERT_TRUE(re.MatchNext());
  EXPECT_EQ(re.Group(0), "a");
  EXPECT_FALSE(re.MatchNext());
}

TEST(TPerlreTest, NulByteEndsTheSearchedText) {
  TPerlre re(true, 0);
  const std::string subject("abc\0xyz", 7);
  EXPECT_FALSE(re.Match("xyz", subject));
  EXPECT_TRUE(re.Match("c$", subject));
  EXPECT_EQ(re.SearchText(), subject);
  // The pattern is a C string too.
  EXPECT_TRUE(re.Match(std::string("b\0zzz", 5), "abc"));
}

TEST(TPerlreTest, MatchesTestsATextAsASubjectWithoutTakingIt) {
  TPerlre re(true, 0);
  EXPECT_THROW(re.Matches("abc"), EPerlRe);
  ASSERT_TRUE(re.Match("b(c)", "abcd"));
  const std::string text("xyz\0bc", 6);
  EXPECT_FALSE(re.Matches(text));  // the NUL ends the text
  EXPECT_TRUE(re.Matches("bc"));
  // The subject and its match are those of the last Match.
  EXPECT_EQ(re.SearchText(), "abcd");
  EXPECT_EQ(re.Group(1), "c");
}

TEST(TPerlreTest, CompileErrors) {
  TPerlre re(true, 0);
  re.SetSubject("abc");
  try {
    re.Compile("a(b");
    FAIL() << "no error";
  } catch (const EPerlRe& e) {
    EXPECT_EQ(std::string(e.what()), "Perlre: missing closing parenthesis");
    EXPECT_STREQ(e.Kind(), "EPerlRe");
  }
  EXPECT_EQ(re.Pattern(), "a(b");
  EXPECT_FALSE(re.HasCompiledCode());
  EXPECT_EQ(re.ErrorText(), "missing closing parenthesis");
  EXPECT_EQ(re.ErrorOffset(), 3);
  // After a failed compile there is nothing to search with...
  EXPECT_THROW(
      {
        try {
          re.MatchNext();
        } catch (const EPerlRe& e) {
          EXPECT_EQ(std::string(e.what()), "Perlre: no regex defined");
          throw;
        }
      },
      EPerlRe);
  // ...and the same text is not tried again by CompileIfChanged.
  re.CompileIfChanged("a(b");
  EXPECT_THROW(re.MatchNext(), EPerlRe);
  re.CompileIfChanged("a");
  EXPECT_TRUE(re.MatchNext());
}

TEST(TPerlreTest, NoPatternYet) {
  TPerlre re(true, 0);
  EXPECT_THROW(re.Match("x"), EPerlRe);
}

TEST(TPerlreTest, CompileRestartsTheWalkOnTheSameSubject) {
  TPerlre re(true, 0);
  re.Compile("a");
  re.SetSubject("aa");
  ASSERT_TRUE(re.MatchNext());
  ASSERT_TRUE(re.MatchNext());
  re.Compile("a");
  EXPECT_TRUE(re.MatchNext());
  EXPECT_EQ(re.MatchStart(), 0u);
}

TEST(TPerlreTest, TooManyGroupsStillCountsAsMatch) {
  TPerlre re(true, 0);
  std::string pattern;
  for (int i = 0; i < 15; ++i) pattern += "(a)";
  EXPECT_TRUE(re.Match(pattern, std::string(15, 'a')));
  EXPECT_EQ(re.LastResult(), 0);
  EXPECT_EQ(re.Group(13), "a");
}

TEST(TPerlreTest, DeepBacktrackingFallsBackFromJitStack) {
  // A pattern whose JIT stack use grows with the subject; the interpreter
  // must still find the match.
  TPerlre re(true, 0);
  const std::string subject = std::string(200000, 'a') + "b";
  EXPECT_TRUE(re.Match("(a|b)*b$", subject));
}

struct SplitCase {
  const char* name;
  const char* pattern;
  std::string text;
  bool trim;
  Strings expected;
};

TEST(TPerlreSplitTest, Table) {
  const SplitCase cases[] = {
      {"no match gives the whole text", ",", "abc", false, {"abc"}},
      {"empty text gives nothing", ",", "", false, {}},
      {"two separators in a row", "[,;]", "a,;b", false, {"a", "", "b"}},
      {"separator first", ",", ",a", false, {"", "a"}},
      {"separator last", ",", "a,", false, {"a"}},
      {"anchored pattern restarts on the rest", "^ab", "ababxyz", false, {"", "", "xyz"}},
      {"trim", ",", "  a , b  ,\t", true, {"a", "b"}},
      {"trim drops a blank rest", ",", "a,   ", true, {"a"}},
      {"without trim a blank rest stays", ",", "a,   ", false, {"a", "   "}},
      {"empty match at start steps on", "x*", "bxb", false, {"b", "b"}},
      {"empty matches everywhere", "", "abc", false, {"abc"}},
      {"lookahead empty match", "(?=x)", "abxc", false, {"ab", "xc"}},
      {"greedy star at the end", "a*", "baa", false, {"b"}},
      {"text after NUL kept in the rest", ",", std::string("a,b\0,c", 6), false, {"a", std::string("b\0,c", 4)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPerlre re(true, 0);
    Strings list;
    re.Split(c.pattern, c.text, &list, c.trim);
    EXPECT_EQ(list, c.expected);
  }
}

TEST(TPerlreSplitTest, AppendsToTheListAndNeedsOne) {
  TPerlre re(true, 0);
  Strings list = {"old"};
  re.Split(",", "a,b", &list, false);
  EXPECT_EQ(list, (Strings{"old", "a", "b"}));
  try {
    re.Split(",", "a", nullptr, false);
    FAIL() << "no error";
  } catch (const EPerlRe& e) {
    EXPECT_EQ(std::string(e.what()), "Perlre: undefined TStrings in split");
  }
}

struct MarkedCase {
  const char* name;
  const char* pattern;
  std::string text;
  int limit;
  Strings pieces;
  Strings kinds;
  int count;
};

TEST(TPerlreSplitMarkedTest, Table) {
  const MarkedCase cases[] = {
      {"one match in the middle", "b+", "abbc", 0, {"a", "bb", "c"}, {"T", "M", "T"}, 1},
      {"matches at both ends", "x", "xax", 0, {"x", "a", "x"}, {"M", "T", "M"}, 2},
      {"limit 1 of two", "x", "axbxc", 1, {"a", "x", "bxc"}, {"T", "M", "T"}, 1},
      {"negative limit means none", "x", "axbxc", -1, {"a", "x", "b", "x", "c"}, {"T", "M", "T", "M", "T"}, 2},
      {"no match", "x", "abc", 0, {"abc"}, {"T"}, 0},
      {"empty text", "x", "", 0, {}, {}, 0},
      {"adjacent matches", "x", "xx", 0, {"x", "x"}, {"M", "M"}, 2},
      {"empty match at start steps on", "x*", "axxb", 0, {"a", "xx", "b"}, {"T", "M", "T"}, 1},
      {"empty match after text", "(?=b)", "ab", 0, {"a", "", "b"}, {"T", "M", "T"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPerlre re(true, 0);
    Strings pieces = {"stale"}, kinds = {"stale"};
    int count = -7;
    re.SplitMarked(c.pattern, c.text, &pieces, &kinds, c.limit, "M", "T", count);
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(count, c.count);
    std::string joined;
    for (const auto& p : pieces) joined += p;
    EXPECT_EQ(joined, c.text);
  }
}

TEST(TPerlreSplitMarkedTest, MissingListIsAnError) {
  TPerlre re(true, 0);
  Strings pieces;
  int count = 5;
  EXPECT_THROW(re.SplitMarked("x", "x", &pieces, nullptr, 0, "M", "T", count), EPerlRe);
  EXPECT_EQ(count, 0);
}

TEST(TPerlreSplitMarkedTest, PiecesAlwaysRebuildTheText) {
  // Property: for any pattern and text, the pieces concatenate to the text
  // and the walk ends.
  const char* patterns[] = {"", "a*", "b?", "(?=a)", "^", "$", "\\b", "a|", "[ab]+", "(?<=a)"};
  const char* texts[] = {"", "a", "b", "ab", "ba", "aabba", "xyz", "a b a"};
  for (const char* p : patterns) {
    for (const char* t : texts) {
      SCOPED_TRACE(std::string(p) + " on " + t);
      TPerlre re(true, 0);
      Strings pieces, kinds;
      int count = 0;
      re.SplitMarked(p, t, &pieces, &kinds, 0, "M", "T", count);
      std::string joined;
      for (const auto& piece : pieces) joined += piece;
      EXPECT_EQ(joined, t);
      EXPECT_EQ(pieces.size(), kinds.size());
      Strings list;
      re.Split(p, t, &list, false);
    }
  }
}

TEST(RegexContextTest, SharedRegexIsCaselessAndCached) {
  RegexContext context;
  EXPECT_EQ(context.SharedRegex.Options(), TPerlre::kCaseless);
  EXPECT_TRUE(context.SharedRegex.Study());
  EXPECT_TRUE(context.SharedRegex.Match("abc", "xABCx"));
  TPerlre other(true, 0, &context.Cache);
  EXPECT_TRUE(other.Match("abc", "abc"));
  EXPECT_EQ(context.Cache.Size(), 2u);  // same pattern, other options: another entry
}

}  // namespace
}  // namespace tavrin
