#include "engine/script_trace.h"

#include <sstream>
#include <gtest/gtest.h>

#include "platform/charsets.h"
#include "platform/cp1252.h"

namespace tavrin {
namespace {

std::string Foreign(char32_t cp) {
  std::string text;
  AppendForeign(text, cp);
  return text;
}

// A posting's text reaches a terminal through the trace: nothing in it may
// act on the terminal, and a long value must not flood a line.
TEST(ScriptTraceTest, ValuesAreQuotedEscapedAndCut) {
  const struct {
    const char* name;
    std::string value;
    std::string shown;  // UTF-8, in escapes: the sources are compiled for Windows-1252
  } rows[] = {
      {"plain", "Re: Hallo", "\"Re: Hallo\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line breaks and tab", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
      {"escape sequence", "\x1b]0;title\x07", "\"\\x1b]0;title\\x07\""},
      {"delete", "a\x7f", "\"a\\x7f\""},
      {"Windows-1252 letters", "Gr\xfc\xdf\x65 \x80", "\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\""},
      {"C1 control from an undefined byte", "a\x81z", "\"a\\u0081z\""},
      {"foreign character", "a" + Foreign(0x1F600) + "z", "\"a\xf0\x9f\x98\x80z\""},
      {"foreign C1 control", Foreign(0x9B) + "[2J", "\"\\u009b[2J\""},
      {"sixty characters", std::string(60, 'x'), "\"" + std::string(60, 'x') + "\""},
      {"one more", std::string(61, 'x'), "\"" + std::string(60, 'x') + "\"\xe2\x80\xa6 (61 characters)"},
      {"a foreign character counts one", std::string(59, 'x') + Foreign(0x1F600) + "y",
       "\"" + std::string(59, 'x') + "\xf0\x9f\x98\x80\"\xe2\x80\xa6 (61 characters)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Cp1252ToUtf8(ScriptTrace::Quoted(r.value)), r.shown);
  }
}

TEST(ScriptTraceTest, ThePostingLineEscapesTheMessageId) {
  std::ostringstream out;
  ScriptTrace trace(out, TraceLevel::kActions);
  trace.BeginPosting("de.test 7 <\x1b]2;x\x07@example.org>");
  trace.Line(0, "tavrin.def", 3, "Do Copy to Group \"de.alt\"", true);
  trace.Action("copy to group \"de.alt\"");
  trace.EndPosting();
  EXPECT_EQ(out.str(),
            "== de.test 7 <\\x1b]2;x\\x07@example.org>\n"
            "tavrin.def:3:   copy to group \"de.alt\"\n");
}

// A loop's fourth iteration and what follows it are left out, also inside
// an inner loop; actions never are, and each loop says how much it left
// out when it ends.
TEST(ScriptTraceTest, LoopsAreShownForTheirFirstIterations) {
  std::ostringstream out;
  ScriptTrace trace(out, TraceLevel::kLines);
  trace.BeginPosting("g 1 <m@x>");
  for (int i = 1; i <= 5; ++i) {
    trace.LoopIteration(0, "t.def", 1);
    trace.Line(5, "t.def", 2, "For inner", true);
    for (int j = 1; j <= 4; ++j) {
      trace.LoopIteration(5, "t.def", 2);
      trace.Line(10, "t.def", 3, "Do Inc Counter \"c\"", true);
      if (i == 5 && j == 4) trace.Action("copy");
    }
    trace.Line(5, "t.def", 4, "Next", true);
  }
  trace.Line(0, "t.def", 6, "Quit", true);
  trace.EndPosting();
  std::string expected = "== g 1 <m@x>\n";
  for (int i = 1; i <= 3; ++i) {
    expected += "t.def:2: For inner\n";
    for (int j = 1; j <= 3; ++j) expected += "t.def:3: Do Inc Counter \"c\"\n";
    expected += "t.def:2: … 1 more iteration\n";
    expected += "t.def:4: Next\n";
  }
  expected += "t.def:3:   copy\n";
  expected += "t.def:1: … 2 more iterations\n";
  expected += "t.def:6: Quit\n";
  EXPECT_EQ(out.str(), Cp1252ToUtf8(expected));
}

}  // namespace
}  // namespace tavrin
