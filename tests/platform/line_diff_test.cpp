#include "platform/line_diff.h"

#include <gtest/gtest.h>

#include <random>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string Diff(const std::string& old_text, const std::string& new_text, std::size_t context = 3) {
  return UnifiedDiff(LineViews(old_text), LineViews(new_text), "a", "b", context);
}

TEST(LineDiffTest, HunksAsDiffWritesThem) {
  const struct {
    const char* name;
    std::string old_text, new_text, diff;
  } rows[] = {
      {"same", "a\nb\n", "a\nb\n", ""},
      {"both empty", "", "", ""},
      {"one line changed", "a\nb\nc\n", "a\nB\nc\n", "--- a\n+++ b\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
      {"into an empty text", "", "x\n", "--- a\n+++ b\n@@ -0,0 +1 @@\n+x\n"},
      {"all removed", "x\ny\n", "", "--- a\n+++ b\n@@ -1,2 +0,0 @@\n-x\n-y\n"},
      {"a line added at the top", "b\nc\n", "a\nb\nc\n", "--- a\n+++ b\n@@ -1,2 +1,3 @@\n+a\n b\n c\n"},
      {"context cut to three lines",
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
       "1\n2\n3\n4\nV\n6\n7\n8\n9\n",
       "--- a\n+++ b\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+V\n 6\n 7\n 8\n"},
      {"changes seven lines apart make two hunks",
       "a\n1\n2\n3\n4\n5\n6\n7\nb\n",
       "A\n1\n2\n3\n4\n5\n6\n7\nB\n",
       "--- a\n+++ b\n@@ -1,4 +1,4 @@\n-a\n+A\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-b\n+B\n"},
      {"changes six lines apart share one",
       "a\n1\n2\n3\n4\n5\n6\nb\n",
       "A\n1\n2\n3\n4\n5\n6\nB\n",
       "--- a\n+++ b\n@@ -1,8 +1,8 @@\n-a\n+A\n 1\n 2\n 3\n 4\n 5\n 6\n-b\n+B\n"},
      {"removed before added", "k\nx\ny\nk\n", "k\np\nq\nk\n",
       "--- a\n+++ b\n@@ -1,4 +1,4 @@\n k\n-x\n-y\n+p\n+q\n k\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Diff(row.old_text, row.new_text), row.diff);
  }
}

TEST(LineDiffTest, NoContextAsked) {
  EXPECT_EQ(Diff("a\nb\nc\n", "a\nB\nc\n", 0), "--- a\n+++ b\n@@ -2 +2 @@\n-b\n+B\n");
}

TEST(LineDiffTest, LineViewsKeepALastLineWithoutEnd) {
  EXPECT_EQ(LineViews("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_TRUE(LineViews("").empty());
  EXPECT_EQ(LineViews("a\r\n"), (std::vector<std::string_view>{"a\r"}));
}

// Past the search bound the differing middle is replaced whole: the diff
// still turns the one text into the other.
TEST(LineDiffTest, TooManyDifferencesStillMakeACorrectDiff) {
  std::vector<std::string> old_lines, new_lines;
  for (std::size_t i = 0; i < kMaxEditSearch; ++i) {
    old_lines.push_back("old " + std::to_string(i));
    new_lines.push_back("new " + std::to_string(i));
  }
  old_lines.insert(old_lines.begin(), "head");
  new_lines.insert(new_lines.begin(), "head");
  std::vector<std::string_view> a(old_lines.begin(), old_lines.end()), b(new_lines.begin(), new_lines.end());
  const std::vector<DiffRun> runs = DiffLines(a, b);
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_EQ(runs[0].kind, DiffRun::Kind::kKept);
  EXPECT_EQ(runs[1].kind, DiffRun::Kind::kRemoved);
  EXPECT_EQ(runs[1].count, kMaxEditSearch);
  EXPECT_EQ(runs[2].kind, DiffRun::Kind::kAdded);
  EXPECT_EQ(runs[2].new_start, 1U);
}

int ChangedLines(const std::string& diff) {
  int changed = 0;
  for (const std::string_view line : LineViews(diff)) {
    if (line.starts_with("---") || line.starts_with("+++")) continue;
    changed += line.starts_with('-') || line.starts_with('+');
  }
  return changed;
}

// GNU patch applies every diff to give the new text, and GNU diff --minimal
// finds no shorter edit: random texts over a few distinct lines, where
// many alignments are possible.
TEST(LineDiffTest, AgreesWithGnuPatchAndDiff) {
  testing::TempDir dir;
  std::mt19937 random(20270101);
  const char* words[] = {"a", "b", "c", "d", ""};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> old_lines, new_lines;
    const auto fill = [&](std::vector<std::string>& lines) {
      const int count = static_cast<int>(random() % 30);
      for (int i = 0; i < count; ++i) lines.push_back(words[random() % 5]);
    };
    fill(old_lines);
    new_lines = old_lines;
    for (int edits = static_cast<int>(random() % 8); edits > 0; --edits) {
      const std::size_t at = new_lines.empty() ? 0 : random() % new_lines.size();
      if (random() % 2 == 0 && !new_lines.empty()) {
        new_lines.erase(new_lines.begin() + static_cast<long>(at));
      } else {
        new_lines.insert(new_lines.begin() + static_cast<long>(at), words[random() % 5]);
      }
    }
    const std::string old_text = Joined(old_lines), new_text = Joined(new_lines);
    dir.Write("old", old_text);
    dir.Write("new", new_text);
    const std::string diff = Diff(old_text, new_text, static_cast<std::size_t>(random() % 4));
    if (diff.empty()) {
      EXPECT_EQ(old_text, new_text);
      continue;
    }
    dir.Write("change.diff", diff);
    const auto patched = testing::RunProgram(
        {"/usr/bin/patch", "-s", "-o", dir.File("patched"), "-i", dir.File("change.diff"), dir.File("old")});
    ASSERT_EQ(patched.exit_status, 0) << diff << patched.out << patched.err;
    EXPECT_EQ(dir.Read("patched"), new_text) << diff;
    const auto gnu = testing::RunProgram({"/usr/bin/diff", "--minimal", "-U0", dir.File("old"), dir.File("new")});
    EXPECT_EQ(ChangedLines(diff), ChangedLines(gnu.out)) << diff << gnu.out;
  }
}

}  // namespace
}  // namespace tavrin
