/*
 * Checks the numeric expression evaluator: operators, built-in and registered functions,
 * arithmetic errors and limits on nesting. EvalNum reads as far as the text makes sense as a
 * number, stores the value and leaves the rest in the text. Syntax errors go to the fixture's
 * reports and still leave a value, whereas arithmetic failures are thrown as EMathError with a
 * kind.
 */
#include "expr/num_expr.h"

#include <gtest/gtest.h>

#include "expr/math_error.h"
#include "support/engine_fixture.h"

namespace tavrin {
namespace {

using testing::Reported;

struct NumCase {
  std::string text;
  double value;
  std::string rest;
  std::vector<Reported> reports;
};

TEST(EvalNumTest, Table) {
  // The two halves enclose the text at which reading stopped, so "2x" is reported with "x" between
  // them.
  const std::string formula = "Fehler in Formel, ab \"";
  const std::string tail = "\" keine sinnvolle Interpretation m\xf6glich";
  // Powers group from the left: 2^3^2 is 8^2, or 64. Factorials chain, so 3!! is 6!, or 720. Count
  // includes overlapping matches: "aa" starts at three places in "aaaa", and an empty search text
  // matches at all four gaps of "abc". Pos counts from 1 and gives 0 when nothing is found.
  const NumCase cases[] = {
      {"", 0, "", {}},
      {"= 5", 0, "= 5", {}},
      {"2+3*4", 14, "", {}},
      {"1+2*3^2-4", 15, "", {}},
      {"2^3^2", 64, "", {}},
      {"2*-3", -6, "", {}},
      {"-4+1", -3, "", {}},
      {"10/4", 2.5, "", {}},
      {"12.375", 12.375, "", {}},
      {"3!!", 720, "", {}},
      {"0!", 1, "", {}},
      {"(1+2)*3", 9, "", {}},
      {"(1+2", 3, "", {}},
      {"2*(3+(4-1))", 12, "", {}},
      {"5 = 5", 5, "= 5", {}},
      {"1 2", 1, "2", {}},
      {"7, 8", 7, ", 8", {}},
      {"4 %X%", 4, "%X%", {}},
      {"1\t+1", 1, "\t+1", {}},
      {".5", 5, "", {{formula + ".5" + tail, ".5"}}},
      {"--1", -1, "", {{formula + "-1" + tail, "-1"}}},
      {"1..5", 1.5, "", {{formula + ".5" + tail, ".5"}}},
      {"2.5!", 2.5, "", {{"Fakult\xe4t ist nur bei ganzen und positiven Zahlen zul\xe4ssig", "!"}}},
      {"abs(-3)", 3, "", {}},
      {"ABS (-3)", 3, "", {}},
      {"P I", 3.14159265358979, "", {}},
      {"pi*2", 6.28318530717958, "", {}},
      {"Count(\"a\", \"banana\")", 3, "", {}},
      {"Count(\"aa\", \"aaaa\")", 3, "", {}},
      {"Count(\"\", \"abc\")", 4, "", {}},
      {"Count(\"abcd\", \"ab\")", 0, "", {}},
      {"Pos(\"n\", \"banana\")", 3, "", {}},
      {"Pos(\"x\", \"banana\")", 0, "", {}},
      {"Length(\"abc\") + Len(\"\")", 3, "", {}},
      {"Ord(\"A\")", 65, "", {}},
      {"Ord(\"\")", 0, "", {}},
      {"Max()", 0, "", {}},
      {"Max(4)", 4, "", {}},
      {"Max(1, 7, 3)", 7, "", {}},
      {"Min(3, -1, 2) + 1", 0, "", {}},
      {"SGN(-2) + SGN(0) * 10 + SGN(5) * 100", 99, "", {}},
      {"Trunc(-2.7)", -2, "", {}},
      {"Sqrt(16)", 4, "", {}},
      {"Val(\"2+3\")", 5, "", {}},
      {"Val(\"2 x\")", 2, "", {{"Ung\xfcltiger numerischer Ausdruck \"2 x\"", "2 x"}}},
      {"2x", 2, "", {{formula + "x" + tail, "x"}}},
      {"Count(\"a\")", 0, "",
       {{"Syntaxfehler: Die Funktion \"Count\" erwartet 2 und nicht nur 1 Parameter", ")"}}},
      {"Abs(1, 2) ", 1, "2) ", {{"Syntaxfehler: Die Funktion \"Abs\" braucht nur 1 Parameter", ", 2) "}}},
      {"pi() + 1", 1, "", {{"Syntaxfehler: Unbekannte numerische Funktion \"PI\"", "() + 1"}}},
      {"Abs 5", 0, "5", {{"Syntaxfehler: Unbekannte numerische Funktion \"ABS\"", "5"}}},
      {"foo(1) + 2", 2, "", {{"Syntaxfehler: Unbekannte numerische Funktion \"FOO\"", "(1) + 2"}}},
      {"foo", 0, "", {{"Syntaxfehler: Unbekannte numerische Funktion \"FOO\"", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::EngineFixture f;
    std::string text = c.text;
    // Starting from -1 proves that rows expecting 0 really had their result written.
    double value = -1;
    // Empty or faulty text still returns true; the return value does not signal a syntax error.
    ASSERT_TRUE(f.engine.Num.EvalNum(text, value));
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(text, c.rest);
    EXPECT_EQ(f.reports, c.reports);
  }
}

TEST(EvalNumTest, ArithmeticFailuresRaise) {
  // A null kind means the row must not raise: 170! still fits in a double, 171! does not. The
  // minus in -2^2 belongs to the base, because negating 2^2 afterwards would give -4 without an
  // error. 3000000000 lies beyond the signed 32-bit range.
  const struct {
    const char* text;
    const char* kind;
  } rows[] = {
      {"1/0", "EZeroDivide"},      {"0/0", "EInvalidOp"},        {"Sqrt(-1)", "EInvalidOp"},
      {"171!", "EOverflow"},       {"170!", nullptr},            {"10^400", "EOverflow"},
      {"0^2", "EInvalidOp"},       {"-2^2", "EInvalidOp"},       {"Trunc(3000000000)", "EInvalidOp"},
      {"Random(3000000000)", "EInvalidOp"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    testing::EngineFixture f;
    std::string text = r.text;
    double value = 0;
    if (r.kind == nullptr) {
      EXPECT_NO_THROW(f.engine.Num.EvalNum(text, value));
      continue;
    }
    try {
      f.engine.Num.EvalNum(text, value);
      // Reached when nothing was thrown. FAIL returns from the test function, so later rows are
      // then skipped.
      FAIL() << "no error";
    } catch (const EMathError& e) {
      EXPECT_STREQ(e.Kind(), r.kind);
    }
  }
}

TEST(EvalNumTest, RandomStaysInItsRange) {
  testing::EngineFixture f;
  for (int i = 0; i < 200; ++i) {
    std::string text = "Random(6)";
    double value = -1;
    f.engine.Num.EvalNum(text, value);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 6);
    // Together with the bounds this allows just the whole numbers 0 to 5.
    ASSERT_EQ(value, static_cast<int>(value));
  }
}

TEST(EvalNumTest, WithoutHooksNothingIsRead) {
  NestingBudget budget;
  // Built without the engine, so no hooks are set: the call returns false, zeroes the value and
  // leaves the text untouched.
  NumEvaluator num(budget, 1);
  std::string text = "1+1";
  double value = 7;
  EXPECT_FALSE(num.EvalNum(text, value));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(text, "1+1");
}

TEST(EvalNumTest, RegisteredFunctionsComeAfterTheBuiltIns) {
  testing::EngineFixture f;
  f.engine.Num.RegisterNumFunction("Twice", "#", [](TNumParameter& p) { return 2 * p.NumParam[0]; }, 0);
  f.engine.Num.RegisterNumFunction("Abs", "#", [](TNumParameter&) { return -1.0; }, 0);  // the earlier entry wins
  // The built-in Abs gives 4 and Twice makes it 8; had the later registration won, the result
  // would be -2.
  std::string text = "Twice(Abs(-4))";
  double value = 0;
  f.engine.Num.EvalNum(text, value);
  EXPECT_EQ(value, 8);
}

TEST(EvalNumTest, DeepNestingIsBoundedAndReportedOnce) {
  testing::EngineFixture f;
  std::string text = std::string(1000000, '(') + "1";
  double value = 0;
  ASSERT_TRUE(f.engine.Num.EvalNum(text, value));
  // A million open parentheses give one report, not one per level.
  ASSERT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.reports[0].message, "Ausdruck ist zu tief verschachtelt (mehr als 200 Ebenen)");
  // The next evaluation starts afresh.
  std::string next = "((2))";
  f.engine.Num.EvalNum(next, value);
  EXPECT_EQ(value, 2);
}

TEST(EvalNumTest, LongFlatExpressionsStayLinear) {
  testing::EngineFixture f;
  std::string text;
  // All 200001 terms sit on one level, so the nesting limit does not apply. Copying the remaining
  // text for each term would make the run time grow with the square of the length.
  for (int i = 0; i < 200000; ++i) text += "1+";
  text += "1";
  double value = 0;
  f.engine.Num.EvalNum(text, value);
  EXPECT_EQ(value, 200001);
  EXPECT_TRUE(f.reports.empty());
}

}  // namespace
}  // namespace tavrin
