// The actions on the store: copy, replace, touch, export, in simulation and
// for real, over the recording fake server.
#include "app/article_actions.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "app/run_framework.h"
#include "article/artikel.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "regex/perlre.h"
#include "server/posting_text.h"
#include "support/fake_clock.h"
#include "support/fake_news_server.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::FakeNewsServer;

// Each test starts from the same state: a store with two groups, one posting in de.test, and a run
// standing on that posting with its text and Message-ID loaded. A test changes the run or
// settings_, calls an action, then looks at store, dialogs and counters.
class ActionsTest : public ::testing::Test {
 protected:
  ActionsTest()
      : paths_(dir_.Path(), "tavrin", dir_.File("config")),
        run_(paths_, ui_, clock_, regex_.Cache, [] { return nullptr; }, [](auto&, auto&) {}),
        actions_(run_, ui_, dir_.Path()) {
    server_.AddGroup("de.test");
    server_.AddGroup("de.kopie");
    server_.AddPosting("de.test", Posting());
    server_.base_path = dir_.Path() + "/";
    // The run owns only this wrapper; the server itself stays a member of the fixture, so a test
    // can preset its answers and read its postings and imports directly.
    run_.Server = std::make_unique<testing::BorrowedNewsServer>(server_);
    run_.GroupOpen = true;
    run_.SetGroup("de.test");
    run_.CurrentArtNo = 1;
    run_.ArticleLines = Posting();
    run_.ArticleMID = "<abc.1@x>";
    settings_.TestOnly = false;
    settings_.WinIniFileName = dir_.File("config/win.ini");
  }
  static std::string Posting() { return "Newsgroups: de.test\r\nMessage-ID: <abc.1@x>\r\nSubject: s\r\n\r\nbody\r\n"; }
  // Texts of the plain message boxes only, in call order; viewer calls and their captions are read
  // from ui_.calls.
  std::vector<std::string> Messages() const {
    std::vector<std::string> m;
    for (const auto& c : ui_.calls) {
      if (c.kind == "Message") m.push_back(c.text);
    }
    return m;
  }

  // Members are built in this order and destroyed in reverse: paths_ needs dir_, run_ is given
  // paths_, ui_, clock_ and regex_, and actions_ is given run_. server_ stands before run_, so it
  // outlives the wrapper the run owns.
  testing::TempDir dir_;
  ProgramPaths paths_;
  testing::RecordingUi ui_;
  testing::FakeTickClock clock_;
  RegexContext regex_;
  FakeNewsServer server_;
  ToolRun run_;
  ArticleActions actions_;
  TEinstellungen settings_;
};

TEST_F(ActionsTest, ReplaceStoresTheNewPostingAndMarksIt) {
  run_.ArticleLines = "Newsgroups: de.test\r\nMessage-ID: <abc.1@x>\r\nSubject: neu\r\n\r\nbody\r\n";
  EXPECT_TRUE(actions_.ReplaceArticle(settings_).go_on);
  const auto& postings = server_.Find("de.test")->postings;
  // One posting in the group shows a replacement, not an addition; the mark goes in as the last
  // header field, before the empty line.
  ASSERT_EQ(postings.size(), 1u);
  EXPECT_EQ(postings.begin()->second,
            "Newsgroups: de.test\r\nMessage-ID: <abc.1@x>\r\nSubject: neu\r\nX-ReImported: Tavrin\r\n\r\nbody\r\n");
  EXPECT_EQ(run_.Stats.ChangedCount, 1);
}

TEST_F(ActionsTest, AFailedReplaceKeepsTheOldPostingAndWritesARescueCopy) {
  // The rescue copy takes the number after the highest one there: ups2.msg leads to ups3.msg,
  // although ups1.msg is free. upsX.msg has no number and must not disturb the search.
  dir_.Write("ups2.msg", "");
  dir_.Write("upsX.msg", "");
  server_.import_result = false;
  actions_.ReplaceArticle(settings_);
  EXPECT_EQ(server_.Find("de.test")->postings.begin()->second, Posting());  // still there
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Speichern hat nicht funktioniert!",
                                                  "Kopie des Posting ist unter \"" + dir_.File("ups3.msg") +
                                                      "\" gespeichert!"}));
  EXPECT_EQ(dir_.Read("ups3.msg"), "Newsgroups: de.test\r\nMessage-ID: <abc.1@x>\r\nSubject: s\r\n"
                                   "X-ReImported: Tavrin\r\n\r\nbody\r\n\r\n");
}

TEST_F(ActionsTest, ReplaceWithoutMessageIdOnlyShowsWhy) {
  run_.ArticleMID.clear();
  actions_.ReplaceArticle(settings_);
  ASSERT_EQ(ui_.calls.size(), 1u);
  EXPECT_EQ(ui_.calls[0].caption,
            "Tavrin V1.22: \"Ersetze Artikel\" dank leerer MID oder kaputtem Posting unmöglich!");
  EXPECT_TRUE(server_.replacements.empty());
  EXPECT_EQ(run_.Stats.ChangedCount, 0);
}

TEST_F(ActionsTest, CopyUnderANewMessageIdRemembersThePrefix) {
  settings_.AddToMessageID = "cp";
  EXPECT_EQ(actions_.CopyArticle("de.kopie", settings_).error, "");
  ASSERT_EQ(server_.imports.size(), 1u);
  // rfind from position 0 can match only at the start, so 0 means that the text begins with the
  // old ID under its new field name. The prefix goes in right after the "<": <abc.1@x> becomes
  // <cpabc.1@x>.
  EXPECT_EQ(server_.imports[0].text.rfind("X-Message-ID: <abc.1@x>\r\n", 0), 0u);
  EXPECT_NE(server_.imports[0].text.find("Message-ID: <cpabc.1@x>\r\n"), std::string::npos);
  EXPECT_FALSE(server_.imports[0].flag1);
  EXPECT_EQ(IniFile(dir_.File("config/win.ini")).Read("Meps Tools", "AddToMessageID"), "cp");
  EXPECT_EQ(run_.Stats.CopiedCount, 1);
}

TEST_F(ActionsTest, ANewMessageIdReplacesTheWholeFoldedField) {
  settings_.AddToMessageID = "cp";
  // The ID stands on a continuation line here, so both lines must go; a leftover one would be read
  // as part of the field before it. The body line that looks like a Message-ID field stays, since
  // the header ends at the empty line.
  run_.ArticleLines = "Newsgroups: de.test\r\nMessage-ID:\r\n <abc.1@x>\r\nSubject: s\r\n\r\nMessage-ID: <b@x>\r\n";
  EXPECT_EQ(actions_.CopyArticle("de.kopie", settings_).error, "");
  ASSERT_EQ(server_.imports.size(), 1u);
  EXPECT_EQ(server_.imports[0].text,
            "X-Message-ID: <abc.1@x>\r\nNewsgroups: de.test\r\nMessage-ID: <cpabc.1@x>\r\nSubject: s\r\n\r\n"
            "Message-ID: <b@x>\r\n");
}

TEST_F(ActionsTest, CopiesTheStoreRefusesAreReportedAndCountedAsFailed) {
  // Only the row no.such.group gets as far as this refusal; the other three names are turned down
  // before an import is tried.
  server_.refusal = {Refusal::Kind::kNoSuchGroup, "no.such.group", {}, {}};
  const std::string bad_name = " ist kein Gruppenname, den der Store annimmt: er darf nicht leer sein, nicht mit "
                               "\".\" beginnen und kein \"/\", Leer- oder Steuerzeichen enthalten";
  // The store's reason in the result's words, after ": ".
  const std::pair<std::string, std::string> rows[] = {
      {"../x", "\"../x\"" + bad_name},
      {"", "\"\"" + bad_name},
      {"a\nb", "\"a\nb\"" + bad_name},
      {"no.such.group", "der Store hat keine Gruppe no.such.group"},
  };
  for (const auto& [group, reason] : rows) {
    SCOPED_TRACE(group);
    // A refused copy is no script error: the result lets the script go on, and only the message
    // and the failure counters tell of it.
    const ActionResult r = actions_.CopyArticle(group, settings_);
    EXPECT_TRUE(r.go_on);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(Messages().back(), "Kopie nach \"" + group + "\" wurde vom Newsserver nicht gespeichert: " + reason);
  }
  // The names that could leave the store never reached it.
  EXPECT_EQ(server_.imports.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("x")));
  EXPECT_EQ(run_.Stats.CopiedCount, 0);
  EXPECT_EQ(run_.Stats.FailedCount, 4);
  ASSERT_EQ(run_.Stats.FailureReasons.size(), 4u);
  EXPECT_EQ(run_.Stats.FailureReasons[3].rfind("de.test 1: Kopie nach \"no.such.group\"", 0), 0u);
}

TEST_F(ActionsTest, ACopyThatIsThereAlreadyIsDoneOnceAndNotStoredAgain) {
  for (const std::string prefix : {"", "cp"}) {
    SCOPED_TRACE(prefix);
    settings_.AddToMessageID = prefix;
    server_.imports.clear();
    for (int i = 0; i < 3; ++i) {
      // Each repeat starts from the unchanged posting, whatever the copy before it did to
      // ArticleLines.
      run_.ArticleLines = Posting();
      EXPECT_EQ(actions_.CopyArticle("de.kopie", settings_).error, "");
    }
    EXPECT_EQ(server_.imports.size(), 1u);
  }
  EXPECT_EQ(server_.Find("de.kopie")->postings.size(), 2u);  // one with the old ID, one with "cp"
  // Six calls, two stored copies: a repeat returns no error and raises neither counter.
  EXPECT_EQ(run_.Stats.CopiedCount, 2);
  EXPECT_EQ(run_.Stats.FailedCount, 0);
}

TEST_F(ActionsTest, SimulationCountsAndShows) {
  settings_.TestOnly = true;
  // The answers are used in order: "Weiter" lets the copy return go_on true, "Ende" makes the
  // replace return false. Both still count, though nothing reaches the store.
  ui_.article_answers = {"Weiter", "Ende"};
  EXPECT_TRUE(actions_.CopyArticle("de.kopie", settings_).go_on);
  EXPECT_FALSE(actions_.ReplaceArticle(settings_).go_on);
  EXPECT_TRUE(server_.imports.empty());
  EXPECT_TRUE(server_.replacements.empty());
  EXPECT_EQ(run_.Stats.CopiedCount, 1);
  EXPECT_EQ(run_.Stats.ChangedCount, 1);
  EXPECT_EQ(ui_.calls[0].caption, "Tavrin V1.22: Simulate - Artikel nach \"de.kopie\" mit alter MID kopieren");
  EXPECT_EQ(ui_.calls[1].caption, "Tavrin V1.22: Simulate - Ersetze alten Artikel durch...");
}

TEST_F(ActionsTest, TouchWritesDataIniOnceAndNeverOutsideTheGroupsFolder) {
  // Below Groups this name would lead to a folder escape beside it, which must not appear even
  // though the third pattern matches the group.
  server_.AddGroup("../escape");
  for (const char* group : {"de.test", "de.kopie"}) std::filesystem::create_directories(dir_.File(std::string("Groups/") + group));
  actions_.TouchGroups("^de\\.");
  actions_.TouchGroups("^DE\\.");  // the same pattern, ignoring case: done already
  actions_.TouchGroups("escape");
  for (const char* group : {"de.test", "de.kopie"}) {
    const auto stamp = IniFile(dir_.File(std::string("Groups/") + group + "/data.ini")).Read("Info", "LastClientRead");
    ASSERT_TRUE(stamp.has_value()) << group;
    EXPECT_EQ(stamp->size(), 14u);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("escape")));
  // "^de\." and "escape" are remembered; "^DE\." adds no entry of its own.
  EXPECT_EQ(run_.TouchedPatterns.size(), 2u);
}

TEST_F(ActionsTest, ExportFillsTheFirstGapAndReportsAMissingFolder) {
  // The number takes the place of the *: the first export gets art1.txt, the second skips the
  // taken art2.txt and gets art3.txt.
  dir_.Write("art2.txt", "x");
  EXPECT_EQ(actions_.ExportArticle(dir_.File("art*.txt"), settings_).error, "");
  EXPECT_EQ(dir_.Read("art1.txt"), Posting());
  EXPECT_EQ(actions_.ExportArticle(dir_.File("art*.txt"), settings_).error, "");
  EXPECT_TRUE(std::filesystem::exists(dir_.File("art3.txt")));
  // A missing folder is a failed export, counted with its reason; the
  // script goes on (no script error).
  const ActionResult missing = actions_.ExportArticle(dir_.File("none/art*.txt"), settings_);
  EXPECT_EQ(missing.error, "");
  EXPECT_TRUE(missing.go_on);
  EXPECT_EQ(run_.Stats.ExportedCount, 2);
  EXPECT_EQ(run_.Stats.FailedCount, 1);
  ASSERT_EQ(run_.Stats.FailureReasons.size(), 1u);
  EXPECT_NE(run_.Stats.FailureReasons[0].find("Der Ordner \"" + dir_.File("none") + "\" für den Export fehlt"),
            std::string::npos)
      << run_.Stats.FailureReasons[0];
}

TEST_F(ActionsTest, ASimulatedExportSaysThatItsFolderIsMissing) {
  settings_.TestOnly = true;
  settings_.ShowFoundedPostingsWhenSimulate = true;
  ui_.article_answers = {"Weiter"};
  EXPECT_EQ(actions_.ExportArticle(dir_.File("none/art*.txt"), settings_).error, "");
  ASSERT_EQ(ui_.calls.size(), 1u);
  // The simulation checks the folder too, so the posting counts as failed, not exported, and the
  // viewer's caption carries the reason.
  EXPECT_NE(ui_.calls[0].caption.find("fehlt"), std::string::npos) << ui_.calls[0].caption;
  EXPECT_EQ(run_.Stats.ExportedCount, 0);
  EXPECT_EQ(run_.Stats.FailedCount, 1);
}

TEST_F(ActionsTest, SimulatedExportsAnnounceTheNamesARealRunWouldWrite) {
  settings_.TestOnly = true;
  settings_.ShowFoundedPostingsWhenSimulate = true;
  dir_.Write("art2.txt", "x");
  ui_.article_answers = {"Weiter", "Weiter", "Weiter"};
  // No file is written, so the names already announced have to be remembered between the calls:
  // art1, then past art2 on disk to art3, then art4. A look at the disk alone would announce art1
  // three times.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(actions_.ExportArticle(dir_.File("art*.txt"), settings_).error, "");
  std::vector<std::string> captions;
  for (const auto& c : ui_.calls) captions.push_back(c.caption);
  const auto announced = [&](const char* name) {
    return "Tavrin V1.22: Simulate - Export Artikel unter \"" + dir_.File(name) + "\"";
  };
  EXPECT_EQ(captions, (std::vector<std::string>{announced("art1.txt"), announced("art3.txt"), announced("art4.txt")}));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("art1.txt")));
  EXPECT_EQ(run_.Stats.ExportedCount, 3);
  // A real export in the same run (TestOnly switched by the script) takes
  // the first name free on disk, not one the simulation announced.
  settings_.TestOnly = false;
  EXPECT_EQ(actions_.ExportArticle(dir_.File("art*.txt"), settings_).error, "");
  EXPECT_EQ(dir_.Read("art1.txt"), Posting());
  // art1.txt now exists from the export above and art2.txt from the start, so art3.txt is next,
  // though the simulation had announced it.
  EXPECT_EQ(actions_.ExportArticle(dir_.File("art*.txt"), settings_).error, "");
  EXPECT_TRUE(std::filesystem::exists(dir_.File("art3.txt")));
}

}  // namespace
}  // namespace tavrin
