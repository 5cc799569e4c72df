/*
 * Checks ParseCommandLine through tables of argument lists, comparing the options it returns or
 * the exact error text. The lists hold the arguments alone, without a program name. A good line
 * must leave the error empty, so each test looks at that string as well as at the options or in
 * place of them.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Makes the label that a failing row is reported with: {"--home", "/h"} gives "--home /h " with a
// trailing blank.
std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& a : args) joined += a + " ";
  return joined;
}

TEST(CommandLineTest, GoodCommandLines) {
  // The optionals are empty when an option is not given. Values are accepted both as the next
  // argument and after "=", and the rows cover both forms.
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> home, server;
    UiChoice ui;
    OnScriptError on_error;
  } rows[] = {
      {{}, std::nullopt, std::nullopt, UiChoice::kAuto, OnScriptError::kEnd},
      {{"--home", "/h"}, "/h", std::nullopt, UiChoice::kAuto, OnScriptError::kEnd},
      {{"--home=/h", "--server=store:/s"}, "/h", "store:/s", UiChoice::kAuto, OnScriptError::kEnd},
      {{"--server", "/s", "--console"}, std::nullopt, "/s", UiChoice::kConsole, OnScriptError::kEnd},
      {{"--gui", "--on-error=skip"}, std::nullopt, std::nullopt, UiChoice::kGui, OnScriptError::kSkip},
      {{"--on-error", "end"}, std::nullopt, std::nullopt, UiChoice::kAuto, OnScriptError::kEnd},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(Joined(r.args));
    const auto result = ParseCommandLine(r.args);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.options.home, r.home);
    EXPECT_EQ(result.options.server, r.server);
    EXPECT_EQ(result.options.ui, r.ui);
    EXPECT_EQ(result.options.on_error, r.on_error);
  }
  EXPECT_TRUE(ParseCommandLine({"--help"}).options.help);
  EXPECT_TRUE(ParseCommandLine({"-h"}).options.help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).options.version);
  EXPECT_TRUE(ParseCommandLine({"-v"}).options.verbose);
  EXPECT_TRUE(ParseCommandLine({"--verbose"}).options.verbose);
  EXPECT_FALSE(ParseCommandLine({}).options.verbose);
  EXPECT_TRUE(ParseCommandLine({"-q"}).options.quiet);
  EXPECT_TRUE(ParseCommandLine({"--quiet", "--wait"}).options.wait);
  // Neither of the two options switches on the other.
  EXPECT_FALSE(ParseCommandLine({"--quiet"}).options.wait);
  EXPECT_FALSE(ParseCommandLine({"--wait"}).options.quiet);
}

TEST(CommandLineTest, BadCommandLinesSayWhatIsWrong) {
  // A missing value and an empty one are told apart: "--home" and "--home=" have different
  // messages. The last two rows hold options that are valid alone but not together.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } rows[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"script.def"}, "unexpected argument script.def"},
      {{"--home"}, "option --home needs a value"},
      {{"--home="}, "option --home needs a non-empty value"},
      {{"--on-error=maybe"}, "--on-error must be 'end' or 'skip', not 'maybe'"},
      {{"--on-error"}, "option --on-error needs a value"},
      {{"--console=yes"}, "option --console takes no value"},
      {{"--wait=5"}, "option --wait takes no value"},
      {{"--trace=all"}, "--trace must be 'actions', 'lines' or 'values', not 'all'"},
      {{"--trace-file"}, "option --trace-file needs a value"},
      {{"--trace", "--check"}, "--trace goes with a run or --try"},
      {{"--trace-file=t", "--eval", "1"}, "--trace goes with a run or --try"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.error);
    EXPECT_EQ(ParseCommandLine(r.args).error, r.error);
  }
}

// A bare --trace takes no value: what follows it is the next option.
TEST(CommandLineTest, TraceLevelAndFile) {
  // A trace file alone turns tracing on: "--trace-file=t.txt" gives the level kLines, the same as
  // a bare --trace. Without either option the level stays empty.
  const struct {
    std::vector<std::string> args;
    std::optional<TraceLevel> level;
    std::optional<std::string> file;
  } rows[] = {
      {{}, std::nullopt, std::nullopt},
      {{"--trace", "--console"}, TraceLevel::kLines, std::nullopt},
      {{"--trace=actions"}, TraceLevel::kActions, std::nullopt},
      {{"--trace=lines", "--try", "p.txt"}, TraceLevel::kLines, std::nullopt},
      {{"--trace=values", "--trace-file", "t.txt"}, TraceLevel::kValues, "t.txt"},
      {{"--trace-file=t.txt"}, TraceLevel::kLines, "t.txt"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(Joined(r.args));
    const auto result = ParseCommandLine(r.args);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.options.trace, r.level);
    EXPECT_EQ(result.options.trace_file, r.file);
  }
  // The table does not compare the user interface, so this shows that --console was really read as
  // an option of its own and not swallowed as a trace level.
  EXPECT_EQ(ParseCommandLine({"--trace", "--console"}).options.ui, UiChoice::kConsole);
}

}  // namespace
}  // namespace tavrin
