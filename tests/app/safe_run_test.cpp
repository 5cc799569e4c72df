// End to end over the embedded store with TestOnly=0: what a run acting on
// its own may do and what it must never do (delete another posting, lose or
// double a copy, count a failure as done, act when the settings are a typo,
// write into a home it cannot run in).
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "server/embedded_store.h"
#include "support/run_program.h"
#include "support/store_home.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::BuildPath;
using testing::RunProgram;
using testing::TempDir;
using testing::Posting;
using testing::StoreHome;

class SafeRunTest : public ::testing::Test, public StoreHome {};

// A second Message-ID field naming another posting: the run replaces this
// posting only, and the other one is still there and goes through the
// script itself (CheckXPostingsOnlyOnce=1).
TEST_F(SafeRunTest, APostingCannotDeleteOrHideAnotherByASecondMessageIdField) {
  ASSERT_EQ(Store({"add-group", "de.test", "de.other"}).exit_status, 0);
  Import("de.other", Posting("<victim@y>", "de.other", "AW: Opfer"));
  Import("de.test", "Newsgroups: de.test\r\nMessage-ID:<own@x>\r\nMessage-ID: <victim@y>\r\nSubject: AW: Angriff\r\n"
                    "\r\nText\r\n");
  Prepare("Do Inc Counter \"gesehen\", First(Header(\"Newsgroups\"))\r\n"
        "If Header(\"Subject\") like \"^AW: \"\r\n  Subject: Re: neu\r\n  Do Save Changes\r\nEndIf\r\n");
  const auto run = Tavrin();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find(" - de.test: 1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" - de.other: 1"), std::string::npos) << run.out;
  const auto other = Postings("de.other");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_NE(other[0].find("Message-ID: <victim@y>\r\nSubject: Re: neu"), std::string::npos) << other[0];
  const auto test = Postings("de.test");
  ASSERT_EQ(test.size(), 1u);
  EXPECT_NE(test[0].find("Message-ID:<own@x>"), std::string::npos) << test[0];
}

// The shipped cron setting: a rule whose pattern does not compile selects
// no posting, so nothing it guards is copied.
TEST_F(SafeRunTest, ASkippedConditionThatFailedCopiesNothing) {
  ASSERT_EQ(Store({"add-group", "de.test", "de.archiv"}).exit_status, 0);
  Import("de.test", Posting("<a@x>", "de.test", "Re: eins"));
  Import("de.test", Posting("<b@x>", "de.test", "zwei"));
  Prepare("Set %P% = \"(Re\"\r\nIf Header(\"Subject\") like %P%\r\n  Do Copy to Group \"de.archiv\"\r\nEndIf\r\n",
          "IgnoreGroups=^de\\.archiv$\r\n");
  const auto run = Tavrin({"--on-error=skip"});
  EXPECT_EQ(Count("de.archiv"), 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("Kein passendes"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("- Mit Skriptfehlern: 2"), std::string::npos) << run.out;
}

// A report inside a line (a posting's subject read as a number, a
// character out of range) skips the rest of the line in a run that skips
// its failing lines: the readers would go on with a stand-in value, and
// what that value selects would be done. Also where the condition does not
// compile and the reader's place in it is lost.
TEST_F(SafeRunTest, AReportInsideASkippedLineSelectsNothing) {
  const struct {
    const char* name;
    const char* script;
  } rows[] = {
      {"If on one line", "If Val(Header(\"Subject\")) < 5 then Do Copy to Group \"de.archiv\"\r\n"},
      {"If block, condition not compiled",
       "If (Val(Header(\"Subject\")) < 5) and \"a\" = \"a\"\r\n  Do Copy to Group \"de.archiv\"\r\nEndIf\r\n"},
      {"If on one line, condition not compiled",
       "If (Val(Header(\"Subject\")) < 5) then Do Copy to Group \"de.archiv\"\r\n"},
      {"Set", "Set %X% = \"nein\"\r\nSet %X% = Chr(0)\r\nIf %X% = \"\" then Do Copy to Group \"de.archiv\"\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StoreHome home;
    ASSERT_EQ(home.Store({"add-group", "de.test", "de.archiv"}).exit_status, 0);
    home.Import("de.test", Posting("<a@x>", "de.test", "Re: zwei Euro"));
    home.Prepare(std::string(row.script) + "Do Inc Counter \"Erreicht\"\r\n", "IgnoreGroups=^de\\.archiv$\r\n");
    const auto run = home.Tavrin({"--on-error=skip"});
    EXPECT_EQ(home.Count("de.archiv"), 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("Kein passendes"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("nur ein \"then\""), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Erreicht: 1"), std::string::npos) << run.out;
  }
}

// A copy kept under the same Message-ID is replaced with the posting, not
// deleted; a second run changes nothing.
TEST_F(SafeRunTest, CopyThenReplaceKeepsTheCopyInItsNewVersion) {
  ASSERT_EQ(Store({"add-group", "de.test", "de.archiv"}).exit_status, 0);
  Import("de.test", Posting("<p@x>", "de.test", "Hallo"));
  Prepare("Do Copy to Group \"de.archiv\"\r\nX-Neu: ja\r\nDo Save Changes\r\n", "IgnoreGroups=^de\\.archiv$\r\n");
  const auto run = Tavrin();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("- Umkopiert: 1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("- Ver\xc3\xa4ndert: 1\n"), std::string::npos) << run.out;
  for (const char* group : {"de.test", "de.archiv"}) {
    SCOPED_TRACE(group);
    const auto texts = Postings(group);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("X-Neu: ja\r\n"), std::string::npos) << texts[0];
  }
  ASSERT_EQ(Tavrin().exit_status, 0);
  EXPECT_EQ(Count("de.test"), 1);
  EXPECT_EQ(Count("de.archiv"), 1);
}

// The README's way to start: the demo postings imported into de.test,
// although their Newsgroups fields name other groups.
TEST_F(SafeRunTest, TheDemoPostingsImportedIntoOneGroupCanBeReplaced) {
  ASSERT_EQ(Store({"add-group", "de.test"}).exit_status, 0);
  std::vector<std::string> import = {"import", "de.test"};
  for (const auto& entry : fs::directory_iterator(std::string(TAVRIN_SOURCE_DIR) + "/demo/postings")) {
    import.push_back(entry.path().string());
  }
  ASSERT_EQ(Store(import).exit_status, 0);
  const std::int64_t postings = Count("de.test");
  Prepare("Subject: Re: Demo\r\nDo Save Changes\r\n");
  const auto run = Tavrin();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err.find("Speichern hat nicht funktioniert"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("- Ver\xc3\xa4ndert: " + std::to_string(postings) + "\n"), std::string::npos) << run.out;
  const auto texts = Postings("de.test");
  ASSERT_EQ(static_cast<std::int64_t>(texts.size()), postings);
  for (const auto& text : texts) EXPECT_NE(text.find("Subject: Re: Demo\r\n"), std::string::npos) << text;
}

TEST_F(SafeRunTest, AFailedActionIsCountedApartWithItsReasonAndExitsFive) {
  ASSERT_EQ(Store({"add-group", "de.test"}).exit_status, 0);
  Import("de.test", Posting("<p@x>", "de.test", "Hallo"));
  Prepare("Do Copy to Group \"de.fehlt\"\r\n");
  const auto run = Tavrin();
  EXPECT_EQ(run.exit_status, 5) << run.err;
  EXPECT_NE(run.out.find("- Umkopiert: 0\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("- Fehlgeschlagen: 1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("de.test 1: Kopie nach \"de.fehlt\" wurde vom Newsserver nicht gespeichert: "
                         "der Store hat keine Gruppe de.fehlt"),
            std::string::npos)
      << run.out;
}

// Only exactly 0 acts; anything but 0 and 1 keeps the simulation and says so.
// Posting text handed to a program is one argument, whatever it holds; the
// script's own literal text is split into arguments as written.
TEST_F(SafeRunTest, PostingTextIsNeverSeveralProgramArguments) {
  ASSERT_EQ(Store({"add-group", "de.test"}).exit_status, 0);
  const std::string subject = "Hallo --output=/home/user/.bashrc 'two words' \\-x";
  Import("de.test", Posting("<p@x>", "de.test", subject));
  dir_.Write("record.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> \"$0.txt\"\n");
  ASSERT_EQ(::chmod(dir_.File("record.sh").c_str(), 0755), 0);
  Prepare("Do Exec and wait \"" + dir_.File("record.sh") + "\", Header(\"Subject\")\r\n"
          "Do Exec and wait \"" + dir_.File("record.sh") + "\", \"-s '\" + Header(\"Subject\") + \"' --last\"\r\n");
  const auto run = Tavrin();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(dir_.Read("record.sh.txt"), "[" + subject + "]\n[-s]\n[" + subject + "]\n[--last]\n");
}

// A posting above MaxPostingSize never reaches the script: it is counted
// and named in the result, logged, and passed by the position; the store
// tool refuses such a posting unless told to take it.
TEST_F(SafeRunTest, APostingAboveMaxPostingSizeIsPassedAndCounted) {
  ASSERT_EQ(Store({"add-group", "de.test"}).exit_status, 0);
  Import("de.test", Posting("<a@x>", "de.test", "klein"));
  Import("de.test", Posting("<b@x>", "de.test", "gro\xdf " + std::string(300, 'x')));
  Import("de.test", Posting("<c@x>", "de.test", "klein"));
  Prepare("Do Inc Counter \"gesehen\"\r\n", "MaxPostingSize=200\r\n");
  const auto run = Tavrin();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("gesehen: 2\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("- Zu gro\xc3\x9f: 1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Posting de.test 2 <b@x> nicht bearbeitet: "), std::string::npos) << run.out;
  EXPECT_NE(Store({"log"}).out.find("<b@x> nicht bearbeitet"), std::string::npos);
  const auto again = Tavrin();
  EXPECT_EQ(again.out.find("gesehen"), std::string::npos) << again.out;

  dir_.Write("big.txt", Posting("<big@x>", "de.test", "gross") + std::string(16 << 20, 'x') + "\r\n");
  const auto refused = Store({"import", "de.test", dir_.File("big.txt")});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("more than 16777216"), std::string::npos) << refused.err;
  EXPECT_EQ(Store({"import", "--force", "de.test", dir_.File("big.txt")}).exit_status, 0);
}

TEST(SafeRunSettingsTest, OnlyTestOnlyZeroActsAndATypoIsSaid) {
  const struct {
    std::string value;
    bool acts;
    bool warns;
  } rows[] = {
      {"0", true, false},  {"1", false, false},    {"ja", false, true}, {"O", false, true},
      {"true", false, true}, {"1 ; Kommentar", false, true}, {"", false, true}, {"00", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("TestOnly=" + row.value);
    StoreHome c;
    ASSERT_EQ(c.Store({"add-group", "de.test"}).exit_status, 0);
    c.Import("de.test", Posting("<p@x>", "de.test", "Hallo"));
    c.Prepare("X-Neu: ja\r\nDo Save Changes\r\n", "", row.value);
    c.home_.Write("tavrin.ini", "[Display]\r\nShowFoundedPostingsWhenSimulate=0\r\n" + c.home_.Read("tavrin.ini"));
    const auto run = c.Tavrin();
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const auto texts = c.Postings("de.test");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].find("X-Neu: ja") != std::string::npos, row.acts);
    const std::string warning = "Warnung: TestOnly=" + row.value + " (" + c.home_.File("tavrin.ini") +
                                ", [Settings]) ist weder 0 noch 1; die Simulation bleibt an.";
    EXPECT_EQ(run.err.find(warning) != std::string::npos, row.warns) << run.err;
  }
}

// A run killed between a posting's copy (under its own Message-ID, into a
// group walked earlier) and its replace: the next run meets the copy first.
// It must still finish the original, not take its Message-ID as seen and
// pass it, which would leave it unchanged beside its changed copy. The
// kill comes from a program the script waits for, so it falls exactly
// there; the same holds for a kill inside the replace, which leaves old and
// new versions side by side.
TEST_F(SafeRunTest, APostingKilledBetweenCopyAndReplaceIsFinishedByTheNextRun) {
  ASSERT_EQ(Store({"add-group", "de.archiv", "de.test"}).exit_status, 0);
  Import("de.test", Posting("<k@x>", "de.test", "Hallo"));
  const std::string killed_once = dir_.File("killed-once");
  dir_.Write("kill-parent", "#!/bin/sh\n[ -e '" + killed_once + "' ] && exit 0\ntouch '" + killed_once +
                                "'\nkill -KILL $PPID\n");
  ASSERT_EQ(::chmod(dir_.File("kill-parent").c_str(), 0755), 0);
  Prepare("X-Neu: ja\r\nDo Copy to Group \"de.archiv\"\r\nDo Exec and wait \"" + dir_.File("kill-parent") +
          "\"\r\nDo Save Changes\r\n");
  ASSERT_EQ(Tavrin().exit_status, -1);  // killed
  ASSERT_EQ(Count("de.archiv"), 1);
  EXPECT_EQ(Postings("de.test")[0].find("X-Neu"), std::string::npos);

  const auto run = Tavrin();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("- Ver\xc3\xa4ndert: 1\n"), std::string::npos) << run.out;
  for (const char* group : {"de.archiv", "de.test"}) {
    SCOPED_TRACE(group);
    const auto texts = Postings(group);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("X-Neu: ja\r\n"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("X-ReImported: Tavrin\r\n"), std::string::npos) << texts[0];
  }
  EXPECT_FALSE(fs::exists(home_.File("tavrin.redo")));
  ASSERT_EQ(Tavrin().exit_status, 0);
  EXPECT_EQ(Count("de.test"), 1);
  EXPECT_EQ(Count("de.archiv"), 1);
}

// A run killed at any step of a posting's script (after its copy, after its
// replace, after its export) leaves the next run to finish that script:
// every effect (the copy, the replace, the export, each program) is done
// once in all, whichever step the kill came at.
TEST_F(SafeRunTest, AKillAtAnyStepOfAScriptLeavesEveryEffectDoneOnce) {
  for (const int step : {0, 1, 2, 3}) {
    SCOPED_TRACE("killed in program " + std::to_string(step));
    testing::StoreHome home;
    ASSERT_EQ(home.Store({"add-group", "de.test", "de.archiv"}).exit_status, 0);
    home.Import("de.test", Posting("<j@x>", "de.test", "Hallo"));
    const std::string dir = home.dir_.Path();
    // The recording program: notes its step, or at the chosen step kills
    // the run that waits for it (once).
    home.dir_.Write("rec.sh", "#!/bin/sh\nif [ -f '" + dir + "/kill' ] && [ \"$1\" = \"$(cat '" + dir +
                                  "/kill')\" ]; then rm '" + dir + "/kill'; kill -9 $PPID; sleep 5; exit 0; fi\n"
                                  "echo \"$1\" >> '" + dir + "/log'\n");
    ::chmod(home.dir_.File("rec.sh").c_str(), 0755);
    if (step > 0) home.dir_.Write("kill", std::to_string(step));
    const std::string rec = "Do Exec and wait \"" + home.dir_.File("rec.sh") + "\", ";
    home.Prepare("Do Copy to Group \"de.archiv\"\r\n" + rec + "\"1\"\r\nX-Neu: ja\r\nDo Save Changes\r\n" + rec +
                     "\"2\"\r\nDo Export as \"" + dir + "/out*.txt\"\r\n" + rec + "\"3\"\r\n",
                 "IgnoreGroups=^de\\.archiv$\r\n");
    const auto first = home.Tavrin();
    if (step > 0) {
      ASSERT_EQ(first.exit_status, -1) << first.out << first.err;  // killed
      const auto second = home.Tavrin();
      ASSERT_EQ(second.exit_status, 0) << second.out << second.err;
    } else {
      ASSERT_EQ(first.exit_status, 0) << first.out << first.err;
    }
    EXPECT_EQ(home.dir_.Read("log"), "1\n2\n3\n");
    EXPECT_EQ(home.Count("de.archiv"), 1);
    const auto test = home.Postings("de.test");
    ASSERT_EQ(test.size(), 1u);
    EXPECT_NE(test[0].find("X-Neu: ja\r\n"), std::string::npos) << test[0];
    EXPECT_NE(ReadFileIfExists(dir + "/out1.txt").value_or("").find("X-Neu: ja"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/out2.txt"));
    // A third run has nothing left to do.
    ASSERT_EQ(home.Tavrin().exit_status, 0);
    EXPECT_EQ(home.dir_.Read("log"), "1\n2\n3\n");
  }
}

// SIGTERM while a dialog waits for the user closes it: the posting in hand
// is finished (a message box during it), or the run that is over ends (its
// result dialog), with the same message and exit status as a signal during
// a posting.
TEST_F(SafeRunTest, SigtermClosesADialogThatWaitsAndEndsTheRun) {
  if (::setenv("QT_QPA_PLATFORM", "offscreen", 1) != 0) GTEST_SKIP();
  ASSERT_EQ(Store({"add-group", "de.test", "de.copy"}).exit_status, 0);
  Import("de.test", Posting("<g1@x>", "de.test", "eins"));
  Import("de.test", Posting("<g2@x>", "de.test", "zwei"));
  const std::string marker = dir_.File("marker");
  const struct {
    const char* name;
    std::string script;
    std::string said;
    int copies;  // in de.copy after the run
  } rows[] = {
      {"a message box", "Do Write Textfile \"" + marker + "\", \"x\"\r\nDo Show Info \"Warte\"\r\n"
                        "Do Copy to Group \"de.copy\"\r\n",
       "tavrin: Lauf abgebrochen durch SIGTERM nach Posting 1 in de.test", 1},
      // The second posting, as the first run stored its position.
      {"the result dialog", "Do Write Textfile \"" + marker + "\", \"x\"\r\n",
       "tavrin: Lauf abgebrochen durch SIGTERM; die Positionen sind gespeichert", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove(marker);
    Prepare(r.script, "IgnoreGroups=^de\\.copy$\r\n");
    const int pid = testing::SpawnProgram({testing::BuildPath("src/app/tavrin"), "--home", home_.Path(), "--gui"},
                                          "/dev/null", dir_.File("out"), dir_.File("err"));
    for (int waited = 0; !fs::exists(marker); ++waited) {
      ASSERT_LT(waited, 3000) << "no marker in 60 s: " << dir_.Read("err");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The dialog opens after the marker; a signal before it would stop the
    // run as well, but then before the posting was finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(testing::WaitProgram(pid), 143) << dir_.Read("err");
    EXPECT_NE(dir_.Read("err").find(r.said), std::string::npos) << dir_.Read("err");
    EXPECT_EQ(Count("de.copy"), r.copies);
  }
  ::unsetenv("QT_QPA_PLATFORM");
}

// SIGTERM in the middle of a group: the posting in hand is finished, the
// positions are stored, the exit status says so, and the next run takes
// only the rest (each posting copied once in all).
TEST_F(SafeRunTest, SigtermFinishesThePostingStoresThePositionAndTheNextRunTakesTheRest) {
  constexpr int kPostings = 40;
  ASSERT_EQ(Store({"add-group", "de.test", "de.copy"}).exit_status, 0);
  std::vector<std::string> import = {"import", "de.test"};
  for (int i = 1; i <= kPostings; ++i) {
    dir_.Write("p" + std::to_string(i), Posting("<s" + std::to_string(i) + "@x>", "de.test", "s"));
    import.push_back(dir_.File("p" + std::to_string(i)));
  }
  ASSERT_EQ(Store(import).exit_status, 0);
  Prepare("For %I% = 1 to 20000\r\nNext\r\nDo Copy to Group \"de.copy\"\r\n", "IgnoreGroups=^de\\.copy$\r\n");
  const int pid = testing::SpawnProgram(Args(), "/dev/null", dir_.File("out"), dir_.File("err"));
  const std::string copies = Spool() + "/Groups/de.copy/";
  for (int waited = 0; !fs::exists(copies + "5"); ++waited) {
    ASSERT_LT(waited, 3000) << "no 5 copies in 60 s: " << dir_.Read("err");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGTERM);
  ASSERT_EQ(testing::WaitProgram(pid), 143) << dir_.Read("err");
  const std::int64_t done = Count("de.copy");
  ASSERT_LT(done, kPostings) << "the run ended before the signal";
  EXPECT_EQ(dir_.Read("err"), "tavrin: Lauf abgebrochen durch SIGTERM nach Posting " + std::to_string(done) +
                                   " in de.test; die Positionen sind gespeichert, der n\xc3\xa4" "chste Lauf macht dort "
                                   "weiter.\n");
  EXPECT_EQ(IniFile(home_.File("tavrin.ini")).Read("Groups", "de.test"), std::to_string(done));
  const auto rest = Tavrin();
  ASSERT_EQ(rest.exit_status, 0) << rest.err;
  EXPECT_NE(rest.out.find("Neue Postings: " + std::to_string(kPostings - done) + "\n"), std::string::npos)
      << rest.out;
  EXPECT_EQ(Count("de.copy"), kPostings);
}

// A run that cannot start leaves the home as it found it.
TEST(SafeRunHomeTest, ARunThatStopsBeforeItWalksWritesNothingIntoTheHome) {
  const auto listing = [](const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  TempDir store;
  EmbeddedStore::Init(store.Path());
  const auto tavrin = [&](const TempDir& home) {
    return RunProgram({BuildPath("src/app/tavrin"), "--home", home.Path(), "--console", "--server", store.Path()},
                      {"XDG_CONFIG_HOME=" + home.File("config"), "TAVRIN_HOME=", "TAVRIN_SERVER="});
  };
  TempDir empty;
  EXPECT_EQ(tavrin(empty).exit_status, 3);
  EXPECT_TRUE(listing(empty).empty());

  TempDir bad;
  const std::string settings = "[Settings]\r\nTestOnly=0\r\nNewGroups_TestMax=viele\r\n";
  bad.Write("tavrin.def", "; nichts\r\n");
  bad.Write("tavrin.ini", settings);
  const auto run = tavrin(bad);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("'viele' ist kein g\xc3\xbcltiger Integerwert"), std::string::npos) << run.err;
  EXPECT_EQ(bad.Read("tavrin.ini"), settings);
  EXPECT_EQ(listing(bad), (std::vector<std::string>{"tavrin.def", "tavrin.ini"}));
}

}  // namespace
}  // namespace tavrin
