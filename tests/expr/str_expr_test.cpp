/*
 * Runs script text through the string evaluator and compares the result flag, the value, the text
 * left unread and the reports in order. The main table goes two ways: EvalStr on a fixture engine,
 * then the text reader against the compiled form. Cases that need a variable or a function
 * registered first use EvalStr alone, on an engine prepared in the test. The remaining tests cover
 * the size limit for values, word wrapping and date formatting.
 */
#include "expr/str_expr.h"

#include <gtest/gtest.h>

#include "expr/value_limit.h"
#include "support/compiled_paths.h"
#include "support/engine_fixture.h"

namespace tavrin {
namespace {

using testing::Reported;

struct StrCase {
  std::string text;
  bool read;
  // Holds the output argument after the call, also where read is false: "old" if nothing was
  // assigned, or the part built so far, as for "a" + 5, which fails at the 5 with "a" in place.
  std::string value;
  std::string rest;
  std::vector<Reported> reports;
};

// Ends in an open quote, so a row appends the function name and closes it, as in kSyntax +
// "Lower\" braucht Parameter!".
const std::string kSyntax = "Syntaxfehler: Die Funktion \"";

// Evaluates one case on the fixture and compares everything it gives.
void Check(testing::EngineFixture& f, const StrCase& c) {
  SCOPED_TRACE(c.text);
  f.reports.clear();
  // EvalStr cuts what it has read from the front of its text argument, so it gets a copy.
  std::string text = c.text;
  std::string value = "old";
  EXPECT_EQ(f.engine.Str.EvalStr(text, value), c.read);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(text, c.rest);
  EXPECT_EQ(f.reports, c.reports);
}

// The same case on a fresh engine, by the text reader and compiled.
void CheckCompiled(const StrCase& c) {
  SCOPED_TRACE(c.text);
  testing::ExpectSameAsText(testing::TextString(c.text), testing::CompiledString(c.text));
}

TEST(EvalStrTest, Table) {
  // Indexes count from 1: "abc"[3] is "c", while 0 and 4 give an empty string without a report.
  // Bytes above 127 are Windows-1252, so Upper turns \xfc into \xdc and leaves \xdf. IStr rounds
  // halves to the even number: 2.5 gives 2 and 3.5 gives 4, which with -1 from -1.2 makes "24-1".
  const StrCase cases[] = {
      {"\"abc\" rest", true, "abc", "rest", {}},
      {"  'a\"b'", true, "a\"b", "", {}},
      {"\"a'b\"", true, "a'b", "", {}},
      {"\"abc", false, "old", "\"abc", {}},
      {"5", false, "old", "5", {}},
      {"\"abc\"[3]", true, "c", "", {}},
      {"\"abc\"[0]", true, "", "", {}},
      {"\"abc\"[4]", true, "", "", {}},
      {"\"abc\"[1+1]", true, "b", "", {}},
      {"\"abc\"[2", true, "abc", "",
       {{"Syntaxfehler: Ein einzelnes Zeichen wird mit \"String[Nummer]\" extrahiert", ""}}},
      {"\"a\" + \"b\" + \"c\"", true, "abc", "", {}},
      {"\"a\"[1] + \"bc\"[2]", true, "ac", "", {}},
      {"\"a\" + 5", false, "a", "5", {}},
      {"TAB1", true, "\t", "1", {}},
      {"TABLE", false, "old", "TABLE", {}},
      {"CRLF + CR", true, "\r\n\r\n", "", {}},
      {"Sigdelimiter", true, "-- ", "", {}},
      {"Upper(\"gr\xfc\xdf\")", true, "GR\xdc\xdf", "", {}},
      {"Lower(\"\xc4\xd6\")", true, "\xe4\xf6", "", {}},
      {"EscRegExp(\"a.b\")", true, "a\\.b", "", {}},
      {"Chr(65)", true, "A", "", {}},
      {"Chr(0)", true, "", "", {{"Chr(x) ist nur mit 1-255 zul\xe4ssig, nicht mit 0", ""}}},
      {"Left(\"abc\", 5) + Right(\"abc\", 3) + Right(\"abc\", 2)", true, "abcbc", "", {}},
      {"CutLeft(\"abc\", 1) + CutLeft(\"abc\", 3) + CutRight(\"abc\", 1)", true, "bcab", "", {}},
      {"Copy(\"abcdef\", 0, 2) + Copy(\"abc\", 5, 1) + Copy(\"abcdef\", 3, 2)", true, "abcd", "", {}},
      {"Trim(\" a \") + LTrim(\" b \") + RTrim(\" c \")", true, "ab  c", "", {}},
      {"FillChar(\"ab\", 3) + FillChar(\"x\", 0)", true, "ababab", "", {}},
      {"SafeFileName(\"../a/b\\\\c\" + CRLF + \"d.txt\")", true, "___a_b__c__d.txt", "", {}},
      {"SafeFileName(\"\") + SafeFileName(\"...\")", true, "____", "", {}},
      {"Replace(\"abab\", \"b\", \"X\")", true, "aXaX", "", {}},
      {"Replace(\"abb\", \"b\", \"X\")", true, "aXX", "", {}},
      {"Replace(\"abc\", \"\", \"X\") + Replace(\"\", \"a\", \"X\")", true, "abc", "", {}},
      {"Extract(\"[0-9]+\", \"ab12cd34\") + Extract(\"x\", \"abc\")", true, "12", "", {}},
      {"Str(1/3)", true, "0.333333333333333", "", {}},
      {"Str(2.5, 6)", true, "   2.5", "", {}},
      {"Str(2/3, 0, 3)", true, "0.667", "", {}},
      {"Str 5", true, "", "5", {{"Falsche Syntax, korrekt w\xe4re \"Str(Zahl[,Zahl[,Zahl]])\"", "5"}}},
      {"IStr(2.5) + IStr(3.5) + IStr(-1.2)", true, "24-1", "", {}},
      {"IStr(-0.4) + IStr(-0.5)", true, "00", "", {}},  // no "-0"
      {"Lower", true, "", "", {{kSyntax + "Lower\" braucht Parameter!", ""}}},
      {"Lower(5)", true, "", "", {{kSyntax + "Lower\" erwartet als 1. Parameter einen String", "5"},
                                 {kSyntax + "Lower\" braucht nur 1 Parameter", "5"}}},
      {"Left(\"a\")", true, "", "", {{kSyntax + "Left\" erwartet 2 und nicht nur 1 Parameter", ""}}},
      {"Lower(\"A\", \"B\")", true, "a", "", {{kSyntax + "Lower\" braucht nur 1 Parameter", ", \"B\""}}},
  };
  for (const auto& c : cases) {
    testing::EngineFixture f;
    Check(f, c);
    CheckCompiled(c);
  }
}

TEST(EvalStrTest, VariablesAndBareParameters) {
  testing::EngineFixture f;
  f.engine.Vars.SetVar("x", "val");
  // The callback puts brackets around its parameter, so an empty one still shows: Bare without an
  // argument gives "[]" together with a report.
  f.engine.Str.RegisterStrFunction("Bare", "$", true, 0, [](TStrParameter& p) { return "[" + p.StrParam[0] + "]"; });
  const StrCase cases[] = {
      {"%X% + \"!\"", true, "val!", "", {}},
      {"%x%[2]", true, "a", "", {}},
      {"%Y%", false, "old", "", {{"Verwendung einer uninitialisierten Variable \"%Y%\"", ""}}},
      {"Bare(plain words)", true, "[plain words]", "", {}},
      {"Bare \"lit\"", true, "[lit]", "", {}},
      {"Bare", true, "[]", "", {{kSyntax + "Bare\" braucht einen Stringparameter", ""}}},
  };
  // Goes through Check alone: the compiled comparison receives just the case, not this engine with
  // its variable and function.
  for (const auto& c : cases) Check(f, c);
}

TEST(EvalStrTest, MissingVariableInALineThatDoesNotRunIsEmpty) {
  testing::EngineFixture f;
  // Stands for a line inside a block whose condition failed. In a line that runs, a missing
  // variable is reported and EvalStr returns false, as for %Y% above.
  f.engine.If.IfDepth = 1;
  f.engine.If.ExecFlag(1) = false;
  std::string text = "%NOPE%";
  std::string value = "old";
  EXPECT_TRUE(f.engine.Str.EvalStr(text, value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(f.reports.empty());
}

// A value a script builds is bounded: beyond 64 MiB the line fails before
// the memory is asked for, also through a product of counts that would
// wrap around as an integer.
TEST(EvalStrTest, ValuesOver64MiBAreRefusedBeforeTheyAreBuilt) {
  // The limit is 67,108,864 bytes. 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would
  // pass a check made after multiplying. Replace would build 1,000,000 * 100 bytes from arguments
  // that are each within the limit.
  const char* expressions[] = {
      "FillChar(\"xxxxxxxxxx\", 200000000)",
      "FillChar(FillChar(\"x\", 65536), 65536)",
      "Str(3.4*1!,4*1!2)",
      "Replace(FillChar(\"a\", 1000000), \"a\", FillChar(\"b\", 100))",
      "WordWrap(FillChar(\"a \", 1000000), 1, FillChar(\"b\", 100))",
  };
  for (const char* expression : expressions) {
    SCOPED_TRACE(expression);
    testing::EngineFixture f;
    std::string text = expression, value;
    EXPECT_THROW(f.engine.Str.EvalStr(text, value), EValueTooLong);
  }
  testing::EngineFixture f;
  std::string text = "FillChar(\"x\", 1048576) + FillChar(\"y\", 1048576)", value;
  ASSERT_TRUE(f.engine.Str.EvalStr(text, value));
  EXPECT_EQ(value.size(), 2u << 20);
}

TEST(WordWrapTest, Table) {
  // At width 7, "aaa bbb" with its 7 characters is broken when more text follows, yet the last
  // piece "bbb ccc" of the same length stays whole; its prefix does not count towards the width. A
  // word longer than the width is kept in one piece.
  const struct {
    std::string text;
    int width;
    std::string prefix;
    std::string out;
  } rows[] = {
      {"aaa bbb ccc", 7, "> ", "aaa\r\n> bbb ccc"},
      {"aaa bbb ccc ddd", 8, "", "aaa bbb\r\nccc ddd"},
      {"one\r\ntwo", 80, "", "one\r\ntwo"},
      {"one\ntwo", 80, "> ", "one\r\n> two"},
      {"longwordwithoutspace x", 5, "", "longwordwithoutspace\r\nx"},
      {"", 5, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(WordWrap(r.text, r.width, r.prefix), r.out);
  }
}

TEST(GetDateTimeTest, Format) {
  // 2026-03-04 05:06:07.089 in the local zone of the test run.
  std::tm t {};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026.
  t.tm_year = 126;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 5;
  t.tm_min = 6;
  t.tm_sec = 7;
  t.tm_isdst = -1;
  const long long ms = static_cast<long long>(std::mktime(&t)) * 1000 + 89;
  // In these formats "mm" is the month and "nn" the minute.
  EXPECT_EQ(FormatDateTime("yyyymmddhhnnss", ms), "20260304050607");
  EXPECT_EQ(FormatDateTime("d.m.yy h:n:s.zzz", ms), "4.3.26 5:6:7.089");
  // The quoted 'um' is copied as it stands instead of being read as format letters.
  EXPECT_EQ(FormatDateTime("dddd, d. mmmm 'um' hh am/pm", ms), "Mittwoch, 4. M\xe4rz um 05 am");
}

}  // namespace
}  // namespace tavrin
