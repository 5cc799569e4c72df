// tavrin --test as a user runs it: a small suite over a home, the script
// edited between runs.
#include "app/script_suite.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/small_posting.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::BuildPath;
using testing::RunProgram;
using testing::SmallPosting;
using testing::TempDir;

// Copies what is in de.test, fixes Outlook's "AW:" and counts it.
constexpr const char* kScript =
    "Do Define Counter \"Treffer\"\n"
    "Set %BETREFF% = Header(\"Subject\")\n"
    "If %BETREFF% like \"^AW: \"\n"
    "  Set %NEU% = \"Re: \" + Copy(%BETREFF%, 5, Length(%BETREFF%))\n"
    "  Subject: %NEU%\n"
    "  Do Inc Counter \"Treffer\"\n"
    "EndIf\n"
    "If Header(\"Newsgroups\") contains \"de.test\"\n"
    "  Do Copy to Group \"de.kopie\"\n"
    "EndIf\n";


// Replaces the first occurrence only, so a name that stands twice needs two nested calls. A text
// that is not found fails the test and comes back unchanged; without that check an edit that no
// longer matches kScript would go on as if the script had been changed.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each test gets its own three folders. The settings folder is kept apart from the home, so a test
// can tell in which of the two a stray file landed.
class ScriptSuiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.Write("tavrin.def", kScript);
    std::filesystem::create_directory(Suite());
    // This posting takes both branches of kScript: "AW: " is four characters, so Copy from 5
    // leaves "Frage" and the subject becomes "Re: Frage", Treffer goes to 1, and the group de.test
    // triggers the copy.
    suite_.Write("aw.eml", SmallPosting("de.test", "AW: Frage", "aw"));
  }
  std::string Suite() const { return suite_.Path(); }
  // Runs the real program as its own process. The extra arguments follow the suite folder, as in
  // --test DIR --accept aw. Both environment variables are set here, so the settings of whoever
  // runs the tests do not reach the outcome.
  testing::ProgramResult Test(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {BuildPath("src/app/tavrin"), "--home", home_.Path(), "--test", Suite()};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(args, {"XDG_CONFIG_HOME=" + config_.Path(), "TAVRIN_HOME="});
  }
  // Records what the script does now as the expected outcome. It has to come before a test edits
  // the script, as later runs are compared with this record.
  void Accept() { ASSERT_EQ(Test({"--accept"}).exit_status, 0); }
  TempDir home_, config_, suite_;
};

TEST_F(ScriptSuiteTest, AcceptedOutcomePasses) {
  Accept();
  const std::string expected = suite_.Read("aw.expected");
  for (const char* part : {"== de.test 1 <aw@example.org>\n", "copy to group \"de.kopie\" (simulated)\n",
                           "counter \"Treffer\" + 1\n", "  Subject: Re: Frage\n", "== counters\nTreffer: 1\n"}) {
    EXPECT_NE(expected.find(part), std::string::npos) << part << "\n" << expected;
  }
  // Reviewed in version control: nothing of this machine or this run.
  EXPECT_EQ(expected.find(home_.Path()), std::string::npos) << expected;
  EXPECT_EQ(expected.find("/tmp"), std::string::npos) << expected;
  const auto again = Test();
  EXPECT_EQ(again.exit_status, 0) << again.out << again.err;
  // Compared whole, not searched: a passing run prints nothing beyond the case line and the
  // totals.
  EXPECT_EQ(again.out, "ok   aw\n1 passed, 0 failed\n");
}

// Each edit of the script changes one part of the outcome; the case fails
// and the diff shows that part, removed and added.
TEST_F(ScriptSuiteTest, AChangedOutcomeFailsWithItsDiff) {
  // Recorded once, from the unedited script. The rows below never accept, so each is compared with
  // this same outcome and not with the row before it.
  Accept();
  const struct {
    const char* name;
    std::string script;
    // Pieces of the diff with their leading sign, so a line that is merely shown as context does
    // not match. The counter row renames Treffer twice, since the script defines it and then
    // increments it. The error row puts the division by zero first, so the run ends before the
    // copy, and the copy shows up as removed.
    std::vector<std::string> shown;
  } rows[] = {
      {"a changed action", Replaced(kScript, "\"de.kopie\"", "\"de.archiv\""),
       {"-copy to group \"de.kopie\" (simulated)\n", "+copy to group \"de.archiv\" (simulated)\n"}},
      {"a changed header", Replaced(kScript, "\"Re: \"", "\"Antw: \""),
       {"-  Subject: Re: Frage\n", "+  Subject: Antw: Frage\n"}},
      {"a changed counter", Replaced(Replaced(kScript, "\"Treffer\"", "\"Funde\""), "\"Treffer\"", "\"Funde\""),
       {"-Treffer: 1\n", "+Funde: 1\n"}},
      {"a new script error", std::string("Set %N% = Str(1 / 0)\n") + kScript,
       {"+error: ", "+after the error: the run ends\n", "+== the run ended (exit status 1)\n",
        "-copy to group \"de.kopie\" (simulated)\n"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    home_.Write("tavrin.def", row.script);
    const auto result = Test();
    EXPECT_EQ(result.exit_status, 1);
    // Stops at the opening of the hunk header, because the line numbers after it differ from row
    // to row.
    EXPECT_TRUE(result.out.starts_with("FAIL aw: the outcome changed\n--- aw.expected\n+++ aw (this run)\n@@ "))
        << result.out;
    for (const std::string& line : row.shown) EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    EXPECT_TRUE(result.out.ends_with("0 passed, 1 failed\n")) << result.out;
  }
}

// The whole report of a changed case, as a golden file.
TEST_F(ScriptSuiteTest, ReportOfAChangedCase) {
  Accept();
  home_.Write("tavrin.def", Replaced(kScript, "\"de.kopie\"", "\"de.archiv\""));
  const auto result = Test();
  // Opened as binary so that line ends are compared byte for byte. A golden file that cannot be
  // opened reads as empty text.
  std::ifstream golden(std::string(TAVRIN_SOURCE_DIR) + "/tests/data/suite/changed-copy.txt", std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
  EXPECT_EQ(result.out, expected);
}

TEST_F(ScriptSuiteTest, AMissingExpectationFailsAndIsNotRecorded) {
  Accept();
  // Added after the accept, so aw has a recorded outcome and neu has none.
  suite_.Write("neu.eml", SmallPosting("de.test", "Neu", "neu"));
  const auto result = Test();
  EXPECT_EQ(result.exit_status, 1);
  // Also shows that a passing case is still reported beside a failing one, in the order aw, neu.
  EXPECT_NE(result.out.find("ok   aw\nFAIL neu: no expected outcome (neu.expected);"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("--accept neu\n1 passed, 1 failed\n"), std::string::npos) << result.out;
  // A plain run must not write the expectation itself, or the next run would pass on an outcome
  // nobody had looked at.
  EXPECT_FALSE(std::filesystem::exists(suite_.File("neu.expected")));
}

TEST_F(ScriptSuiteTest, AcceptOfOneCaseLeavesTheOthers) {
  suite_.Write("zwei.eml", SmallPosting("de.test", "AW: Zwei", "zwei"));
  Accept();
  const std::string old_zwei = suite_.Read("zwei.expected");
  // Both postings are in de.test, so this edit changes both outcomes: aw is accepted anew, while
  // zwei must still fail against its old record.
  home_.Write("tavrin.def", Replaced(kScript, "\"de.kopie\"", "\"de.archiv\""));
  const auto accepted = Test({"--accept", "aw"});
  EXPECT_EQ(accepted.exit_status, 1) << accepted.out;
  EXPECT_NE(accepted.out.find("accepted aw\nFAIL zwei: the outcome changed\n"), std::string::npos) << accepted.out;
  // An accepted case is counted apart and not as passed, and the one remaining failure keeps the
  // exit status at 1.
  EXPECT_TRUE(accepted.out.ends_with("0 passed, 1 failed, 1 accepted\n")) << accepted.out;
  EXPECT_NE(suite_.Read("aw.expected").find("de.archiv"), std::string::npos);
  EXPECT_EQ(suite_.Read("zwei.expected"), old_zwei);
  const auto unknown = Test({"--accept", "drei"});
  // A wrong case name gives 2, which tells a mistake in the call from a failed case, which gives
  // 1.
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_NE(unknown.err.find("has no case drei"), std::string::npos) << unknown.err;
}

// A script that does not load fails the suite with the check's report,
// before any case runs.
TEST_F(ScriptSuiteTest, AScriptThatDoesNotLoadFailsTheSuite) {
  Accept();
  home_.Write("tavrin.def", std::string(kScript) + "If Subject = \"x\"\n");
  const auto result = Test();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("tavrin.def:11: "), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "0 passed, all failed: the script does not load (the check's report is above)\n");
}

// A folder case: a cross-post stands in both groups and runs once, a
// subfolder names the group of its postings, and the case's tavrin.ini
// keeps a position (posting 1 of de.alt2 is old).
TEST_F(ScriptSuiteTest, AFolderCaseHoldsGroupsAndPositions) {
  const std::string folder = suite_.File("gruppen");
  std::filesystem::create_directories(folder + "/de.alt");
  std::filesystem::create_directories(folder + "/de.alt2");
  // Lies at the top of the case folder, so its Newsgroups field places it, here in two groups. The
  // postings in subfolders go by the folder name instead: x.eml lands in de.alt although its field
  // says de.irgendwo, and becomes number 2 there behind the cross-post.
  std::ofstream(folder + "/1.eml", std::ios::binary) << SmallPosting("de.test,de.alt", "AW: Kreuz", "kreuz");
  std::ofstream(folder + "/de.alt/x.eml", std::ios::binary) << SmallPosting("de.irgendwo", "Hier", "hier");
  std::ofstream(folder + "/de.alt2/1.eml", std::ios::binary) << SmallPosting("de.alt2", "Alt", "alt");
  std::ofstream(folder + "/de.alt2/2.eml", std::ios::binary) << SmallPosting("de.alt2", "Neu", "neu");
  std::ofstream(folder + "/tavrin.ini", std::ios::binary) << "[Groups]\nde.alt2=1\n";
  Accept();
  const std::string expected = suite_.Read("gruppen.expected");
  std::size_t last = 0;
  for (const char* posting : {"== de.test 1 <kreuz@example.org>\n",
                              "== de.alt 1 <kreuz@example.org> not run: a cross-post this run saw in another group\n",
                              "== de.alt 2 <hier@example.org>\n", "== de.alt2 2 <neu@example.org>\n"}) {
    const std::size_t at = expected.find(posting);
    EXPECT_NE(at, std::string::npos) << posting << expected;
    // Each heading must stand after the one before it, so the loop checks the order of the groups
    // as well as their presence.
    EXPECT_GE(at, last) << posting << expected;
    last = at;
  }
  EXPECT_EQ(expected.find("<alt@example.org>"), std::string::npos) << expected;
  // Only the cross-post has an "AW:" subject. Running it in both groups would give 2.
  EXPECT_NE(expected.find("== counters\nTreffer: 1\n"), std::string::npos) << expected;
}

// Nothing leaves a case: no file written, no export, no program started;
// the outcome tells what the script asked for, home paths relative.
TEST_F(ScriptSuiteTest, ACaseIsSandboxed) {
  // Made beforehand so that a real export would have a place to write to; otherwise a missing
  // folder could be the reason that no file appears. The is_empty check below also throws if the
  // folder does not exist.
  std::filesystem::create_directory(home_.File("out"));
  home_.Write("tavrin.def",
              "Do Write Textfile \"notiz.txt\", \"x\"\n"
              "Do Write IniStr \"merk.ini\", \"S\", \"k\", \"v\"\n"
              "Do Export as \"out/p-*.txt\"\n"
              "Do Open \"/usr/bin/touch\", \"" + home_.File("gestartet") + "\"\n");
  Accept();
  const std::string expected = suite_.Read("aw.expected");
  for (const char* part : {"write \"x\" into \"notiz.txt\" (not written)\n",
                           "write \"k\" = \"v\" into [S] of \"merk.ini\" (not written)\n",
                           "export as \"out/p-*.txt\" (simulated)\n", "open \"/usr/bin/touch\""}) {
    EXPECT_NE(expected.find(part), std::string::npos) << part << "\n" << expected;
  }
  EXPECT_FALSE(std::filesystem::exists(home_.File("notiz.txt")));
  EXPECT_FALSE(std::filesystem::exists(config_.File("merk.ini")));
  // The script hands this path to touch, so the file would exist had the program been started.
  EXPECT_FALSE(std::filesystem::exists(home_.File("gestartet")));
  EXPECT_TRUE(std::filesystem::is_empty(home_.File("out")));
  EXPECT_FALSE(std::filesystem::exists(home_.File("tavrin.ini")));
}

// What the run says names no folder of this machine: here the settings
// file of the case, a scratch file, in the message of a group passed.
TEST_F(ScriptSuiteTest, MessagesNameNoFolderOfThisMachine) {
  // An equals sign ends the key in an ini line, so a position for de.a=b could not be stored under
  // its name, and the group is passed.
  std::filesystem::create_directories(suite_.File("gleich/de.a=b"));
  std::ofstream(suite_.File("gleich/de.a=b/1.eml"), std::ios::binary) << SmallPosting("de.test", "x", "x");
  Accept();
  // Compared whole: the message names settings.ini without its folder, and no posting heading
  // appears. The literal is split before "bersprungen" because b is a hex digit and would be read
  // as part of the escape.
  EXPECT_EQ(suite_.Read("gleich.expected"),
            "# gleich: what the script did; tavrin --test DIR --accept gleich records it again\n"
            "message: Gruppe de.a=b \xc3\xbc" "bersprungen: ihr Name kann in settings.ini nicht als Schl\xc3\xbc" "ssel "
            "stehen\n");
}

// Many cases at once give what one at a time gives.
TEST_F(ScriptSuiteTest, CasesInParallelAgreeWithOneAtATime) {
  // The two remainders mix the outcomes, so results swapped between cases would show: p0 is copied
  // and counted, p1 neither, p2 only counted, p3 only copied.
  for (int i = 0; i < 40; ++i) {
    suite_.Write("p" + std::to_string(i) + ".eml",
                 SmallPosting(i % 3 == 0 ? "de.test" : "de.sonst", (i % 2 == 0 ? "AW: " : "") + std::to_string(i),
                         "p" + std::to_string(i)));
  }
  Accept();
  const ProgramPaths paths(home_.Path(), "tavrin", config_.Path());
  SuiteOptions options;
  options.dir = Suite();
  // The accept above ran through the program with no job count given; this run calls the suite
  // directly with one job and compares against that record.
  options.jobs = 1;
  std::ostringstream out, err;
  EXPECT_EQ(RunSuite(paths, options, out, err), 0) << out.str() << err.str();
  // The forty cases written here and aw from SetUp.
  EXPECT_NE(out.str().find("41 passed, 0 failed"), std::string::npos) << out.str();
}

TEST(ScriptSuiteParts, NaturalOrderAndPositions) {
  // Digits compare by value: as plain text "10" would come before "2", and "case-10" before
  // "case-9".
  const std::pair<const char*, const char*> ordered[] = {{"2", "10"}, {"a2", "a10"}, {"a", "b"}, {"case-9", "case-10"}};
  for (const auto& [a, b] : ordered) {
    EXPECT_TRUE(NaturalLess(a, b)) << a << " " << b;
    // The reverse must be false too, as sorting needs a strict order.
    EXPECT_FALSE(NaturalLess(b, a)) << a << " " << b;
  }
  // The section goes with its heading and its keys up to the next heading, even when written in
  // lower case; the other lines stay as they were.
  EXPECT_EQ(WithoutPositions("[Settings]\nTestOnly=0\n[groups]\nde.test=17\n[Display]\nX=1\n"),
            "[Settings]\nTestOnly=0\n[Display]\nX=1\n");
}

}  // namespace
}  // namespace tavrin
