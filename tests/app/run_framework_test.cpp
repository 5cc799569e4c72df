/*
 * Runs the tool's group and posting walk against a fake news server and checks which postings
 * reach the script, which positions land in the INI file and what is logged or shown. RunFixture
 * supplies the settings, clock, UI and server, and its script callback merely records group and
 * number. A test adds postings, calls Run() and then compares the recorded pairs, the stored
 * positions and the server log. A few tests skip Run() and drive ToolRun by hand, where the order
 * is server, SetGroup, OpenGroup, LadeArtikel. Free functions such as ParseGroupPosition,
 * GroupWanted and ProgressPercent are checked directly.
 */
#include "app/run_framework.h"

#include <csignal>

#include <filesystem>
#include <gtest/gtest.h>

#include "article/artikel.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "regex/perlre.h"
#include "support/fake_clock.h"
#include "support/fake_news_server.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::FakeNewsServer;
using testing::RecordingUi;
using testing::TempDir;

// An empty mid leaves the Message-ID line out altogether. The extra text goes after the blank
// line, so it is body text and never a header; a test that needs another header has to put it in
// front of the result.
std::string Posting(const std::string& mid, const std::string& extra = "") {
  return (mid.empty() ? "" : "Message-ID: " + mid + "\r\n") + "Subject: s\r\n\r\nbody\r\n" + extra;
}

// One run of the framework over a fake server, with the settings given as
// INI text; records what reached the script engine.
class RunFixture {
 public:
  // The INI and script files are written in the constructor body, after run_ has been built, so
  // settings reach the run only because it reads them later. The callbacks capture this and use
  // run_ and server_ only once a run is under way.
  explicit RunFixture(const std::string& ini)
      : paths_(dir_.Path(), "tavrin", dir_.File("config")),
        run_(paths_, ui_, clock_, regex_.Cache, [this] { return TakeServer(); },
             [this](std::string& lines, TEinstellungen&) {
               // The posting is recorded before the hook and the failure, so a posting whose
               // script fails is still in processed, and during can read processed.size() as the
               // running number of the posting in hand.
               processed.push_back({run_.GroupName, run_.CurrentArtNo});
               if (during) during();
               // The number counts from 1 over all groups since processed was last cleared. The
               // default 0 never matches, because one entry has already been pushed here.
               if (fail_at_posting == static_cast<int>(processed.size())) throw EFileError("disk full");
               (void)lines;
             }) {
    dir_.Write("tavrin.ini", ini);
    dir_.Write("tavrin.def", "; script\r\n");
  }

  FakeNewsServer& Server() { return server_; }
  // May be called repeatedly on one fixture. finished is reset here, but processed is not, so a
  // test that runs twice clears it in between. If RunTool throws before the finishing callback,
  // finished stays false.
  void Run() {
    finished = false;
    run_.RunTool(run_.StandardCallbacks([this] { return finished = true; }));
  }
  // Opens the INI file anew on each call, so it shows what is on disk at that moment, even from
  // within during. A missing key gives nullopt, which the tests tell apart from a stored number.
  std::optional<std::string> Stored(const std::string& group) {
    IniFile ini(dir_.File("tavrin.ini"));
    return ini.Read("Groups", group);
  }
  std::vector<std::int32_t> Numbers() const {
    std::vector<std::int32_t> n;
    for (const auto& p : processed) n.push_back(p.second);
    return n;
  }

  testing::FakeTickClock& Clock() { return clock_; }
  std::vector<std::pair<std::string, std::int32_t>> processed;
  int fail_at_posting = 0;
  std::function<void()> during;  // called for every posting processed
  bool finished = false;
  RecordingUi ui_;
  ToolRun& Run_() { return run_; }

 private:
  // The run owns and destroys just the wrapper. The fake itself stays in the fixture, so its log
  // and postings can be read after a run and a second run meets the same groups.
  std::unique_ptr<NewsServer> TakeServer() { return std::make_unique<testing::BorrowedNewsServer>(server_); }

  // Declaration order matters: paths_ is initialised from dir_, and run_ takes references to
  // members declared above it. run_ therefore stays last, built after them and destroyed before
  // them.
  TempDir dir_;
  ProgramPaths paths_;
  testing::FakeTickClock clock_;
  RegexContext regex_;
  FakeNewsServer server_;
  ToolRun run_;
};

// The lines passed in must end with CRLF. The closing [Display] header ends the section, so text
// appended to the result has to open its own section, as the [Groups] additions do.
std::string Settings(const std::string& lines) { return "[Settings]\r\n" + lines + "[Display]\r\n"; }

TEST(RunWindowTest, Table) {
  struct Case {
    const char* name;
    std::string settings;
    std::int32_t lowest, highest;          // postings present
    std::optional<std::string> stored;     // section "Groups"
    std::int32_t first, last;              // processed: first..last (last < first: none)
  };
  // Worked rows: with a maximum of 500 and a limit of 100 the window starts after 400, so 401 is
  // first. Stored 0x1F0 is 496, so 497 follows. In the last row a limit of 400 reaches back past
  // the lowest posting 200, but TestMaxPostings 150 then moves the start to 350, so 351 is first.
  const Case cases[] = {
      {"new group, NewGroups_TestMax 100", "NewGroups_TestMax=100\r\nTestMaxPostings=0\r\n", 1, 500, std::nullopt, 401,
       500},
      {"and TestMaxPostings 50", "NewGroups_TestMax=100\r\nTestMaxPostings=50\r\n", 1, 500, std::nullopt, 451, 500},
      {"stored 480", "NewGroups_TestMax=100\r\nTestMaxPostings=0\r\n", 1, 500, "480", 481, 500},
      {"stored 0 is a new group", "NewGroups_TestMax=100\r\nTestMaxPostings=0\r\n", 1, 500, "0", 401, 500},
      {"stored value not a number", "NewGroups_TestMax=100\r\nTestMaxPostings=0\r\n", 1, 500, "x12", 401, 500},
      {"stored in hex", "NewGroups_TestMax=0\r\nTestMaxPostings=0\r\n", 1, 500, "0x1F0", 497, 500},
      {"stored below the lowest", "NewGroups_TestMax=0\r\nTestMaxPostings=0\r\n", 300, 500, "10", 300, 500},
      {"no limit from the lowest", "NewGroups_TestMax=0\r\nTestMaxPostings=0\r\n", 300, 500, std::nullopt, 300, 500},
      {"stored above the maximum", "NewGroups_TestMax=100\r\nTestMaxPostings=0\r\n", 1, 500, "600", 601, 500},
      {"equal distance leaves the window", "NewGroups_TestMax=500\r\nTestMaxPostings=0\r\n", 1, 500, std::nullopt, 1,
       500},
      {"clamp between the limits", "NewGroups_TestMax=400\r\nTestMaxPostings=150\r\n", 200, 500, std::nullopt, 351,
       500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ini = Settings(c.settings + "TestOnly=1\r\n");
    if (c.stored) ini += "[Groups]\r\nde.test=" + *c.stored + "\r\n";
    RunFixture run(ini);
    // Postings get explicit numbers so that a group can begin at 200 or 300. They carry no
    // Message-ID, so the cross-post check has nothing to skip them by.
    for (std::int32_t n = c.lowest; n <= c.highest; ++n) run.Server().AddPosting("de.test", Posting(""), n);
    run.Run();
    std::vector<std::int32_t> expected;
    // For the row stored above the maximum, first is 601 and last 500, so the loop adds nothing
    // and an empty walk is expected.
    for (std::int32_t n = c.first; n <= c.last; ++n) expected.push_back(n);
    EXPECT_EQ(run.Numbers(), expected);
    EXPECT_TRUE(run.finished);
  }
}

TEST(RunWindowTest, PositionsAreStoredOnlyOutsideSimulation) {
  for (const bool test_only : {true, false}) {
    SCOPED_TRACE(test_only);
    RunFixture run(Settings(std::string("TestOnly=") + (test_only ? "1" : "0") + "\r\n"));
    run.Server().AddPosting("de.a", Posting("<1@x>"));
    // Number 7 on a group's sole posting shows that the stored position is the article number, not
    // a count of postings.
    run.Server().AddPosting("de.b", Posting("<2@x>"), 7);
    run.Run();
    EXPECT_EQ(run.Stored("de.a"), test_only ? std::nullopt : std::optional<std::string>("1"));
    EXPECT_EQ(run.Stored("de.b"), test_only ? std::nullopt : std::optional<std::string>("7"));
  }
}

TEST(RunWindowTest, PostingsArrivingDuringTheWalkAreLeftForTheNextRun) {
  RunFixture run(Settings("TestOnly=0\r\n"));
  for (int i = 0; i < 3; ++i) run.Server().AddPosting("de.test", Posting("<old" + std::to_string(i) + "@x>"));
  int arrived = 0;
  // Each script call adds one posting, so the group grows to 6 while 1 to 3 are walked. If the
  // upper end were looked up again during the walk, it would keep finding new postings.
  run.during = [&] { run.Server().AddPosting("de.test", Posting("<new" + std::to_string(arrived++) + "@x>")); };
  run.Run();
  EXPECT_EQ(run.Numbers(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(run.Stored("de.test"), "3");
  run.processed.clear();
  // Without the hook the second run adds nothing more, and the three late arrivals 4 to 6 are
  // exactly what is left above the stored 3.
  run.during = nullptr;
  run.Run();
  EXPECT_EQ(run.Numbers(), (std::vector<std::int32_t>{4, 5, 6}));
}

// Group names serve as INI keys. An equals sign, a leading semicolon or a leading bracket would be
// read back as something else, and de.test would share its key with De.Test, which was added first
// and is walked. That makes five skipped names out of seven, each with one message and one log
// line.
TEST(RunWindowTest, GroupsWhosePositionCannotBeKeptAreSkipped) {
  RunFixture run(Settings("TestOnly=0\r\n"));
  for (const char* name : {"a=b", ";semi", "[brk", "[x]y", "De.Test", "de.test", "ok.group"}) {
    run.Server().AddPosting(name, Posting(std::string("<") + name + "@x>"));
  }
  run.Run();
  EXPECT_TRUE(run.finished);
  const std::vector<std::pair<std::string, std::int32_t>> walked = {{"De.Test", 1}, {"ok.group", 1}};
  EXPECT_EQ(run.processed, walked);
  EXPECT_EQ(run.Stored("De.Test"), "1");
  EXPECT_EQ(run.Stored("ok.group"), "1");
  int messages = 0;
  for (const auto& call : run.ui_.calls) {
    if (call.kind != "Message") continue;
    ++messages;
    EXPECT_NE(call.text.find("übersprungen"), std::string::npos) << call.text;
  }
  EXPECT_EQ(messages, 5);
  int log_lines = 0;
  for (const auto& line : run.Server().log) log_lines += line.text.find("übersprungen") != std::string::npos;
  EXPECT_EQ(log_lines, 5);
  // A second run finds the same positions and appends no key lines.
  run.processed.clear();
  run.Run();
  EXPECT_TRUE(run.processed.empty());
}

// Decimal values may carry a sign, hex values may not. Anything that does not parse as a whole,
// such as a trailing blank or a bare 0x, gives 0, as does 2147483648, which is one above the
// 32-bit range. Since 0 counts as a new group, a damaged entry falls back to the new-group limit.
TEST(RunWindowTest, ParseGroupPosition) {
  const std::pair<const char*, std::int32_t> rows[] = {
      {"480", 480},       {"+5", 5},       {"-16", -16},      {"0x1F0", 496},           {"0X1f", 31},
      {"-0x10", 0},       {"+0x10", 0},    {"0x", 0},         {"x12", 0},               {"", 0},
      {"2147483647", 2147483647},          {"2147483648", 0}, {"-2147483648", INT32_MIN}, {"12 ", 0},
  };
  for (const auto& [text, value] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseGroupPosition(text), value);
  }
}

TEST(RunWindowTest, AnErrorStoresThePositionsOfThePostingsBeforeIt) {
  RunFixture run(Settings("TestOnly=0\r\n") + "[Groups]\r\nde.b=1\r\n");
  run.Server().AddPosting("de.a", Posting("<1@x>"));
  for (int i = 0; i < 4; ++i) run.Server().AddPosting("de.b", Posting("<b" + std::to_string(i) + "@x>"));
  // de.a 1 is the first posting processed. de.b has position 1 stored, so it goes on with 2 and
  // then 3, which makes de.b 3 the third. The failed posting must not count as done, hence the
  // stored 2.
  run.fail_at_posting = 3;  // de.b 3: its script ends with the error
  EXPECT_THROW(run.Run(), EFileError);
  EXPECT_EQ(run.Stored("de.a"), "1");
  EXPECT_EQ(run.Stored("de.b"), "2");
  EXPECT_FALSE(run.finished);
}

// Positions are written as the walk goes: every two seconds while postings
// pass, and at each group's end when they moved; a group whose position did
// not move costs no write.
TEST(RunWindowTest, PositionsAreStoredAsTheWalkGoes) {
  RunFixture run(Settings("TestOnly=0\r\n"));
  for (int i = 0; i < 6; ++i) run.Server().AddPosting("de.a", Posting("<a" + std::to_string(i) + "@x>"));
  run.Server().AddGroup("de.leer");
  std::vector<std::optional<std::string>> seen;  // de.a's stored position as each script starts
  // The stored value is read before the clock moves, so each entry shows the state left by the
  // postings before it. The clock stands at 1800 after two postings and at 2700 after three, which
  // first passes the two seconds, so the fourth script is the first to see 3.
  run.during = [&] {
    seen.push_back(run.Stored("de.a"));
    run.Clock().now += 900;
  };
  run.Run();
  // Two seconds have passed after the third posting (and again after the sixth).
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt, "3", "3", "3"}));
  EXPECT_EQ(run.Stored("de.a"), "6");
  EXPECT_EQ(run.Stored("de.leer"), std::nullopt);
}

TEST(RunWindowTest, AStopSignalEndsTheRunAfterThePostingInHandWithItsPositionStored) {
  for (const bool test_only : {false, true}) {
    SCOPED_TRACE(test_only);
    RunFixture run(Settings(std::string("TestOnly=") + (test_only ? "1" : "0") + "\r\n"));
    for (int i = 0; i < 4; ++i) run.Server().AddPosting("de.a", Posting("<a" + std::to_string(i) + "@x>"));
    run.Server().AddPosting("de.b", Posting("<b@x>"));
    int signal = 0;
    // The signal arrives while posting 2 is in its script. That posting is still completed and
    // counted, while de.a 3 and 4 and the whole of de.b stay untouched.
    run.during = [&] {
      if (run.processed.size() == 2) signal = SIGTERM;
    };
    run.Run_().SetStopRequest([&] { return signal; });
    try {
      run.Run();
      ADD_FAILURE() << "not stopped";
    } catch (const ERunStopped& stopped) {
      // 143 is the usual shell convention of 128 plus the signal number, with SIGTERM being 15.
      EXPECT_EQ(stopped.ExitStatus(), 143);
      EXPECT_EQ(stopped.Text(), test_only ? "Lauf abgebrochen durch SIGTERM; in der Simulation wird keine Position "
                                            "gespeichert."
                                          : "Lauf abgebrochen durch SIGTERM nach Posting 2 in de.a; die Positionen "
                                            "sind gespeichert, der nächste Lauf macht dort weiter.");
    }
    EXPECT_EQ(run.Numbers(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(run.Stored("de.a"), test_only ? std::nullopt : std::optional<std::string>("2"));
    EXPECT_FALSE(run.finished);
  }
}

TEST(RunGroupFilterTest, IgnoreAndDontIgnore) {
  RunFixture run(Settings("IgnoreGroups=^local\\.,^internal\\.,\\.all$\r\nDontIgnoreGroups=^local\\.news$\r\n"));
  int i = 0;
  // Two names that differ only in case cannot both keep a position, so the
  // caseless matching is shown on one of them.
  for (const char* g : {"LOCAL.News", "local.test", "LOCAL.test", "de.test", "internal.x", "de.comp.all"}) {
    run.Server().AddPosting(g, Posting("<" + std::to_string(++i) + "@x>"));
  }
  run.Run();
  std::vector<std::string> groups;
  for (const auto& p : run.processed) groups.push_back(p.first);
  EXPECT_EQ(groups, (std::vector<std::string>{"LOCAL.News", "de.test"}));
  EXPECT_EQ(run.Run_().Stats.GroupsTested, 2);
}

// An empty pattern is a real pattern that matches any name, unlike an empty list, which matches
// none. In the ignore list it drops the group, and in the second list it brings the group back.
TEST(RunGroupFilterTest, EmptyPatternMatchesEveryGroup) {
  EXPECT_FALSE(GroupWanted("de.test", {"", "x"}, {}, nullptr));
  EXPECT_TRUE(GroupWanted("de.test", {""}, {""}, nullptr));
  EXPECT_TRUE(GroupWanted("de.test", {}, {}, nullptr));
  EXPECT_THROW(GroupWanted("de.test", {"("}, {}, nullptr), EPerlRe);
}

TEST(RunGroupFilterTest, ABadPatternEndsTheRunBeforeFinishing) {
  RunFixture run(Settings("IgnoreGroups=(\r\n"));
  run.Server().AddPosting("de.test", Posting("<1@x>"));
  EXPECT_THROW(run.Run(), EPerlRe);
  EXPECT_FALSE(run.finished);
  EXPECT_TRUE(run.processed.empty());
}

TEST(RunSkipTest, ReImportedPostingsAreSkippedOnlyOutsideSimulation) {
  for (const bool test_only : {true, false}) {
    SCOPED_TRACE(test_only);
    RunFixture run(Settings(std::string("TestOnly=") + (test_only ? "1" : "0") + "\r\n"));
    // The marker is put in front of the other headers, in different case from the one in the body
    // below, so the match must ignore case in both name and value.
    run.Server().AddPosting("de.test", "x-reimported: TAVRIN\r\n" + Posting("<1@x>"));
    run.Server().AddPosting("de.test", Posting("<2@x>"));
    // Anyone can write the marker into a body: that hides nothing.
    run.Server().AddPosting("de.test", Posting("<3@x>", "X-ReImported: Tavrin\r\n"));
    run.Run();
    EXPECT_EQ(run.Numbers(), (test_only ? std::vector<std::int32_t>{1, 2, 3} : std::vector<std::int32_t>{2, 3}));
    // The count includes the skipped posting, so PostingsTested can be larger than the number of
    // scripts run.
    EXPECT_EQ(run.Run_().Stats.PostingsTested, 3);
  }
}

TEST(RunSkipTest, CrossPostsRunOnceAndPostingsWithoutIdAlways) {
  for (const bool once : {true, false}) {
    SCOPED_TRACE(once);
    RunFixture run(Settings(std::string("CheckXPostingsOnlyOnce=") + (once ? "1" : "0") + "\r\n"));
    run.Server().AddPosting("de.a", Posting("<same@x>"));
    run.Server().AddPosting("de.a", Posting(""));
    run.Server().AddPosting("de.b", Posting("<SAME@x>"));  // look-ups ignore case
    run.Server().AddPosting("de.b", Posting(""));
    run.Run();
    const std::vector<std::pair<std::string, std::int32_t>> all = {{"de.a", 1}, {"de.a", 2}, {"de.b", 1}, {"de.b", 2}};
    const std::vector<std::pair<std::string, std::int32_t>> first_only = {{"de.a", 1}, {"de.a", 2}, {"de.b", 2}};
    EXPECT_EQ(run.processed, once ? first_only : all);
    EXPECT_EQ(run.Run_().Stats.PostingsTested, 4);
    // Just the one Message-ID is remembered. Postings without an ID leave no entry, otherwise the
    // second of them would look like a cross-post. With the option off nothing is collected.
    EXPECT_EQ(run.Run_().SeenMIDs.size(), once ? 1u : 0u);
  }
}

TEST(RunLogTest, ProgressLinesAndTitle) {
  RunFixture run(Settings(""));
  for (int i = 0; i < 4; ++i) run.Server().AddPosting("de.test", Posting(""));
  run.Run();
  // Four postings give steps of 25 percent, each line written for the posting about to be
  // processed. The group's opening line carries a different second value from the progress lines.
  const std::vector<testing::LoggedLine> expected = {{"Tavrin: de.test wird getestet", 3},
                                                     {"Tavrin: de.test wird getestet - 25%", 7},
                                                     {"Tavrin: de.test wird getestet - 50%", 7},
                                                     {"Tavrin: de.test wird getestet - 75%", 7},
                                                     {"Tavrin: de.test wird getestet - 100%", 7}};
  EXPECT_EQ(run.Server().log, expected);
  ASSERT_FALSE(run.ui_.calls.empty());
  EXPECT_EQ(run.ui_.calls.front(), (testing::UiCall{"Title", "", "de.test wird getestet"}));
}

TEST(RunLogTest, AFailingFirstLineSwitchesLoggingOffForTheRun) {
  RunFixture run(Settings(""));
  run.Server().AddPosting("de.a", Posting("<1@x>"));
  run.Server().AddPosting("de.b", Posting("<2@x>"));
  run.Server().FailOn("ControlAddLog", 1);
  run.Run();
  // The log stays empty for de.b as well, so logging is not tried again with the next group, while
  // both postings are still processed.
  EXPECT_TRUE(run.Server().log.empty());
  EXPECT_EQ(run.processed.size(), 2u);
  EXPECT_FALSE(run.Run_().LogToServer);
}

// Unlike a failure on the opening line, one on a progress line is not tolerated and leaves the run
// as ENewsServer. The progress line comes before the script, so not even the first posting is
// processed.
TEST(RunLogTest, AFailingProgressLineEndsTheRun) {
  RunFixture run(Settings(""));
  run.Server().AddPosting("de.a", Posting("<1@x>"));
  run.Server().FailOn("ControlAddLog", -1, /*after=*/1);  // the group's first line goes through
  EXPECT_THROW(run.Run(), ENewsServer);
  EXPECT_TRUE(run.processed.empty());
  EXPECT_FALSE(run.finished);
}

// The arguments are the current number, the window start and the maximum. 3 of 7 is 42.86 and is
// cut to 42. An empty or negative span gives 100 instead of a division by zero or a negative
// percentage.
TEST(RunLogTest, PercentStaysDefined) {
  EXPECT_EQ(ProgressPercent(401, 400, 500), 1);
  EXPECT_EQ(ProgressPercent(500, 400, 500), 100);
  EXPECT_EQ(ProgressPercent(3, 0, 7), 42);
  EXPECT_EQ(ProgressPercent(10, 10, 10), 100);  // maximum fell to the window start
  EXPECT_EQ(ProgressPercent(10, 12, 5), 100);
}

TEST(RunFrameworkTest, ArticleMidFromTheHeader) {
  const struct {
    std::string text;
    std::string mid;
  } rows[] = {
      {"Message-ID: <a@x>\r\n\r\nb\r\n", "<a@x>"},
      {"message-id: <b@x>  \r\n\r\nb\r\n", "<b@x>"},
      {"Message-ID:<c@x>\r\n\r\nb\r\n", "<c@x>"},
      // The first field is the posting's own; a second names another one.
      {"Message-ID:<own@x>\r\nMessage-ID: <victim@y>\r\n\r\nb\r\n", "<own@x>"},
      {"Message-ID:\r\n <folded@x>\r\n\r\nb\r\n", "<folded@x>"},
      {"Message-IDs: <no@x>\r\n\r\nb\r\n", ""},
      {"Subject: x\r\n\r\nMessage-ID: <body@x>\r\n", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    RunFixture run(Settings(""));
    run.Server().AddPosting("de.test", r.text);
    ToolRun& tool = run.Run_();
    // Run() is not used here, so the test supplies the server itself before a group can be opened.
    tool.Server = std::make_unique<testing::BorrowedNewsServer>(run.Server());
    tool.SetGroup("de.test");
    tool.OpenGroup();
    tool.LadeArtikel(1);
    EXPECT_EQ(tool.ArticleMID, r.mid);
    EXPECT_EQ(tool.CurrentArtNo, 1);
    // The result is a zero-based line index, or -1 when the header is absent. Only the last row
    // has a Subject line, and it is the first line there, so 0 is expected.
    EXPECT_EQ(tool.FindHeaderLine("Subject: "), r.text.rfind("Subject", 0) == 0 ? 0 : -1);
  }
}

TEST(RunFrameworkTest, InternalErrorsShowTheirBoxAndEndTheProgram) {
  RunFixture run(Settings(""));
  run.Server().AddGroup("de.test");
  ToolRun& tool = run.Run_();
  tool.Server = std::make_unique<testing::BorrowedNewsServer>(run.Server());
  EXPECT_THROW(tool.LadeArtikel(1), EProgramEnd);
  tool.SetGroup("de.test");
  tool.OpenGroup();
  EXPECT_THROW(tool.OpenGroup(), EProgramEnd);
  // The literals are split after \xf6 because a hex escape takes in all hex digits that follow,
  // and the two letters f would become part of it. The byte is the single-byte form of the umlaut,
  // not UTF-8.
  EXPECT_EQ(run.ui_.calls,
            (std::vector<testing::UiCall>{
                {"InternalError", "Ostrel V1.1 by Vandrel",
                 "Interner Fehler: Gruppe ist nicht ge\xf6" "ffnet, aber \"LadeArtikel\" wurde aufgerufen!"},
                {"InternalError", "Ostrel V1.1 by Vandrel", "Interner Fehler: Versuch, eine Gruppe mehrfach zu \xf6" "ffnen!"}}));
}

TEST(RunFrameworkTest, HiddenTaskbarEntry) {
  RunFixture run("[Display]\r\nShowTaskBarEntry=0\r\n");
  run.Run();
  ASSERT_FALSE(run.ui_.calls.empty());
  EXPECT_EQ(run.ui_.calls.front().kind, "HideTaskbar");
}

TEST(RunFrameworkTest, NoScriptFileMeansNoRun) {
  RunFixture run(Settings(""));
  // The fixture's constructor has already written a script file, so it has to be removed before
  // RunMain looks for it.
  std::filesystem::remove(run.Run_().ScriptFile);
  EXPECT_EQ(run.Run_().RunMain([] { return true; }), 3);
  EXPECT_EQ(run.ui_.calls, (std::vector<testing::UiCall>{
                               {"Message", "", "Keine Tavrin.def vorhanden => Abbruch\nGesucht als " +
                                                   run.Run_().ScriptFile}}));
  // The script file is checked before the server is used at all, so a missing one costs no server
  // call.
  EXPECT_TRUE(run.Server().calls.empty());
}

}  // namespace
}  // namespace tavrin
