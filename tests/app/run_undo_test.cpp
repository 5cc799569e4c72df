// tavrin --runs and --undo as a user runs them: a real run over an
// embedded store, then taken back.
#include "app/run_undo.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

#include "app/run_journal.h"
#include "platform/run_lock.h"
#include "server/embedded_store.h"
#include "support/run_program.h"
#include "support/small_posting.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::BuildPath;
using testing::RunProgram;
using testing::TempDir;

// Fixes "AW:" and stores it, copies what asks for it, exports what asks
// for it, and a posting that asks to be killed kills the run.
constexpr const char* kScript =
    "Set %S% = Header(\"Subject\")\n"
    "If %S% like \"^AW: \"\n"
    "  Set %N% = \"Re: \" + Copy(%S%, 5, Length(%S%))\n"
    "  Subject: %N%\n"
    "  Do Save Changes\n"
    "EndIf\n"
    "If %S% contains \"kopie\" then Do Copy to Group \"de.kopie\"\n"
    "If %S% contains \"export\" then Do Export as \"export-*.txt\"\n"
    "If %S% contains \"kill\" then Do Exec and wait \"/bin/sh\", \"-c 'kill -9 $PPID'\"\n";

std::string Posting(const std::string& groups, const std::string& subject, const std::string& id) {
  return testing::SmallPosting(groups, subject, id, "Text von " + id);
}

class RunUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.Write("tavrin.def", kScript);
    home_.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\n");
    Store({"init"});
    Store({"add-group", "de.test", "de.alt", "de.kopie"});
  }
  void Store(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {BuildPath("tools/tavrin-store"), "--store", home_.File("spool")});
    const auto result = RunProgram(args, {}, input);
    ASSERT_EQ(result.exit_status, 0) << result.err;
  }
  void Import(const std::string& group, const std::string& text) { Store({"import", group}, text); }
  testing::ProgramResult Tavrin(std::vector<std::string> more) {
    std::vector<std::string> args = {BuildPath("src/app/tavrin"), "--home", home_.Path(), "--console"};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(args, {"XDG_CONFIG_HOME=" + config_.Path(), "TAVRIN_HOME="});
  }
  // Every posting file of the store, by group/number.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.File("spool/Groups"))) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().parent_path().filename().string() + "/" + name] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }
  void ExpectStoreConsistent() {
    EmbeddedStore store(home_.File("spool"));
    const CheckReport report = store.Check(false);
    EXPECT_TRUE(report.problems.empty()) << ::testing::PrintToString(report.problems);
  }
  std::string Positions() {
    const std::string ini = home_.Read("tavrin.ini");
    const std::size_t at = ini.find("[Groups]");
    return at == std::string::npos ? "" : ini.substr(at);
  }
  TempDir home_, config_;
};

TEST_F(RunUndoTest, ARunTakenBackLeavesTheStoreAsItWas) {
  Import("", Posting("de.test,de.alt", "AW: Frage", "aw"));
  Import("de.test", Posting("de.test", "eine kopie", "kopie"));
  Import("de.test", Posting("de.test", "zum export", "export"));
  Import("de.test", Posting("de.test", "nichts", "nichts"));
  const auto before = Files();
  const std::string positions_before = Positions();
  ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);
  const auto after = Files();
  ASSERT_NE(after, before);
  ASSERT_TRUE(std::filesystem::exists(home_.File("export-1.txt")));

  const auto listed = Tavrin({"--runs"});
  EXPECT_NE(listed.out.find("\n1    "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("       1       1         1  " + home_.Path()), std::string::npos) << listed.out;
  const auto shown = Tavrin({"--runs", "1"});
  EXPECT_NE(shown.out.find("de.test 1 <aw@example.org> replaced by de.alt 2 de.test 5\n"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("de.alt 1 <aw@example.org> replaced by"), std::string::npos) << shown.out;

  // A simulation first: it shows, and changes nothing.
  const auto shown_undo = Tavrin({"--undo"});
  EXPECT_EQ(shown_undo.exit_status, 0) << shown_undo.err;
  EXPECT_NE(shown_undo.out.find("would put back de.test 1 <aw@example.org>"), std::string::npos) << shown_undo.out;
  EXPECT_NE(shown_undo.out.find("not taken back: export " + home_.File("export-1.txt")), std::string::npos)
      << shown_undo.out;
  EXPECT_EQ(Files(), after);

  const auto undone = Tavrin({"--undo", "--yes"});
  EXPECT_EQ(undone.exit_status, 0) << undone.err;
  EXPECT_NE(undone.out.find("taken back: run 1\n"), std::string::npos) << undone.out;
  EXPECT_EQ(Files(), before);  // every posting at its old number, byte for byte, in every group
  ExpectStoreConsistent();
  EmbeddedStore store(home_.File("spool"));
  const std::vector<PostingLocation> places = store.PlacesOf("<aw@example.org>");
  EXPECT_EQ(places, (std::vector<PostingLocation>{{"de.test", 1}, {"de.alt", 1}}));  // the index agrees
  EXPECT_EQ(store.PlacesOf("<kopie@example.org>"), (std::vector<PostingLocation>{{"de.test", 2}}));
  EXPECT_TRUE(std::filesystem::exists(home_.File("export-1.txt")));  // outside the store: only listed
  EXPECT_EQ(Tavrin({"--runs"}).out.find("\n1 "), std::string::npos);

  // The next run does the same work again, under numbers never given before.
  ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);
  const auto again = Tavrin({"--runs", "2"});
  EXPECT_NE(again.out.find("de.test 1 <aw@example.org> replaced by de.alt 3 de.test 6\n"), std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("<kopie@example.org> copied to de.kopie 2\n"), std::string::npos) << again.out;
  EXPECT_NE(positions_before, Positions());
}

// A later change of what the run stored: the undo refuses, names the
// posting and changes nothing.
TEST_F(RunUndoTest, RefusedWhereSomethingChangedThePostingSince) {
  Import("de.test", Posting("de.test", "AW: Frage", "aw"));
  Import("de.test", Posting("de.test", "eine kopie", "kopie"));
  ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);
  const struct {
    const char* name;
    std::vector<std::string> change;
    std::string input;
    std::string named;
  } rows[] = {
      {"a later import under the replaced posting's Message-ID", {"import", "--force", "de.test"},
       Posting("de.test", "Neu", "aw"), "de.test 4 <aw@example.org>: stored since under this Message-ID"},
      {"the copy deleted", {"delete", "de.kopie", "1"}, "",
       "de.kopie 1 <kopie@example.org>: the run's copy is not there any more"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Store(row.change, row.input);
    const auto files = Files();
    const auto refused = Tavrin({"--undo", "--yes"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("tavrin: cannot take back run 1: " + row.named), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("nothing was taken back"), std::string::npos) << refused.err;
    EXPECT_EQ(Files(), files);
  }
}

// A later run whose journal is gone (KeepRuns=0) replaced the copy the
// first run made: the first run is not taken back over it.
TEST_F(RunUndoTest, RefusedWhereALaterRunChangedTheCopy) {
  Import("de.test", Posting("de.test", "eine kopie", "kopie"));
  ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);
  home_.Write("tavrin.def", "If Group = \"de.kopie\"\n  Subject: Anders\n  Do Save Changes\nEndIf\n");
  // Walked again (no positions), the copy too (not passed as a cross-post).
  home_.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\nKeepRuns=0\r\nCheckXPostingsOnlyOnce=0\r\n");
  ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);
  const auto files = Files();
  ASSERT_FALSE(files.contains("de.kopie/1"));
  const auto refused = Tavrin({"--undo", "--yes"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("cannot take back run 1: de.kopie 1 <kopie@example.org>: the run's copy is not there"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Files(), files);
}

// A run killed at any posting is taken back as far as it got: the kill
// comes before the first posting, between the others, or after the last.
class RunUndoKillTest : public RunUndoTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RunUndoKillTest, AKilledRunIsTakenBack) {
  const std::vector<std::string> postings = {Posting("de.test", "AW: eins", "eins"),
                                             Posting("de.test,de.alt", "eine kopie", "kopie"),
                                             Posting("de.test", "AW: zwei", "zwei"), Posting("de.test", "nichts", "n")};
  for (std::size_t i = 0; i <= postings.size(); ++i) {
    if (i == GetParam()) Import("de.test", Posting("de.test", "kill", "kill"));
    if (i < postings.size()) Import("", postings[i]);
  }
  const auto before = Files();
  const auto killed = Tavrin({"--quiet"});
  ASSERT_EQ(killed.exit_status, -1) << killed.out << killed.err;  // SIGKILL
  const auto undone = Tavrin({"--undo", "--yes"});
  EXPECT_EQ(undone.exit_status, 0) << undone.out << undone.err;
  EXPECT_NE(undone.out.find("not taken back: program \"/bin/sh\""), std::string::npos) << undone.out;
  EXPECT_EQ(Files(), before);
  ExpectStoreConsistent();
  EXPECT_FALSE(std::filesystem::exists(home_.File("tavrin.redo")));
}

INSTANTIATE_TEST_SUITE_P(AtEveryPosting, RunUndoKillTest, ::testing::Values(0, 1, 2, 3, 4));

// A journal cut off by a kill inside an action, as the next undo finds it.
TEST_F(RunUndoTest, AJournalCutOffInsideAnActionIsTakenBack) {
  Import("de.test", Posting("de.test", "AW: Frage", "aw"));
  const auto before = Files();
  ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);
  const std::string journal_file = home_.File("runs/1.journal");
  const std::string journal = home_.Read("runs/1.journal");
  // Killed after the replace, in the middle of writing where its new
  // version went: the undo finds it above the mark.
  const std::size_t replaced = journal.find("replaced\t");
  ASSERT_NE(replaced, std::string::npos) << journal;
  home_.Write("runs/1.journal", journal.substr(0, replaced) + "replac");
  const auto undone = Tavrin({"--undo", "--yes"});
  EXPECT_EQ(undone.exit_status, 0) << undone.out << undone.err;
  EXPECT_NE(undone.out.find("removed de.test 2 <aw@example.org> (the run's new version)"), std::string::npos)
      << undone.out;
  EXPECT_EQ(Files(), before);
  ExpectStoreConsistent();
}

// Killed after the journal's replace record, before the store replaced:
// the posting is still there, nothing is put back or removed.
TEST_F(RunUndoTest, AReplaceRecordedButNotDoneLeavesThePosting) {
  Import("de.test", Posting("de.test", "AW: Frage", "aw"));
  const auto before = Files();
  const std::string text = before.at("de.test/1");
  std::filesystem::create_directories(home_.File("runs"));
  std::ofstream(home_.File("runs/1.journal"), std::ios::binary)
      << "run\t1\t1\t" << home_.Path() << "\t" << home_.File("tavrin.ini") << "\t" << home_.File("spool")
      << "\nmark\tde.test\t1\nreplace\tde.test\t1\t<aw@example.org>\t" << text.size() << "\n" << text << "\n";
  const auto undone = Tavrin({"--undo", "--yes"});
  EXPECT_EQ(undone.exit_status, 0) << undone.out << undone.err;
  EXPECT_EQ(undone.out.find("put back"), std::string::npos) << undone.out;
  EXPECT_EQ(Files(), before);
}

// The journals of the last KeepRuns runs that changed something are kept;
// a run that only walked leaves none and pushes out none.
TEST_F(RunUndoTest, JournalsArePrunedToKeepRuns) {
  home_.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\nKeepRuns=2\r\n");
  for (int i = 0; i < 3; ++i) {
    Import("de.test", Posting("de.test", "eine kopie", "k" + std::to_string(i)));
    ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);
  }
  EXPECT_EQ(JournalNumbers(home_.File("runs")), (std::vector<int>{2, 3}));
  Import("de.test", Posting("de.test", "nichts", "n"));
  ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);  // walks and moves a position, changes nothing
  ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);  // nothing new at all
  EXPECT_EQ(JournalNumbers(home_.File("runs")), (std::vector<int>{2, 3}));
  // None in simulation, none with KeepRuns=0.
  Import("de.test", Posting("de.test", "eine kopie", "k3"));
  home_.Write("tavrin.ini", "[Settings]\r\nTestOnly=1\r\n");
  ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);
  home_.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\nKeepRuns=0\r\n");
  ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);
  EXPECT_EQ(JournalNumbers(home_.File("runs")), (std::vector<int>{2, 3}));
}

TEST_F(RunUndoTest, AnUndoTakesTheRunLock) {
  Import("de.test", Posting("de.test", "eine kopie", "kopie"));
  ASSERT_EQ(Tavrin({"--quiet"}).exit_status, 0);
  RunLock lock(home_.File("tavrin.lock"));
  ASSERT_TRUE(lock.TryLock());
  const auto refused = Tavrin({"--undo", "--yes"});
  EXPECT_EQ(refused.exit_status, 4);
  EXPECT_NE(refused.err.find("is going on"), std::string::npos) << refused.err;
}

// A run over a news server that cannot be reached now: said, with how to
// give a password the journal does not keep, and nothing done.
TEST_F(RunUndoTest, ANewsServerThatCannotBeReachedIsSaid) {
  std::filesystem::create_directories(home_.File("runs"));
  home_.Write("runs/1.journal", "run\t1\t1\t" + home_.Path() + "\t" + home_.File("tavrin.ini") +
                                    "\tnntp://127.0.0.1:1\nposition\tde.test\t0\ncopy\tde.kopie\t<k.1@x>\t<1@x>\n"
                                    "copied\t<k.1@x>\nend\t2\t0\t1\t0\n");
  home_.Write("tavrin.ini", "[Groups]\r\nde.test=7\r\n");
  const auto refused = Tavrin({"--undo", "--yes"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("tavrin: cannot take back run 1: the news server nntp://127.0.0.1:1 cannot be reached"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--server"), std::string::npos) << refused.err;
  EXPECT_EQ(home_.Read("tavrin.ini"), "[Groups]\r\nde.test=7\r\n");
}

}  // namespace
}  // namespace tavrin
