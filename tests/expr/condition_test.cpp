/*
 * Checks how script conditions are evaluated and how deep expressions may nest. EvalCondition
 * takes its text by reference and eats what it has understood, so a test looks at three results:
 * the value returned, the text left over and the messages that the fixture collected. Syntax
 * errors arrive as such messages while evaluation still returns a value; a bad regular expression
 * throws instead. Every case builds its own EngineFixture, since variables, messages, If state and
 * recorded dialog calls live there and would carry over. The nesting tests also drive the numeric
 * and string evaluators, which consume their text the same way.
 */
#include "expr/condition.h"

#include <gtest/gtest.h>

#include "regex/regex_cache.h"
#include "support/compiled_paths.h"
#include "support/engine_fixture.h"

namespace tavrin {
namespace {

using testing::Reported;

// One row: the condition, the value expected, the text that must be left unread, and the complete
// list of messages in the order they are raised. An empty list therefore demands that nothing was
// reported.
struct CondCase {
  std::string text;
  bool result;
  std::string rest;
  std::vector<Reported> reports;
};

// Tail of the message for an unknown string comparison. It starts with the quote that closes the
// offending text: for the row "a" "b" the reader sees "b" between the message's own quotes, then
// this list.
const std::string kUnknownStrOp =
    "\", unterst\xfctzt werden nur \"contains\", \"equals\"/\"=\", \"<>\", \"like\"/\"matches\", \"begins with\", "
    "\"ends with\", \"is empty\", \"in\", \"less than\"/\"<\", \"greater than\"/\">\", \">=\" und \"<=\"";
// Follows the message about an unknown operator, because evaluation still goes on to the
// comparison with operation number 0. Both rows with an unknown operator expect the pair in this
// order.
const std::string kInternal = "Interner Fehler, Vergleichsoperation #0 ist nicht programmiert";

TEST(EvalConditionTest, Table) {
  // Operators apply strictly from left to right: "true or false and false" is (true or false) and
  // false, hence false, where the usual precedence would give true. Quoted operands compare as
  // text, so "10" < "9" holds while 10 < 9 does not. An empty string is contained in nothing, yet
  // every string begins and ends with it. A parenthesis opens a nested condition, so (1+2) lacks
  // its comparison and "= 3" stays unread. One literal is split after \xdc because the following
  // "be" would be read as more hex digits.
  const CondCase cases[] = {
      {"", true, "", {}},
      {"   ", true, "", {}},
      {"true", true, "", {}},
      {"not true", false, "", {}},
      {"not not true", true, "", {}},
      {"true and false", false, "", {}},
      {"true or false and false", false, "", {}},  // no precedence
      {"false and false or true", true, "", {}},
      {"true xor true", false, "", {}},
      {"true then", true, "then", {}},
      {"(true or false) and not (false)", true, "", {}},
      {"\"10\" < \"9\"", true, "", {}},
      {"10 < 9", false, "", {}},
      {"2 <= 2 and 3 >= 4", false, "", {}},
      {"1+1 = 2 and 1 <> 2", true, "", {}},
      {"Length(\"abc\") > 2", true, "", {}},
      {"\"abc\" contains \"b\"", true, "", {}},
      {"\"abc\" contains \"\"", false, "", {}},
      {"\"b\" in \"abc\"", true, "", {}},
      {"\"\" in \"abc\"", false, "", {}},
      {"\"index\" in \"index\"", true, "", {}},
      {"\"abc\" like \"^a.c$\"", true, "", {}},
      {"\"ABC\" matches \"abc\"", false, "", {}},
      {"\"ab\" begins with \"abc\"", false, "", {}},
      {"\"abc\" begins with \"\"", true, "", {}},
      {"\"abc\" ends with \"bc\"", true, "", {}},
      {"\"abc\" begins with \"abd\" or \"xbc\" begins with \"abc\"", false, "", {}},
      {"\"abc\" ends with \"abc\" and \"abc\" ends with \"\"", true, "", {}},
      {"\"bc\" ends with \"abc\" or \"abc\" ends with \"ac\"", false, "", {}},
      {"\"\" is empty", true, "", {}},
      {"\"x\" not is empty", true, "", {}},
      {"not \"x\" not is empty", false, "", {}},
      {"\"a\" equals \"a\" and \"a\" = \"a\" and \"a\" <> \"b\"", true, "", {}},
      {"\"b\" >= \"a\" and \"a\" <= \"a\" and \"a\" less than \"b\" and \"b\" greater than \"a\"", true, "", {}},
      {"\"\xe4\" > \"z\"", true, "", {}},  // bytes compare unsigned
      {"StrToBool(\"ja\")", true, "", {}},
      {"StrToBool \"0\"", false, "", {}},
      {"StrToBool(\"WAHR\") and StrToBool(\"\")", false, "", {}},
      {"StrToBool(\"vielleicht\")", false, "",
       {{"Der String \"vielleicht\" kann nicht in einen boolschen Ausdruck konvertiert werden", ""}}},
      {"StrToBool", false, "", {{"Nach StrToBool mu\xdf ein g\xfcltiger String-Ausdruck folgen!", ""}}},
      {"(1+2) = 3", false, "= 3",
       {{"Unbekannte numerische Vergleichsoperation \"\", unterst\xfctzt werden nur \"=\", \"<>\", \"<\", \">\", "
         "\"<=\", \">=\"",
         ""},
        {kInternal, ""}}},
      {"\"a\" \"b\"", false, "", {{"Unbekannte Vergleichsoperation \"\"b\"" + kUnknownStrOp, "\"b\""}, {kInternal, ""}}},
      {"\"a\" = 5", false, "5", {{"Vergleichsausdruck \"5\" fehlt bzw. mu\xdf mit '\"' geklammert werden", "5"}}},
      {"(true false)", true, "",
       {{"Keine zul\xe4ssige Verkn\xfcpfung in Bedingung: \"false\", nur  \"Not\", \"or\", \"and\" und \"xor\" sind "
         "erlaubt.",
         "false"}}},
      {"Ask", false, "", {{"Falsche Syntax, die Syntax f\xfcr Ask lautet: \"Ask ( Text [, \xdc" "berschrift] )\"", ""}}},
      {"VarExists(%NOPE%)", false, "", {}},
      {"VarExists(NOPE)", false, "", {{"\"NOPE\" ist kein zul\xe4ssiger Variablenname", ""}}},
      {"VarExists", false, "", {{"Syntaxfehler, korrekt w\xe4re \"VarExists (%Variablenname%)\"", ""}}},
      {"Changed or ChangedIntro", false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::EngineFixture f;
    // A copy, as the call shortens its argument and the row is still needed.
    std::string text = c.text;
    EXPECT_EQ(f.engine.Cond.EvalCondition(text), c.result);
    EXPECT_EQ(text, c.rest);
    EXPECT_EQ(f.reports, c.reports);
    // The text and compiled paths must agree on every row, including those that report errors.
    // Both get the row's own text, since the local copy has been consumed by now.
    testing::ExpectSameAsText(testing::TextCondition(c.text), testing::CompiledCondition(c.text));
  }
}

// %N% holds 10, and as text "10" sorts before "9"; a numeric comparison would make this false. The
// variable is set as N and asked for as %n%, so its name ignores case.
TEST(EvalConditionTest, VariablesCompareAsStrings) {
  testing::EngineFixture f;
  f.engine.Vars.SetVar("N", "10");
  std::string text = "%N% < \"9\" and VarExists(%n%)";
  EXPECT_TRUE(f.engine.Cond.EvalCondition(text));
  EXPECT_TRUE(f.reports.empty());
}

// Ask takes text and then caption, but the recorded call lists the caption first. Without a
// caption, as in the Abort here, the program's title is used.
TEST(EvalConditionTest, AskAndAbortOnlyInLinesThatRun) {
  testing::EngineFixture f;
  f.ui.ask_answers = {true};
  f.ui.abort_answers = {true};
  std::string ask = "Ask(\"Weiter?\", \"Frage\")";
  EXPECT_TRUE(f.engine.Cond.EvalCondition(ask));
  std::string abort = "Abort(\"Stop?\")";
  EXPECT_TRUE(f.engine.Cond.EvalCondition(abort));
  EXPECT_EQ(f.ui.calls, (std::vector<testing::UiCall>{{"Ask", "Frage", "Weiter?"}, {"Abort", "Tavrin V3.2", "Stop?"}}));
  // Depth and flag together put the engine inside an If branch that is not being executed. Ask
  // then yields false without opening a dialog, so the count stays at the two calls made above.
  f.engine.If.IfDepth = 1;
  f.engine.If.ExecFlag(1) = false;
  std::string silent = "Ask(\"Weiter?\")";
  EXPECT_FALSE(f.engine.Cond.EvalCondition(silent));
  EXPECT_EQ(f.ui.calls.size(), 2u);
}

// Changed covers the introduction too: a non-empty Intro alone makes both conditions true, whereas
// ArticleChanged alone leaves ChangedIntroduction false. ChangedIntro and ChangedIntroduction are
// both accepted.
TEST(EvalConditionTest, ChangedReadsTheArticle) {
  testing::EngineFixture f;
  f.article.ArticleChanged = true;
  std::string changed = "Changed and not ChangedIntroduction";
  EXPECT_TRUE(f.engine.Cond.EvalCondition(changed));
  f.article.ArticleChanged = false;
  f.article.Intro = {"x"};
  std::string intro = "ChangedIntro and Changed";
  EXPECT_TRUE(f.engine.Cond.EvalCondition(intro));
}

// The group in the pattern is never closed, and the regex error leaves EvalCondition as an
// exception.
TEST(EvalConditionTest, BadPatternRaises) {
  testing::EngineFixture f;
  std::string text = "\"a\" like \"(\"";
  EXPECT_THROW(f.engine.Cond.EvalCondition(text), EPerlRe);
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST(EvalNestingTest, TwoHundredLevelsAreAllowedAndTheNextIsReported) {
  // Builds for example ((7)) from two levels. Each opening text must contain exactly one
  // parenthesis, as one is closed per level; "Upper(" fits as well as "(".
  const auto nest = [](int levels, const std::string& open, const std::string& inner) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    return text + inner + std::string(static_cast<std::size_t>(levels), ')');
  };
  for (const int levels : {200, 201}) {
    SCOPED_TRACE(levels);
    // Exceeding the limit must give a single message, not one for each level on the way back out.
    // The value is checked only at 200 levels.
    const std::size_t expected_reports = levels == 201 ? 1 : 0;
    {
      testing::EngineFixture f;
      std::string text = nest(levels, "(", "7");
      double value = 0;
      f.engine.Num.EvalNum(text, value);
      EXPECT_EQ(f.reports.size(), expected_reports);
      if (levels == 200) { EXPECT_EQ(value, 7); }
    }
    {
      testing::EngineFixture f;
      std::string text = nest(levels, "Upper(", "\"x\"");
      std::string value;
      f.engine.Str.EvalStr(text, value);
      EXPECT_EQ(f.reports.size(), expected_reports);
      if (levels == 200) { EXPECT_EQ(value, "X"); }
    }
    {
      testing::EngineFixture f;
      std::string text = nest(levels, "(", "true");
      const bool value = f.engine.Cond.EvalCondition(text);
      EXPECT_EQ(f.reports.size(), expected_reports);
      if (levels == 200) { EXPECT_TRUE(value); }
    }
  }
}

// Without the limit, a recursion for every parenthesis could exhaust the stack at these sizes.
// Only the first message is compared, which leaves open whether others follow.
TEST(EvalNestingTest, DeepStringsAndConditionsAreBounded) {
  {
    // A flat chain of "+" nests nothing, however long.
    testing::EngineFixture f;
    std::string text = "\"x\"";
    // The first operand plus 10000 more gives the 10001 characters expected below.
    for (int i = 0; i < 10000; ++i) text += " + \"x\"";
    std::string value;
    EXPECT_TRUE(f.engine.Str.EvalStr(text, value));
    EXPECT_EQ(value, std::string(10001, 'x'));
    EXPECT_TRUE(f.reports.empty());
    EXPECT_EQ(text, "");
  }
  {
    testing::EngineFixture f;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "Upper(";
    text += "\"x\"" + std::string(20000, ')');
    std::string value;
    f.engine.Str.EvalStr(text, value);
    ASSERT_FALSE(f.reports.empty());
    EXPECT_EQ(f.reports.front().message, "Ausdruck ist zu tief verschachtelt (mehr als 200 Ebenen)");
  }
  {
    testing::EngineFixture f;
    std::string text = std::string(1000000, '(') + "true" + std::string(1000000, ')');
    f.engine.Cond.EvalCondition(text);
    ASSERT_FALSE(f.reports.empty());
    EXPECT_EQ(f.reports.front().message, "Ausdruck ist zu tief verschachtelt (mehr als 200 Ebenen)");
  }
  {
    testing::EngineFixture f;
    // The limit is reached while still descending, so the depth is reported first and not the
    // missing parentheses.
    std::string text = std::string(1000000, '(');  // never closed
    EXPECT_FALSE(f.engine.Cond.EvalCondition(text));
    ASSERT_FALSE(f.reports.empty());
    EXPECT_EQ(f.reports.front().message, "Ausdruck ist zu tief verschachtelt (mehr als 200 Ebenen)");
  }
}

}  // namespace
}  // namespace tavrin
