// The NNTP backend against a real news server: INN2 from Debian, started
// for each test on 127.0.0.1 and a free port in a scratch folder. Skipped,
// with the reason, where the server cannot run (no root, no inn2).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>

#include "server/news_server.h"
#include "server/nntp_server.h"
#include "platform/ini_file.h"
#include "server/posting_text.h"
#include "support/inn2_server.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::BuildPath;
using testing::Inn2Server;
using testing::RunProgram;
using testing::TempDir;

std::string Posting(const std::string& mid, const std::string& groups, const std::string& subject,
                    const std::string& body) {
  return "Path: feeder.example!not-for-mail\r\nFrom: Anna <anna@example.org>\r\nNewsgroups: " + groups +
         "\r\nSubject: " + subject + "\r\nMessage-ID: " + mid +
         "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n\r\n" + body;
}

// The text without the two fields a transit server sets: it prepends its
// name to Path and writes its own Xref.
std::string WithoutServerFields(const std::string& text) {
  return EditHeaderForTransfer(NormalizeToCrLf(text), {"", {"Path", "Xref"}, {}});
}

class Inn2Test : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& groups) {
    std::string reason;
    inn_ = Inn2Server::Start(groups, reason);
    if (!inn_) GTEST_SKIP() << reason;
    std::string bad;
    server_ = std::make_unique<NntpServer>(*ParseNntpUrl(inn_->Url(), bad), state_.Path());
  }
  std::int32_t Open(const std::string& group) { return server_->NewsGrpOpen(group); }

  TempDir state_;
  std::unique_ptr<Inn2Server> inn_;
  std::unique_ptr<NntpServer> server_;
};

TEST_F(Inn2Test, ListsGroupsAndMarksAndReadsPostingsBackByteForByte) {
  Start({"de.test", "de.leer"});
  if (!inn_) return;
  const std::string long_line(20000, 'x');
  const std::vector<std::string> postings = {
      Posting("<b1@example.org>", "de.test", "\xc4rger mit \xfc", "Gr\xfc\xdf" "e\r\n.Punkt\r\n..zwei\r\n.\r\n" +
                                                                     long_line + "\r\n\r\n-- \r\nAnna\r\n"),
      Posting("<b2@example.org>", "de.test", "zwei", "b\r\n"),
  };
  for (const auto& p : postings) ASSERT_TRUE(server_->NewsImport(p, "", false, false)) << server_->LastRefusal().English();

  std::vector<std::string> names;
  for (std::int32_t i = 0; i < server_->NewsGrpCount(); ++i) names.push_back(server_->NewsGrpName(i));
  EXPECT_NE(std::find(names.begin(), names.end(), "de.test"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "de.leer"), names.end());

  const std::int32_t h = Open("de.test");
  EXPECT_EQ(server_->NewsArtNoMin(h), 1);
  ASSERT_EQ(server_->NewsArtNoMax(h), 2);
  for (std::int32_t n = 1; n <= 2; ++n) {
    const std::string read = server_->NewsArtText(h, n);
    EXPECT_EQ(WithoutServerFields(read), WithoutServerFields(postings[static_cast<std::size_t>(n - 1)])) << n;
    EXPECT_TRUE(HeaderFieldValue(read, "Path").ends_with("!feeder.example!not-for-mail")) << read.substr(0, 200);
  }
  EXPECT_EQ(server_->NewsArtText(h, 3), "");  // above the high mark: nothing
  const std::int32_t empty = Open("de.leer");
  EXPECT_GT(server_->NewsArtNoMin(empty), server_->NewsArtNoMax(empty));
}

TEST_F(Inn2Test, ImportsIntoANamedGroupAndCopiesOnlyUnderANewMessageId) {
  Start({"de.test", "de.kopie"});
  if (!inn_) return;
  const std::string original = Posting("<k1@example.org>", "de.test,de.other", "Kopie", "Text\r\n");
  ASSERT_TRUE(server_->NewsImport(original, "de.kopie", false, false)) << server_->LastRefusal().English();
  const std::int32_t h = Open("de.kopie");
  ASSERT_EQ(server_->NewsArtNoMax(h), 1);
  const std::string copy = server_->NewsArtText(h, 1);
  EXPECT_EQ(HeaderFieldValue(copy, "Newsgroups"), "de.kopie");
  EXPECT_EQ(server_->NewsArtNoMax(Open("de.test")), 0);  // filed only where it was sent

  // The same Message-ID again: the server refuses, in its own words.
  EXPECT_FALSE(server_->NewsImport(original, "de.kopie", true, false));
  EXPECT_NE(server_->LastRefusal().English().find("435"), std::string::npos) << server_->LastRefusal().English();
  // Under a new Message-ID it is a second posting.
  std::string renamed = original;
  renamed.replace(renamed.find("<k1@"), 4, "<cpk1@");
  EXPECT_TRUE(server_->NewsImport(renamed, "de.kopie", false, false)) << server_->LastRefusal().English();
  EXPECT_EQ(server_->NewsArtNoMax(h), 2);
  EXPECT_TRUE(server_->LastRefusal().English().empty());
}

TEST_F(Inn2Test, DeletingByMessageIdLeavesAGapAndAnUnknownIdIsLeftAlone) {
  Start({"de.test"});
  if (!inn_) return;
  for (int i = 1; i <= 3; ++i) {
    const std::string mid = "<d" + std::to_string(i) + "@example.org>";
    ASSERT_TRUE(server_->NewsImport(Posting(mid, "de.test", "d", "b\r\n"), "", false, false));
  }
  EXPECT_TRUE(server_->NewsDeleteByMID("<d2@example.org>"));
  EXPECT_FALSE(server_->NewsDeleteByMID("<d2@example.org>"));  // the caller repeats until false
  const std::int32_t h = Open("de.test");
  EXPECT_EQ(server_->NewsArtText(h, 2), "");
  EXPECT_NE(server_->NewsArtText(h, 3), "");
  // The marks do not move for a gap.
  EXPECT_EQ(server_->NewsArtNoMin(h), 1);
  EXPECT_EQ(server_->NewsArtNoMax(h), 3);
  // No cancel goes out for an ID the server does not have, so the ID stays
  // free for a posting that comes later.
  EXPECT_FALSE(server_->NewsDeleteByMID("<later@example.org>"));
  EXPECT_TRUE(server_->NewsImport(Posting("<later@example.org>", "de.test", "l", "b\r\n"), "", false, false))
      << server_->LastRefusal().English();
}

TEST_F(Inn2Test, AReplaceUnderTheSameMessageIdIsRefusedAndTheOldPostingStays) {
  Start({"de.test"});
  if (!inn_) return;
  const std::string old = Posting("<r1@example.org>", "de.test", "alt", "alter Text\r\n");
  ASSERT_TRUE(server_->NewsImport(old, "", false, false));
  EXPECT_FALSE(server_->NewsReplace("<r1@example.org>", Posting("<r1@example.org>", "de.test", "neu", "neu\r\n"),
                                    {"de.test", 1}));
  EXPECT_NE(server_->LastRefusal().English().find("435"), std::string::npos) << server_->LastRefusal().English();
  const std::int32_t h = Open("de.test");
  EXPECT_EQ(HeaderFieldValue(server_->NewsArtText(h, 1), "Subject"), "alt");

  // Under a new Message-ID the new text is stored and the old one cancelled.
  EXPECT_TRUE(server_->NewsReplace("<r1@example.org>", Posting("<r1.2@example.org>", "de.test", "neu", "neu\r\n"),
                                   {"de.test", 1}));
  EXPECT_EQ(server_->NewsArtText(h, 1), "");
  ASSERT_EQ(server_->NewsArtNoMax(h), 2);
  EXPECT_EQ(HeaderFieldValue(server_->NewsArtText(h, 2), "Subject"), "neu");
}

// tavrin itself over the server: a home folder with a script and settings.
class Inn2RunTest : public Inn2Test {
 protected:
  void Home(const std::string& script, const std::string& settings = "") {
    home_.Write("tavrin.def", script);
    home_.Write("tavrin.ini",
                "[Settings]\r\nTestOnly=0\r\nIgnoreGroups=^control,^junk$\r\nNewGroups_TestMax=0\r\n" + settings);
  }
  testing::ProgramResult Tavrin(const std::string& server, const std::string& option = "--console") {
    return RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--console", option, "--server", server},
                      {"XDG_CONFIG_HOME=" + home_.Path()});
  }
  TempDir home_;
};

TEST_F(Inn2RunTest, AScriptsReplaceThatTheServerRefusesKeepsTheOldPostingAndSaysWhy) {
  Start({"de.test"});
  if (!inn_) return;
  ASSERT_TRUE(server_->NewsImport(Posting("<s1@example.org>", "de.test", "alt", "b\r\n"), "", false, false));
  Home("Subject: neu\r\nDo Save Changes\r\n");
  const auto run = Tavrin(inn_->Url(), "-v");
  EXPECT_EQ(run.exit_status, 5) << run.err;  // an action failed
  EXPECT_NE(run.err.find("tavrin: Tavrin: de.test wird getestet"), std::string::npos) << run.err;  // -v: the log
  EXPECT_NE(run.err.find("Speichern hat nicht funktioniert: der Server antwortete auf IHAVE <"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("435"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("What a news server cannot do"), std::string::npos) << run.err;
  EXPECT_NE(home_.Read("ups1.msg").find("Subject: neu"), std::string::npos);
  const std::int32_t h = Open("de.test");
  EXPECT_EQ(server_->NewsArtNoMax(h), 1);
  EXPECT_EQ(HeaderFieldValue(server_->NewsArtText(h, 1), "Subject"), "alt");
}

// An undo over INN2: the run's copy (under a Message-ID of its own) is
// cancelled; the original of a posting replaced under a new Message-ID is
// not taken again (INN2 keeps the IDs it has seen), so its text goes into a
// file and the new version stays, and the undo says so.
TEST_F(Inn2RunTest, AnUndoCancelsTheCopyAndKeepsWhatTheServerWillNotTakeAgain) {
  Start({"de.test", "de.kopie"});
  if (!inn_) return;
  const std::string original = Posting("<u1@example.org>", "de.test", "AW: Frage", "Text\r\n");
  ASSERT_TRUE(server_->NewsImport(original, "", false, false));
  Home("If Header(\"Subject\") like \"^AW: \"\r\n  Message-ID: <u1.neu@example.org>\r\n  Subject: Re: Frage\r\n"
       "  Do Save Changes\r\n  Do Copy to Group \"de.kopie\"\r\nEndIf\r\n",
       "AddToMessageID=kopie.\r\n");
  const auto run = Tavrin(inn_->Url());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::int32_t test = Open("de.test"), kopie = Open("de.kopie");
  ASSERT_EQ(server_->NewsArtNoMax(kopie), 1);
  ASSERT_EQ(MessageIdOf(server_->NewsArtText(kopie, 1)), "<kopie.u1.neu@example.org>");
  ASSERT_EQ(server_->NewsArtText(test, 1), "");  // the original, cancelled by the replace

  const auto undo = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--undo", "--yes", "--server",
                                inn_->Url()},
                               {"XDG_CONFIG_HOME=" + home_.Path()});
  EXPECT_EQ(undo.exit_status, 1) << undo.out << undo.err;
  EXPECT_NE(undo.out.find("cancelled <kopie.u1.neu@example.org> (the run's copy)\n"), std::string::npos) << undo.out;
  EXPECT_NE(undo.err.find("did not take <u1@example.org> of de.test 1 again ("), std::string::npos) << undo.err;
  EXPECT_NE(undo.err.find("435"), std::string::npos) << undo.err;
  EXPECT_NE(undo.err.find("and the run's new version stays"), std::string::npos) << undo.err;
  EXPECT_NE(undo.out.find("taken back as far as the server allowed: run 1\n"), std::string::npos) << undo.out;
  const std::string rescued = home_.Read("runs/undo-1-1.msg");
  EXPECT_EQ(WithoutServerFields(rescued), WithoutServerFields(original));
  EXPECT_EQ(server_->NewsArtText(Open("de.kopie"), 1), "");  // cancelled
  EXPECT_EQ(MessageIdOf(server_->NewsArtText(Open("de.test"), 2)), "<u1.neu@example.org>");  // stays
}

// The exported files of a run, each without the fields the server sets,
// sorted: the order of groups may differ between servers.
std::vector<std::string> Exports(const TempDir& home) {
  std::vector<std::string> texts;
  for (const auto& entry : fs::directory_iterator(home.Path())) {
    if (entry.path().filename().string().starts_with("zitate-")) {
      texts.push_back(WithoutServerFields(home.Read(entry.path().filename().string())));
    }
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

TEST_F(Inn2RunTest, TheDemoScriptExportsTheSamePostingsOverTheStoreAndOverTheServer) {
  const fs::path demo = fs::path(TAVRIN_SOURCE_DIR) / "demo";
  std::vector<std::string> groups;
  {
    std::ifstream in(demo / "groups.txt");
    for (std::string g; in >> g;) groups.push_back(g);
  }
  Start(groups);
  if (!inn_) return;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(demo / "postings")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  // The same postings into an embedded store and into the server.
  TempDir store;
  const std::string spool = store.File("spool");
  ASSERT_EQ(RunProgram({BuildPath("tools/tavrin-store"), "--store", spool, "init"}).exit_status, 0);
  std::vector<std::string> add = {BuildPath("tools/tavrin-store"), "--store", spool, "add-group"};
  add.insert(add.end(), groups.begin(), groups.end());
  ASSERT_EQ(RunProgram(add).exit_status, 0);
  for (const auto& file : files) {
    ASSERT_EQ(RunProgram({BuildPath("tools/tavrin-store"), "--store", spool, "import", "", file.string()}).exit_status, 0);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(server_->NewsImport(text, "", false, false)) << file << ": " << server_->LastRefusal().English();
  }
  std::ifstream script_file(demo / "tavrin.def", std::ios::binary);
  std::string script((std::istreambuf_iterator<char>(script_file)), std::istreambuf_iterator<char>());
  // The exports go into the home folder, not the test's current folder.
  const std::size_t pattern = script.find("\"zitate-*.txt\"");
  ASSERT_NE(pattern, std::string::npos);
  script.replace(pattern, 14, "\"" + home_.File("zitate-*.txt") + "\"");

  Home(script);
  const auto over_store = Tavrin(spool);
  ASSERT_EQ(over_store.exit_status, 0) << over_store.err;
  const std::vector<std::string> from_store = Exports(home_);
  ASSERT_FALSE(from_store.empty());

  for (const auto& entry : fs::directory_iterator(home_.Path())) fs::remove_all(entry.path());
  Home(script);
  const auto over_server = Tavrin(inn_->Url());
  ASSERT_EQ(over_server.exit_status, 0) << over_server.err;
  EXPECT_EQ(Exports(home_), from_store);
  // The same messages and counters, in whatever order the groups came; the
  // times differ.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t pos = 0, end; pos < text.size(); pos = end + 1) {
      end = std::min(text.find('\n', pos), text.size());
      if (text.compare(pos, 10, "  Laufzeit") != 0) out.push_back(text.substr(pos, end - pos));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(lines(over_server.out), lines(over_store.out));
}

TEST_F(Inn2RunTest, AServerThatDiesMidRunStoresThePositionOfWhatWasDoneAndNoFurther) {
  Start({"de.test"});
  if (!inn_) return;
  for (int i = 1; i <= 400; ++i) {
    const std::string mid = "<k" + std::to_string(i) + "@example.org>";
    inn_->Feed(Posting(mid, "de.test", "k", "b\r\n"), mid);
  }
  // Each posting takes a while, so the server goes while the run is in the
  // middle of the group; each one leaves a file to count. All 400 are new.
  Home("For %I% = 1 to 20000\r\nNext\r\nDo Export as \"" + home_.File("done-*.txt") + "\"\r\n");
  const int pid = testing::SpawnProgram(
      {BuildPath("src/app/tavrin"), "--home", home_.Path(), "--console", "--server", inn_->Url()}, "/dev/null",
      home_.File("out.txt"), home_.File("err.txt"));
  for (int waited = 0; !fs::exists(home_.File("done-20.txt")); ++waited) {
    ASSERT_LT(waited, 3000) << "no 20 postings in 60 s: " << home_.Read("err.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(fs::exists(home_.File("done-400.txt"))) << "the run ended before the server could be stopped";
  inn_->Kill();
  EXPECT_EQ(testing::WaitProgram(pid), 1);
  const std::string err = home_.Read("err.txt");
  EXPECT_NE(err.find("127.0.0.1:" + std::to_string(inn_->Port())), std::string::npos) << err;
  EXPECT_NE(err.find("connecting anew failed"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(home_.File("done-400.txt")));
  // The position is the last posting whose script ended: the next run
  // starts after the postings that were done, and redoes none of them.
  int done = 0;
  while (fs::exists(home_.File("done-" + std::to_string(done + 1) + ".txt"))) ++done;
  EXPECT_EQ(IniFile(home_.File("tavrin.ini")).Read("Groups", "de.test"), std::to_string(done));
}

}  // namespace
}  // namespace tavrin
