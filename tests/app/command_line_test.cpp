/*
 * Passes argument lists, without a program name, to ParseCommandLine and compares what comes back:
 * the filled options and an error text that is empty for a good line. Most cases stand in tables,
 * one row per command line, and a loop labels each row so that a failure names it. The rest are
 * single calls for plain switches and for options whose value may be left out. No state is carried
 * from one call to the next, so rows can be added or moved freely.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Serves only as a label for a failing row, so the space left at the end does no harm; an empty
// list gives an empty label.
std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& a : args) joined += a + " ";
  return joined;
}

TEST(CommandLineTest, GoodCommandLines) {
  // Each row states every column, so it also checks that an option leaves the others at their
  // defaults. "--home /h" and "--home=/h" must give the same result.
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
  // Neither --quiet nor --wait implies the other.
  EXPECT_FALSE(ParseCommandLine({"--quiet"}).options.wait);
  EXPECT_FALSE(ParseCommandLine({"--wait"}).options.quiet);
}

TEST(CommandLineTest, BadCommandLinesSayWhatIsWrong) {
  // The texts are compared in full, so a reworded message needs its row changed. "--home" and
  // "--home=" differ: the first has no value, the second an empty one. A lone --trace-file turns
  // tracing on, which is why its row with --eval gets the message about --trace.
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
      {{"--accept"}, "--accept goes with --test"},
      {{"--test", "t", "--try", "p.txt"}, "--test goes with none of --try, --check and --eval"},
      {{"--test", "t", "--trace"}, "--trace goes with a run or --try"},
      {{"--diff", "--check"}, "--diff goes with a run, --try or --test"},
      {{"--yes"}, "--yes goes with --undo"},
      {{"--undo", "0"}, "option --undo takes a run's number (1 or more), not 0"},
      {{"--runs", "--undo"}, "only one of --runs and --undo may be given"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.error);
    EXPECT_EQ(ParseCommandLine(r.args).error, r.error);
  }
}

// A bare --trace takes no value: what follows it is the next option.
// The words after --accept up to the next option are case names; a
// number after --runs or --undo is a run's.
TEST(CommandLineTest, TestSuitesAndRuns) {
  const CommandLine accept = ParseCommandLine({"--test", "t/", "--accept", "a", "b", "--diff"}).options;
  EXPECT_EQ(accept.test_dir, "t/");
  EXPECT_TRUE(accept.accept);
  EXPECT_EQ(accept.accept_names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(accept.diff);
  EXPECT_TRUE(ParseCommandLine({"--test", "t", "--accept"}).options.accept_names.empty());
  const CommandLine undo = ParseCommandLine({"--undo", "7", "--yes"}).options;
  EXPECT_TRUE(undo.undo);
  EXPECT_EQ(undo.undo_number, 7);
  EXPECT_TRUE(undo.yes);
  // --yes is not taken for the number, which stays 0. As 0 stands for "none given", a typed
  // "--undo 0" is refused as an error.
  EXPECT_EQ(ParseCommandLine({"--undo", "--yes"}).options.undo_number, 0);
  EXPECT_EQ(ParseCommandLine({"--runs", "3"}).options.runs_number, 3);
}

TEST(CommandLineTest, TraceLevelAndFile) {
  // Without a level, both --trace and --trace-file mean kLines; with neither option the level
  // stays unset, which differs from every real level.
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
  // The option after a bare --trace must still take effect, not be swallowed as its level.
  EXPECT_EQ(ParseCommandLine({"--trace", "--console"}).options.ui, UiChoice::kConsole);
}

}  // namespace
}  // namespace tavrin
