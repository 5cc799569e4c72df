#include "platform/process.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace tavrin {
namespace {

TEST(ProcessTest, SplitArguments) {
  const std::pair<const char*, std::vector<std::string>> rows[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"a b\" 'c d' e\\ f", {"a b", "c d", "e f"}},
      {"'it''s' \"say \\\"hi\\\"\"", {"its", "say \"hi\""}},
      {"$(touch x) `id` ; rm -rf y", {"$(touch", "x)", "`id`", ";", "rm", "-rf", "y"}},
      {"\"\" x", {"", "x"}},
  };
  for (const auto& [text, args] : rows) EXPECT_EQ(SplitArguments(text), args) << text;
}

// Only the literal pieces are split: a value keeps its blanks, quotes and
// backslashes inside the argument it stands in, also inside quotes that a
// literal opened and a later literal closes.
TEST(ProcessTest, SplitArgumentsKeepsValuesWhole) {
  const std::string hostile = "Hallo --output=/home/user/.bashrc 'two words' \\-x";
  const std::pair<std::vector<ArgumentPiece>, std::vector<std::string>> rows[] = {
      {{{hostile, false}}, {hostile}},
      {{{"-s ", true}, {hostile, false}, {" --last", true}}, {"-s", hostile, "--last"}},
      {{{"--subject=", true}, {hostile, false}}, {"--subject=" + hostile}},
      {{{"-s '", true}, {"a b", false}, {"' x", true}}, {"-s", "a b", "x"}},
      {{{"-", false}}, {"-"}},
      {{{"a ", true}, {"", false}, {" b", true}}, {"a", "b"}},
  };
  for (const auto& [pieces, args] : rows) EXPECT_EQ(SplitArguments(pieces), args);
}

TEST(ProcessTest, PostingTextNeverReachesAShell) {
  testing::TempDir dir;
  // The program writes its arguments, one a line, into its own folder.
  dir.Write("args.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\n");
  ::chmod(dir.File("args.sh").c_str(), 0755);
  ASSERT_TRUE(RunAndWait(dir.File("args.sh"), SplitArguments("\"$(touch x)\" `touch z` ';' rm -rf y")));
  EXPECT_EQ(dir.Read("args.txt"), "$(touch x)\n`touch\nz`\n;\nrm\n-rf\ny\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("z")));
  EXPECT_FALSE(RunAndWait(dir.File("no-such-program"), {}));
  EXPECT_EQ(StartDocument(false, dir.File("missing.txt"), {}), 2);
  EXPECT_GT(StartDocument(false, "/bin/true", {"one", "two"}), 32);
}

}  // namespace
}  // namespace tavrin
