/*
 * Checks what the end of a run reports, with a fake clock, a fake news server and a recording UI
 * in place of the real ones. Each test sets settings, statistics or mail files on a shared run
 * object, calls FinishRun and then reads back what the UI recorded. Waiting mails are real files
 * in a temporary directory that serves as the server's base path.
 */
#include "app/run_summary.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/error.h"
#include "regex/perlre.h"
#include "settings/counters.h"
#include "support/fake_clock.h"
#include "support/fake_news_server.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

class SummaryTest : public ::testing::Test {
 protected:
  SummaryTest()
      : paths_(dir_.Path(), "tavrin", dir_.File("config")),
        run_(paths_, ui_, clock_, regex_.Cache, [] { return nullptr; }, [](auto&, auto&) {}) {
    server_.base_path = dir_.Path() + "/";
    run_.Server = std::make_unique<testing::BorrowedNewsServer>(server_);
    run_.Settings = std::make_unique<TEinstellungen>();
    run_.Settings->MailInfo = false;
  }
  const ResultView* Shown() const { return ui_.results.empty() ? nullptr : &ui_.results.front(); }

  // Declaration order matters: paths_ is built from dir_, and run_ is constructed from paths_,
  // ui_, clock_ and regex_, so it comes last and is destroyed first.
  testing::TempDir dir_;
  ProgramPaths paths_;
  testing::RecordingUi ui_;
  testing::FakeTickClock clock_;
  RegexContext regex_;
  testing::FakeNewsServer server_;
  ToolRun run_;
};

TEST_F(SummaryTest, NothingToShowShowsNothing) {
  DefineCounter(run_.Settings->Counters, "Leer");
  EXPECT_TRUE(RunSummary(run_, ui_, clock_).FinishRun());
  EXPECT_EQ(Shown(), nullptr);
  ASSERT_FALSE(ui_.calls.empty());
  EXPECT_EQ(ui_.calls.front(), (testing::UiCall{"Title", "", "Fertig!"}));
}

TEST_F(SummaryTest, WaitingMailsAreCountedAndShown) {
  run_.Settings->MailInfo = true;
  // Only the two plain .msg files directly in Mails/a count. The dot file, the .txt file, the
  // mail.out folder and the message one level deeper in b/sub add nothing.
  for (const char* f : {"Mails/a/1.msg", "Mails/a/2.msg", "Mails/a/.hidden.msg", "Mails/a/note.txt",
                        "Mails/mail.out/x.msg", "Mails/b/sub/3.msg"}) {
    std::filesystem::create_directories(std::filesystem::path(dir_.File(f)).parent_path());
    dir_.Write(f, "x");
  }
  DefineCounter(run_.Settings->Counters, "Spam");
  run_.Stats.PostingsTested = 4;
  run_.Stats.StartTick = clock_.NowMs();
  // 5004 ms over 4 tested postings gives 1251 ms each, shown as 0.00.01:251.
  clock_.now += 5004;
  RunSummary(run_, ui_, clock_).FinishRun();
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->caption, "Tavrin V1.22 - Ergebnisse");
  EXPECT_EQ(Shown()->counter_lines, (std::vector<std::string>{"Unabgeholte Mails für \"a\": 2"}));
  EXPECT_EQ(Shown()->run_time, "0.00.05:004");
  EXPECT_EQ(Shown()->run_time_per_posting, "0.00.01:251");
}

TEST_F(SummaryTest, ActionsShowTheResultAndAZeroRunTimeReadsDash) {
  run_.Stats.CopiedCount = 3;
  // The clock is not advanced after this, so the elapsed time is 0 and both times read as a dash.
  run_.Stats.StartTick = clock_.NowMs();
  RunSummary(run_, ui_, clock_).FinishRun();
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->copied, 3);
  EXPECT_EQ(Shown()->run_time, "-");
  EXPECT_EQ(Shown()->run_time_per_posting, "-");
}

TEST_F(SummaryTest, AnErrorNamesItsStep) {
  run_.Settings->ShowResultAlways = true;
  server_.FailOn("ControlGetMailsPath");
  server_.FailOn("ControlGetPath");
  run_.Settings->MailInfo = true;
  RunSummary summary(run_, ui_, clock_);
  EXPECT_THROW(summary.FinishRun(), ENewsServer);
  ASSERT_FALSE(ui_.calls.empty());
  const std::string& text = ui_.calls.back().text;
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("Fehler \"", 0), 0u) << text;
  EXPECT_NE(text.find("(ENewsServer) bei interner Aktion \"MailInfo\"."), std::string::npos) << text;
}

}  // namespace
}  // namespace tavrin
