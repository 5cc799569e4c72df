// Compiled expressions against the text readers: which forms compile, and
// that a compiled form gives the same value, rest, reports and failures;
// compiled lines through the run.
#include "engine/compiled_expr.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "support/compiled_paths.h"
#include "support/interpreter_fixture.h"

namespace tavrin {
namespace {

using testing::EngineFixture;

void SomeVariables(EngineFixture& f) {
  f.engine.Vars.SetVar("X", "val");
  f.engine.Vars.SetVar("N", "10");
  f.engine.Vars.SetVar("I", "57");
  f.engine.Vars.SetVar("LINE", "begin  x");
  f.engine.Vars.SetVar("EMPTY", "");
  f.engine.Vars.SetVar("BAD", "12a");
  f.engine.Vars.SetVar("DEEP", std::string(60, '(') + "1");
}

struct FormCase {
  const char* text;
  bool compiles;  // and runs compiled with SomeVariables
};

TEST(CompiledExprTest, ConditionsCompileWhereTheTextFixesTheirMeaningAndAgreeWithTheText) {
  const FormCase cases[] = {
      {"%X% contains \"a\"", true},
      {"%LINE% begins with \"begin  \"", true},
      {"%N% < \"9\"", true},  // a variable compares as a string
      {"Length(%LINE%) > 76", true},
      {"Len(%X%) = 3 and Length(\"\") = 0", true},
      {"Val(%I%) * 2 > 100", true},
      {"Val(%N%) = 10 and Val(\"12\") + 1 = 13", true},
      {"Val(%EMPTY%) = 0", true},
      {"Val(%BAD%) = 12", true},  // not digits alone: the routine reports
      {"Count(\"a\", \"banana\") = 3 and Pos(\"n\", \"banana\") = 3", true},
      {"-Val(%I%) < 0", true},
      {"2.5 * 2 = 5 and 1 + 2 * 3 - 4 / 2 = 5", true},
      {"2 ^ 3 ^ 2 = 64", true},
      {"Trunc(7 / 2) = 3 and SGN(0 - 4) = -1", true},
      {"PI > 3 and P I > 3", true},
      {"not %EMPTY% is empty xor true", true},
      {"%X% not is empty", true},
      {"Lower(%X% + \"ABC\") = \"valabc\"", true},
      {"Upper(Left(%X%, 2)) = \"VA\"", true},
      {"%X% like \"^v\" or %X% matches \"x\"", true},
      {"%X% in \"xvalx\" and \"\" in %X%", true},
      {"true then Set %Y% = 1", true},
      {"Changed or ChangedIntro", true},
      {"\"10\" < \"9\" or 10 < 9", true},
      {"Chr(0) + %X% = \"val\"", true},  // the routine reports with the rest after the call
      {"Sqrt(0 - 1) > 0", true},
      {"1 / 0 = 1", true},
      {"\"a\" like \"(\"", true},
      {"Ask(\"x\")", false},
      {"StrToBool(\"1\")", false},
      {"(true)", false},
      {"VarExists(%X%)", false},
      {"\"abc\"[2] = \"b\"", false},
      {"3! = 6", false},
      {"Max(1, 2) = 2", false},
      {"Str(1) = \"1\"", true},
      {"Str(Val(%I%) + 1) = \"58\"", true},
      {"Val(Lower(%I%)) = 57", false},
      {"Val(%DEEP%) = 1", false},  // deep enough to reach the nesting bound
      {"%NOPE% is empty", false},  // missing: reported by the text path
      {"Length(\"abc\" = 3", false},
      {"\"unterminated = 1", false},
      {"\"a\" \"b\"", false},
      {"5 ==", false},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto compiled = testing::CompiledCondition(c.text, SomeVariables);
    EXPECT_EQ(compiled.ran, c.compiles);
    testing::ExpectSameAsText(testing::TextCondition(c.text, SomeVariables), compiled);
  }
}

TEST(CompiledExprTest, StringValuesAgreeWithTheText) {
  const FormCase cases[] = {
      {"%X% + \"!\" + Chr(65) rest", true},
      {"Left(%X%, Val(%I%) - 55)", true},
      {"Copy(\"abcdef\", 2 + 1, Length(%X%))", true},
      {"Replace(%X%, \"a\", \"A\") + FillChar(\"-\", 3)", true},
      {"TAB + CRLF", true},
      {"'single' + \"double\"", true},
      {"%X%[1]", false},
      {"Str(5)", true},
      {"Str(Val(%I%) / 7, 9, 3) + \"|\"", true},
      {"Str(1.25, 6)", true},
      {"Str(1, 2, 3, 4)", false},  // reported by the text path
      {"Str()", false},
      {"%NOPE% + \"x\"", false},
      {"5", false},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto compiled = testing::CompiledString(c.text, SomeVariables);
    EXPECT_EQ(compiled.ran, c.compiles);
    testing::ExpectSameAsText(testing::TextString(c.text, SomeVariables), compiled);
  }
}

TEST(CompiledExprTest, AValueOverTheBoundFailsAsInTheText) {
  const auto big = [](EngineFixture& f) { f.engine.Vars.SetVar("BIG", std::string(40u << 20, 'x')); };
  const std::string text = "%BIG% + %BIG%";
  const auto compiled = testing::CompiledString(text, big);
  ASSERT_TRUE(compiled.ran);
  EXPECT_FALSE(compiled.thrown.empty());
  testing::ExpectSameAsText(testing::TextString(text, big), compiled);
}

TEST(CompiledExprTest, AVariableReadsTheEntryInFrontAfterTheStoreChangedShape) {
  EngineFixture f;
  f.engine.Vars.SetVar("A", "outer");
  const std::string text = "%A% = \"inner\"";
  const auto compiled = ExpressionCompiler(f.engine).Condition(text);
  ASSERT_TRUE(compiled);
  CompiledEvaluator evaluator(f.engine, f.article);
  ASSERT_TRUE(evaluator.Ready(compiled->guards));
  EXPECT_FALSE(evaluator.Condition(*compiled));
  // A Sub's parameter of the same name hides the variable, and leaves it
  // visible again when its frame is gone.
  std::array<std::string, VariableStore::kFrameSlots> formals{}, actuals{};
  std::array<bool, VariableStore::kFrameSlots> by_reference{};
  formals[0] = "A";
  actuals[0] = "inner";
  f.engine.Vars.PushFrame("S", formals, by_reference, actuals);
  EXPECT_TRUE(evaluator.Condition(*compiled));
  f.engine.Vars.PopFrame();
  EXPECT_FALSE(evaluator.Condition(*compiled));
  f.engine.Vars.ClearVars();
  EXPECT_FALSE(evaluator.Ready(compiled->guards));
}

TEST(CompiledLineTest, ALineTakesTheTextPathWhileAVariableIsMissingAndItsCompiledFormOnceItExists) {
  testing::InterpreterFixture f;
  f.Run(
      "Set %LOG% = \"\"\n"
      "For %K% = 1 to 3\n"
      "  Set %LOG% = %LOG% + %G% + \"|\"\n"
      "  If %G% = \"g1\" then Set %LOG% = %LOG% + \"one|\"\n"
      "  Set %G% = \"g\" + %K%\n"
      "Next\n"
      "X-Log: %LOG%\n");
  // The first pass reads both lines from their text, as before: the
  // missing %G% is reported and reads as empty in the Set, and the If line
  // goes on after it as the text readers go on. The next passes run
  // compiled.
  EXPECT_EQ(f.Errors(),
            (std::vector<std::string>{
                "Verwendung einer uninitialisierten Variable \"%G%\"",
                "Verwendung einer uninitialisierten Variable \"%G%\"",
                "Nach \"If <Bedingung>\" ist nur ein \"then\" zulässig, \"\"g1\" then Set %LOG% = %LOG% + "
                "\"one|\"\" ist nicht sinnvoll interpretierbar!"}));
  EXPECT_EQ(f.article.Header.GetValue("X-Log"), "|g1|one|g2|");
}

TEST(CompiledLineTest, ASubParameterHidesAVariableOnlyInsideTheSub) {
  testing::InterpreterFixture f;
  f.Run(
      "Set %A% = \"outer\"\n"
      "Set %SEEN% = \"\"\n"
      "For %K% = 1 to 3\n"
      "  GoSub Show(\"inner\" + %K%)\n"
      "  Set %SEEN% = %SEEN% + %A% + \",\"\n"
      "Next\n"
      "X-Seen: %SEEN%\n"
      "quit\n"
      "Sub Show(%A%)\n"
      "  Set %SEEN% = %SEEN% + %A% + \";\"\n"
      "End sub\n");
  EXPECT_TRUE(f.Errors().empty());
  EXPECT_EQ(f.article.Header.GetValue("X-Seen"), "inner1;outer,inner2;outer,inner3;outer,");
}

TEST(CompiledLineTest, ALoopEndFoundAcrossASubIsReportedEachTimeTheLoopEnds) {
  testing::InterpreterFixture f;
  f.Run(
      "Set %N% = \"\"\n"
      "For %R% = 1 to 2\n"
      "  For %J% = 1 to 2\n"
      "    Set %N% = %N% + %J%\n"
      "  Next\n"
      "  For %I% = 1 to 1\n"
      "  Sub Mitten\n"
      "  End sub\n"
      "  Next\n"
      "Next\n"
      "X-N: %N%\n");
  EXPECT_EQ(f.article.Header.GetValue("X-N"), "1212");
  // The J loop ends twice and finds its Next at once the second time; the
  // I loop crosses the Sub each time it ends, and so does the R loop.
  const std::string crossing = "Zugeh\xf6riges \"Next\" mu\xdf sich vor einem Prozeduranfang (Sub ...) befinden!";
  const std::vector<std::string> errors = f.Errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), crossing), 3);
}

TEST(CompiledLineTest, BodylineReadInPlaceGivesWhatTheRoutineGives) {
  // Max never compiles: the second script reads the same lines through
  // the routine. Numbers outside the body read as empty.
  const auto script = [](const std::string& number) {
    return "Set %OUT% = \"\"\n"
           "For %K% = 0 to Bodylines + 1\n"
           "  Set %OUT% = %OUT% + \"[\" + Bodyline(" + number + ") + \"]\"\n"
           "  If Length(Bodyline(" + number + ")) > 3 then Set %OUT% = %OUT% + \"L\"\n"
           "  If Bodyline(" + number + ") is empty then Set %OUT% = %OUT% + \"E\"\n"
           "  If Bodyline(" + number + ") = \"ab\" then Set %OUT% = %OUT% + \"=\"\n"
           "Next\n"
           "X-Out: %OUT%\n";
  };
  const std::string qp =
      "Subject: s\r\nMime-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9 au lait\r\nab\r\n\r\nx=3D=\r\n";
  const struct {
    const char* name;
    std::string posting;
    std::string out;
  } rows[] = {
      {"plain", "Subject: s\r\n\r\nlong line\r\nab\r\n\r\nx=3D\r\n", "[]E[long line]L[ab]=[]E[x=3D]L[]E"},
      {"quoted-printable", qp, "[]E[caf\xe9 au lait]L[ab]=[]E[x==][]E"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::InterpreterFixture in_place, routine;
    in_place.Run(script("Val(%K%)"), row.posting);
    routine.Run(script("Max(Val(%K%), 0)"), row.posting);
    EXPECT_TRUE(in_place.Errors().empty());
    EXPECT_EQ(in_place.article.Header.GetValue("X-Out"), row.out);
    EXPECT_EQ(routine.article.Header.GetValue("X-Out"), row.out);
  }
}

TEST(CompiledLineTest, ASetFromAVariableCopiesItAlsoWhenTheVariablesGrowOrItIsItself) {
  // Each new variable may move the others (a short value with them): the
  // value is copied before the new one is made.
  std::string script = "Set %A% = \"kurz\"\n";
  std::string fields = "X-Out: ";
  for (int k = 1; k <= 40; ++k) {
    script += "Set %B" + std::to_string(k) + "% = %A%\n";
    fields += "%B" + std::to_string(k) + "%";
  }
  script += "Set %A% = %A%\nSet %L% = Bodyline(1)\nSet %L% = %L%\n" + fields + "|%A%|%L%\n";
  testing::InterpreterFixture f;
  f.Run(script);
  EXPECT_TRUE(f.Errors().empty());
  std::string expected;
  for (int k = 1; k <= 40; ++k) expected += "kurz";
  EXPECT_EQ(f.article.Header.GetValue("X-Out"), expected + "|kurz|body");
}

TEST(CompiledLineTest, CounterCommandsCountAsTheirTextDoes) {
  // One character of a value ("[n]") never compiles: the second script
  // runs the same commands from their text.
  const std::string compiled =
      "Do Define Counter \"1\", \"2\",, \"3\",\n"
      "Do Inc Counter \"2\", \"x\"\nDo Inc Counter \"4\",\nDo Inc Counter \"2\" junk\nDo Define Counter \"1\",, \"5\"\n";
  const std::string text =
      "Do Define Counter \"1\"[1], \"2\"[1],, \"3\"[1],\n"
      "Do Inc Counter \"2\"[1], \"x\"\nDo Inc Counter \"4\"[1],\nDo Inc Counter \"2\"[1] junk\nDo Define Counter \"1\"[1],, \"5\"[1]\n";
  testing::InterpreterFixture a, b;
  for (int posting = 0; posting < 2; ++posting) {
    a.Run(compiled);
    b.Run(text);
  }
  EXPECT_TRUE(a.Errors().empty());
  EXPECT_TRUE(b.Errors().empty());
  ASSERT_EQ(a.settings.Counters.size(), b.settings.Counters.size());
  for (std::size_t i = 0; i < a.settings.Counters.size(); ++i) {
    EXPECT_EQ(a.settings.Counters[i].Text, b.settings.Counters[i].Text) << i;
    EXPECT_EQ(a.settings.Counters[i].Count, b.settings.Counters[i].Count) << i;
  }
  EXPECT_GT(a.settings.Counters.size(), 6u);
}

}  // namespace
}  // namespace tavrin
