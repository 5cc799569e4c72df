// End to end: the tavrin executable as a user starts it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/run_lock.h"

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::BuildPath;
using testing::RunProgram;
using testing::TempDir;

class TavrinCliTest : public ::testing::Test {
 protected:
  testing::ProgramResult Tavrin(std::vector<std::string> args) {
    args.insert(args.begin(), BuildPath("src/app/tavrin"));
    return RunProgram(args, {"XDG_CONFIG_HOME=" + config_.Path(), "TAVRIN_HOME="});
  }
  TempDir home_;
  TempDir config_;
};

TEST_F(TavrinCliTest, VersionAndHelp) {
  const auto version = Tavrin({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "Tavrin 1.22\n");
  const auto help = Tavrin({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  for (const char* option :
       {"--home", "--server", "--console", "--gui", "--on-error", "--version", "--quiet", "--wait", "4 another run"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

TEST_F(TavrinCliTest, BadOptionExitsTwo) {
  const auto result = Tavrin({"--bogus"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_NE(result.err.find("unknown option --bogus"), std::string::npos) << result.err;
  EXPECT_EQ(Tavrin({"--on-error=later"}).exit_status, 2);
}

TEST_F(TavrinCliTest, NoScriptFileExitsThreeAndWritesNothing) {
  const auto result = Tavrin({"--home", home_.Path(), "--console"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.err, "Keine Tavrin.def vorhanden => Abbruch\nGesucht als " + home_.File("tavrin.def") + "\n");
  EXPECT_FALSE(std::filesystem::exists(home_.File("tavrin.ini")));
}

TEST_F(TavrinCliTest, HomeFromTheEnvironment) {
  const auto result = RunProgram({BuildPath("src/app/tavrin"), "--console"},
                                 {"TAVRIN_HOME=" + home_.Path(), "XDG_CONFIG_HOME=" + config_.Path()});
  EXPECT_EQ(result.exit_status, 3);
  home_.Write("tavrin.def", "; nothing\r\n");
  ASSERT_EQ(RunProgram({BuildPath("tools/tavrin-store"), "--store", home_.File("spool"), "init"}).exit_status, 0);
  EXPECT_EQ(RunProgram({BuildPath("src/app/tavrin"), "--console"},
                       {"TAVRIN_HOME=" + home_.Path(), "XDG_CONFIG_HOME=" + config_.Path()})
                .exit_status,
            0);
}

TEST_F(TavrinCliTest, WithAScriptTheSettingsFileIsCompleted) {
  home_.Write("tavrin.def", "; nothing\r\n");
  ASSERT_EQ(RunProgram({BuildPath("tools/tavrin-store"), "--store", home_.File("spool"), "init"}).exit_status, 0);
  const auto result = Tavrin({"--home", home_.Path(), "--console"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::string ini = home_.Read("tavrin.ini");
  EXPECT_NE(ini.find("[Settings]\r\nTestOnly=1\r\n"), std::string::npos);
  EXPECT_NE(ini.find("ShowFoundedPostingsWhenSimulate=1\r\n"), std::string::npos);
}

TEST_F(TavrinCliTest, NoStoreIsAnErrorAndABadServerUrlAUsageError) {
  home_.Write("tavrin.def", "; nothing\r\n");
  const auto no_store = Tavrin({"--home", home_.Path(), "--console"});
  EXPECT_EQ(no_store.exit_status, 1);
  EXPECT_NE(no_store.err.find("no news store here"), std::string::npos) << no_store.err;
  const std::pair<const char*, const char*> bad_urls[] = {
      {"imap://x", "unknown server scheme 'imap' (known: store:PATH, a plain folder, nntp://host[:port], "
                   "nntps://host[:port])"},
      {"nntp//localhost", "'nntp//' looks like a mistyped URL: did you mean nntp://...?"},
      {"nntps:/news.example", "'nntps:/' looks like a mistyped URL: did you mean nntps://...?"},
      {"nntp://", "nntp://...: no host name"},
      {"nntp://user:secret@host:0", "nntp://...: the port is not a number from 1 to 65535"},
      {"store:", "store: needs a folder"},
      {"news//host", "'news//' looks like a mistyped URL: did you mean nntp://...?"},
  };
  for (const auto& [url, problem] : bad_urls) {
    SCOPED_TRACE(url);
    const auto bad = Tavrin({"--home", home_.Path(), "--console", "--server", url});
    EXPECT_EQ(bad.exit_status, 2);
    EXPECT_EQ(bad.err.rfind(std::string("tavrin: --server: ") + problem, 0), 0u) << bad.err;
    EXPECT_EQ(bad.err.find("secret"), std::string::npos);
  }
  const auto from_environment = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--console"},
                                           {"TAVRIN_SERVER=nntp//localhost"});
  EXPECT_EQ(from_environment.exit_status, 2);
  EXPECT_EQ(from_environment.err.rfind("tavrin: TAVRIN_SERVER: 'nntp//' looks like a mistyped URL", 0), 0u)
      << from_environment.err;
}

TEST_F(TavrinCliTest, TheDialogsNeedADisplayThatOpens) {
  home_.Write("tavrin.def", "; nothing\r\n");
  ASSERT_EQ(RunProgram({BuildPath("tools/tavrin-store"), "--store", home_.File("spool"), "init"}).exit_status, 0);
  const std::string tavrin = BuildPath("src/app/tavrin");
  const std::vector<std::string> no_display = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
  const auto forced = RunProgram({tavrin, "--home", home_.Path(), "--gui"}, no_display);
  EXPECT_EQ(forced.exit_status, 2);
  EXPECT_EQ(forced.err, "tavrin: --gui: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
  // A display that is set but does not answer (an old ssh session, say):
  // the run goes on on the console.
  const std::vector<std::string> dead_display = {"DISPLAY=:97", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
  const auto fallback = RunProgram({tavrin, "--home", home_.Path()}, dead_display);
  EXPECT_EQ(fallback.exit_status, 0) << fallback.err;
  EXPECT_EQ(fallback.err.rfind("tavrin: the X display \":97\" cannot be opened; using the console\n", 0), 0u)
      << fallback.err;
  EXPECT_EQ(RunProgram({tavrin, "--home", home_.Path(), "--gui"}, dead_display).exit_status, 2);
}

TEST_F(TavrinCliTest, BadSettingEndsWithTheErrorAndItsKind) {
  home_.Write("tavrin.def", "; nothing\r\n");
  ASSERT_EQ(RunProgram({BuildPath("tools/tavrin-store"), "--store", home_.File("spool"), "init"}).exit_status, 0);
  home_.Write("tavrin.ini", "[Settings]\r\nNewGroups_TestMax=viele\r\n");
  const auto result = Tavrin({"--home", home_.Path(), "--console"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "'viele' ist kein g\xc3\xbcltiger Integerwert (NewGroups_TestMax in " + home_.File("tavrin.ini") +
                            ", Zeile 2, [Settings]) (EConvertError)\n");
  // Nothing is written when a value cannot be read.
  EXPECT_EQ(home_.Read("tavrin.ini"), "[Settings]\r\nNewGroups_TestMax=viele\r\n");
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// tavrin over a real embedded store.
class TavrinStoreRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.Write("tavrin.def", "; nothing yet\r\n");
    ASSERT_EQ(Store({"init"}).exit_status, 0);
    ASSERT_EQ(Store({"add-group", "de.test", "local.test"}).exit_status, 0);
    for (int i = 1; i <= 3; ++i) {
      const std::string posting = "Newsgroups: de.test\nMessage-ID: <" + std::to_string(i) + "@x>\n\nbody\n";
      ASSERT_EQ(RunProgram({BuildPath("tools/tavrin-store"), "--store", home_.File("spool"), "import", "de.test"}, {},
                           posting)
                    .exit_status,
                0);
    }
    ASSERT_EQ(RunProgram({BuildPath("tools/tavrin-store"), "--store", home_.File("spool"), "import", "local.test"}, {},
                         "Message-ID: <l@x>\n\nb\n")
                  .exit_status,
              0);
  }
  testing::ProgramResult Store(std::vector<std::string> args) {
    args.insert(args.begin(), {BuildPath("tools/tavrin-store"), "--store", home_.File("spool")});
    return RunProgram(args);
  }
  testing::ProgramResult Tavrin() {
    return RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--console"},
                      {"XDG_CONFIG_HOME=" + config_.Path()});
  }
  int ProgressLines() {
    const std::string log = Store({"log"}).out;
    int lines = 0;
    for (std::size_t at = log.find(" 7 Tavrin: "); at != std::string::npos; at = log.find(" 7 Tavrin: ", at + 1)) ++lines;
    return lines;
  }
  TempDir home_;
  TempDir config_;
};

TEST_F(TavrinStoreRunTest, SimulationWalksAgainAndStoresNothing) {
  ASSERT_EQ(Tavrin().exit_status, 0);
  EXPECT_EQ(ProgressLines(), 3);  // local.test is ignored by default
  ASSERT_EQ(Tavrin().exit_status, 0);
  EXPECT_EQ(ProgressLines(), 6);
  EXPECT_EQ(home_.Read("tavrin.ini").find("[Groups]"), std::string::npos);
}

TEST_F(TavrinStoreRunTest, OutsideSimulationASecondRunProcessesNothing) {
  home_.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\n");
  const auto first = Tavrin();
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(ProgressLines(), 3);
  EXPECT_NE(home_.Read("tavrin.ini").find("[Groups]\r\nde.test=3\r\n"), std::string::npos) << home_.Read("tavrin.ini");
  ASSERT_EQ(Tavrin().exit_status, 0);
  EXPECT_EQ(ProgressLines(), 3);
  // A new posting is the only one the next run sees.
  ASSERT_EQ(RunProgram({BuildPath("tools/tavrin-store"), "--store", home_.File("spool"), "import", "de.test"}, {},
                       "Message-ID: <4@x>\n\nb\n")
                .exit_status,
            0);
  ASSERT_EQ(Tavrin().exit_status, 0);
  EXPECT_EQ(ProgressLines(), 4);
}

TEST_F(TavrinStoreRunTest, AScriptErrorWithoutATerminalEndsTheRunOrIsSkipped) {
  home_.Write("tavrin.def", "Set Nonsense\r\nDo Show Info \"weiter\"\r\n");
  const auto ended = Tavrin();
  EXPECT_EQ(ended.exit_status, 1);
  EXPECT_NE(ended.err.find("Fehlermeldung: Unbekannter Set-Befehl"), std::string::npos) << ended.err;
  EXPECT_NE(ended.err.find("Zeile 1/2: Set Nonsense"), std::string::npos) << ended.err;
  EXPECT_EQ(ended.err.find("weiter"), std::string::npos) << ended.err;
  const auto skipped = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--console", "--on-error=skip"},
                                  {"XDG_CONFIG_HOME=" + config_.Path()});
  EXPECT_EQ(skipped.exit_status, 0) << skipped.err;
  // Three postings of de.test, each with its report and its message.
  int infos = 0;
  for (std::size_t at = skipped.err.find("Tavrin V3.2: weiter"); at != std::string::npos;
       at = skipped.err.find("Tavrin V3.2: weiter", at + 1)) {
    ++infos;
  }
  EXPECT_EQ(infos, 3) << skipped.err;
}

TEST_F(TavrinStoreRunTest, CheckReportsLoadErrorsWithFileAndLine) {
  home_.Write("tavrin.def", "; ok\r\nDo Include \"missing.txt\"\r\nDo Include \"inc.txt\"\r\n");
  home_.Write("inc.txt", "X-A: 1\nDo Include \"gone.txt\"\n");
  const auto bad = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--check"});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.err, home_.File("tavrin.def") + ":2: Fehler beim Einlesen der Include-Datei \"" +
                         home_.File("missing.txt") + "\": die Datei gibt es nicht\n" + home_.File("inc.txt") +
                         ":2: Fehler beim Einlesen der Include-Datei \"" + home_.File("gone.txt") +
                         "\": die Datei gibt es nicht\n");
  // A folder is named as one.
  std::filesystem::create_directories(home_.File("folder.inc"));
  home_.Write("tavrin.def", "Do Include \"folder.inc\"\r\n");
  const auto folder = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--check"});
  EXPECT_NE(folder.err.find(home_.File("folder.inc") + "\": ein Ordner, keine Datei"), std::string::npos) << folder.err;
  home_.Write("tavrin.def", "X-A: 1\r\nDo Include \"inc2.txt\"\r\n");
  home_.Write("inc2.txt", "X-B: 2\nX-C: 3\n");
  const auto good = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--check"});
  EXPECT_EQ(good.exit_status, 0) << good.err;
  EXPECT_EQ(good.out, home_.File("tavrin.def") + ": 3 Zeilen, keine Fehler\n");
  // No store was opened, nothing written.
  EXPECT_FALSE(std::filesystem::exists(home_.File("tavrin.ini")));
  // An export to a folder that is not there fails every time: said where
  // the script names it outright (a computed name is the run's to find).
  home_.Write("tavrin.def", "If 1 = 1 Then Do Export as \"xpost/a-*.txt\"\r\nDo Export as %X% + \"-*.txt\"\r\n");
  const auto export_check = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--check"});
  EXPECT_EQ(export_check.exit_status, 1);
  EXPECT_EQ(export_check.err,
            home_.File("tavrin.def") + ":1: Der Ordner \"" + home_.File("xpost") + "\" f\xc3\xbcr den Export fehlt\n");
  std::filesystem::create_directories(home_.File("xpost"));
  EXPECT_EQ(RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--check"}).exit_status, 0);
}

TEST_F(TavrinStoreRunTest, CheckReadsEveryLineOfTheScriptAndItsIncludes) {
  // The scripts that ship pass without a false alarm.
  for (const char* shipped : {"demo/tavrin.def", "bench/engine-bench.def"}) {
    SCOPED_TRACE(shipped);
    std::filesystem::copy_file(std::string(TAVRIN_SOURCE_DIR) + "/" + shipped, home_.File("tavrin.def"),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(home_.File("tavrin.def"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    const auto shipped_check = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--check"});
    EXPECT_EQ(shipped_check.exit_status, 0) << shipped_check.err;
    EXPECT_EQ(shipped_check.err, "");
  }
  // A finding in an include names the include's file and line.
  home_.Write("tavrin.def", "Do Include \"inc.txt\"\r\nGoSub Pruefen\r\n");
  home_.Write("inc.txt", "Sub Pruefen\r\n  Next\r\nEnd sub\r\nDo Frobnicate\r\n");
  const auto bad = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--check"});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.err, home_.File("inc.txt") + ":2: \"Next\" ohne passendes \"For\"!\n" + home_.File("inc.txt") +
                         ":4: Unbekannter Do-Befehl \"Frobnicate\" (z.Z. nur \"Include\", \"Show\", \"Export as\", "
                         "\"Inc Counter\", \"Copy to Group\", \"Exec\", \"Open\", \"Print\", \"Touch\", \"Sort\" und "
                         "\"Replace\" erlaubt)\n");
}

TEST_F(TavrinStoreRunTest, ASecondRunOverTheSameHomeEndsOrWaits) {
  home_.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\n");
  auto held = std::make_unique<RunLock>(home_.File("tavrin.lock"));
  ASSERT_TRUE(held->TryLock());
  const auto refused = Tavrin();
  EXPECT_EQ(refused.exit_status, 4);
  EXPECT_EQ(refused.err, "Tavrin l\xc3\xa4uft bereits (pid " + std::to_string(::getpid()) + ") \xc3\xbc" "ber " +
                             home_.Path() + "; dieser Lauf endet. Mit --wait wartet er auf das Ende des anderen.\n");
  EXPECT_EQ(ProgressLines(), 0);
  EXPECT_EQ(home_.Read("tavrin.ini").find("[Groups]"), std::string::npos);

  // --wait cannot finish while the lock is held; it runs once it is free.
  auto waiting = std::async(std::launch::async, [&] {
    return RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--console", "--wait"},
                      {"XDG_CONFIG_HOME=" + config_.Path()});
  });
  // Released only once the other run is seen blocked on the lock (a "->"
  // line in /proc/locks): a fixed pause lost the race on a busy machine.
  // Without /proc/locks (a system that hides it) a pause has to do.
  const auto blocked = []() -> std::optional<bool> {
    std::ifstream locks("/proc/locks");
    if (!locks) return std::nullopt;
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> FLOCK") != std::string::npos) return true;
    }
    return false;
  };
  if (blocked().has_value()) {
    for (int i = 0; i < 600 && !blocked().value_or(true); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(blocked().value_or(true));
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(ProgressLines(), 0);
  held.reset();
  const auto waited = waiting.get();
  EXPECT_EQ(waited.exit_status, 0) << waited.err;
  EXPECT_EQ(waited.err, "tavrin: Tavrin l\xc3\xa4uft bereits (pid " + std::to_string(::getpid()) +
                            "), warte auf das Ende\n");
  EXPECT_EQ(ProgressLines(), 3);
  // The lock went with the run.
  RunLock after(home_.File("tavrin.lock"));
  EXPECT_TRUE(after.TryLock());
}

TEST_F(TavrinStoreRunTest, QuietShowsTheResultOnlyForAnActionOrACounter) {
  home_.Write("tavrin.ini", "[Display]\r\nShowResultAlways=1\r\n");
  const auto loud = Tavrin();
  ASSERT_EQ(loud.exit_status, 0) << loud.err;
  EXPECT_NE(loud.out.find("Allgemeine Statistik:"), std::string::npos) << loud.out;
  const auto quiet = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--console", "--quiet"},
                                {"XDG_CONFIG_HOME=" + config_.Path()});
  ASSERT_EQ(quiet.exit_status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  home_.Write("tavrin.def", "Do Inc Counter \"Gesehen\"\r\n");
  const auto counted = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--console", "-q"},
                                  {"XDG_CONFIG_HOME=" + config_.Path()});
  ASSERT_EQ(counted.exit_status, 0) << counted.err;
  EXPECT_NE(counted.out.find("  Gesehen: 3\n"), std::string::npos) << counted.out;
}

// Group names are UTF-8 in the store and read as the script's own text:
// Group, the Newsgroups field and a literal compare equal, and a copy
// target written in the script reaches the store in UTF-8.
TEST_F(TavrinStoreRunTest, GroupNamesWithUmlautsAreTheScriptsText) {
  const std::string aerger = "de.\xC3\x84rger";  // UTF-8, as the store and a Linux editor hold it
  ASSERT_EQ(Store({"add-group", aerger}).exit_status, 0);
  ASSERT_EQ(RunProgram({BuildPath("tools/tavrin-store"), "--store", home_.File("spool"), "import", aerger}, {},
                       "Newsgroups: " + aerger + "\nMessage-ID: <u@x>\nSubject: s\n\nbody\n")
                .exit_status,
            0);
  home_.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\n");
  home_.Write("tavrin.def", "If Group = \"" + aerger + "\" Then Do Inc Counter \"Gruppe\"\r\n"
                            "If Header(\"Newsgroups\") = Group Then Do Inc Counter \"Newsgroups\"\r\n"
                            "If Group = \"" + aerger + "\" Then Do Copy to Group \"" + aerger + ".kopie\"\r\n");
  ASSERT_EQ(Store({"add-group", aerger + ".kopie"}).exit_status, 0);
  const auto run = Tavrin();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("  Gruppe: 1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  Newsgroups: 4\n"), std::string::npos) << run.out;  // de.test's three too
  EXPECT_NE(Store({"list"}).out.find(aerger + ".kopie 1 1 1"), std::string::npos) << Store({"list"}).out;
}

TEST_F(TavrinStoreRunTest, AnInstalledCopyUsesTheXdgFolders) {
  // A copy in a folder named bin behaves as the installed program.
  TempDir prefix, data;
  std::filesystem::create_directories(prefix.File("bin"));
  for (const char* program : {"src/app/tavrin", "tools/tavrin-store"}) {
    std::filesystem::copy_file(BuildPath(program), prefix.File("bin/") + std::filesystem::path(program).filename().string());
  }
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config_.Path(), "XDG_DATA_HOME=" + data.Path(),
                                        "TAVRIN_HOME=", "TAVRIN_SERVER="};
  const auto no_script = RunProgram({prefix.File("bin/tavrin"), "--console"}, env);
  EXPECT_EQ(no_script.exit_status, 3);
  EXPECT_NE(no_script.err.find("Gesucht als " + config_.File("tavrin/tavrin.def")), std::string::npos) << no_script.err;

  ASSERT_EQ(RunProgram({prefix.File("bin/tavrin-store"), "init"}, env).exit_status, 0);
  ASSERT_EQ(RunProgram({prefix.File("bin/tavrin-store"), "add-group", "de.test"}, env).exit_status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(data.File("tavrin/spool")));
  std::filesystem::create_directories(config_.File("tavrin"));
  std::filesystem::copy_file(home_.File("tavrin.def"), config_.File("tavrin/tavrin.def"));
  const auto run = RunProgram({prefix.File("bin/tavrin"), "--console"}, env);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(config_.File("tavrin/tavrin.ini")));
  EXPECT_FALSE(std::filesystem::exists(prefix.File("bin/tavrin.ini")));
}

TEST_F(TavrinStoreRunTest, AnUnhandledErrorEndsWithItsTextAndKind) {
  home_.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\nIgnoreGroups=(\r\n");
  const auto result = Tavrin();
  EXPECT_EQ(result.exit_status, 1);
  // The pattern is named with the setting, the file and the item.
  EXPECT_EQ(result.err, "IgnoreGroups (" + home_.File("tavrin.ini") +
                            ", Zeile 3, [Settings]), Eintrag 1 \"(\": Perlre: missing closing parenthesis (EPerlRe)\n");
  EXPECT_EQ(home_.Read("tavrin.ini").find("[Groups]"), std::string::npos);
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST(TavrinEvalTest, PrintsTheValueAndTheRestAndExitsOneAfterAReport) {
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exit_status;
  } rows[] = {
      {{"--eval-num", "1+2*3^2-4"}, "15\n", "", 0},
      {{"--eval-num", "2^3^2 = 64"}, "64\n= 64\n", "", 0},
      {{"--eval", "Upper(\"gr\xc3\xbcn\") + \"!\" rest"}, "GR\xc3\x9cN!\nrest\n", "", 0},
      {{"--eval-cond", "\"10\" < \"9\" and 1 = 1"}, "1\n", "", 0},
      {{"--eval-num", "foo + 1"}, "1\n",
       "Fehlermeldung: Syntaxfehler: Unbekannte numerische Funktion \"FOO\"\nRest: \"+ 1\"\n", 1},
      {{"--eval", "%X%"}, "\n", "Fehlermeldung: Verwendung einer uninitialisierten Variable \"%X%\"\n", 1},
      {{"--eval", "Foo(\"x\")"}, "\nFoo(\"x\")\n",
       "Fehlermeldung: Unzul\xc3\xa4ssiger Stringausdruck: \"Foo(\"x\")\" ist keine String-Konstante, keine "
       "String-Funktion und keine Variable!\nRest: \"Foo(\"x\")\"\n",
       1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args[1]);
    std::vector<std::string> argv = {BuildPath("src/app/tavrin")};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    const auto result = RunProgram(argv);
    EXPECT_EQ(result.exit_status, r.exit_status);
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(result.err, r.err);
  }
}

TEST(TavrinEvalTest, ArithmeticErrorsEndWithTheirKind) {
  const auto result = RunProgram({BuildPath("src/app/tavrin"), "--eval-num", "1/0"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "Gleitkommadivision durch Null (EZeroDivide)\n");
  EXPECT_EQ(RunProgram({BuildPath("src/app/tavrin"), "--eval", "x", "--eval-num", "1"}).exit_status, 2);
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST(TavrinTryTest, OnePostingOutsideAnyStoreWithEveryActionShown) {
  TempDir home, config;
  home.Write("tavrin.def",
             "Do Inc Counter \"Gesehen\", Header(\"Subject\")\r\nSubject: geändert\r\nDo Copy to Group \"de.kopie\"\r\n"
             "Do Save Changes\r\n");
  home.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\n");  // --try never changes a store
  home.Write("p.txt", "Newsgroups: de.test,de.rest\nMessage-ID: <t@x>\nSubject: alt\n\nText\n");
  const auto result = RunProgram({BuildPath("src/app/tavrin"), "--home", home.Path(), "--try", home.File("p.txt")},
                                 {"XDG_CONFIG_HOME=" + config.Path()});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.err.find("=== Tavrin V1.22: Simulate - Artikel nach \"de.kopie\" mit alter MID kopieren ===\n"
                            "Newsgroups: de.test,de.rest\nMessage-ID: <t@x>\nSubject: ge\xc3\xa4ndert\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("=== Tavrin V1.22: Simulate - Ersetze alten Artikel durch... ==="), std::string::npos);
  EXPECT_NE(result.out.find("  Gesehen: 1\n   - alt: 1\n"), std::string::npos) << result.out;
  // The console speaks UTF-8.
  EXPECT_NE(result.out.find("  - Umkopiert: 1\n  - Ver\xc3\xa4ndert: 1\n"), std::string::npos) << result.out;
  EXPECT_FALSE(std::filesystem::exists(home.File("spool")));
  EXPECT_EQ(home.Read("tavrin.ini").find("[Groups]"), std::string::npos);

  home.Write("tavrin.def", "Set Nonsense\r\n");
  const auto failed = RunProgram(
      {BuildPath("src/app/tavrin"), "--home", home.Path(), "--try", home.File("p.txt"), "--group", "de.rest"},
      {"XDG_CONFIG_HOME=" + config.Path()});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_NE(failed.err.find("Unbekannter Set-Befehl"), std::string::npos) << failed.err;
}

TEST(TavrinTryTest, AFileThatIsNoPostingIsSaidAndRunAllTheSame) {
  TempDir home, config;
  home.Write("tavrin.def", "Do Inc Counter \"Gesehen\"\r\n");
  home.Write("note.txt", "Zum Einkaufen: Milch\n");
  const auto result = RunProgram({BuildPath("src/app/tavrin"), "--home", home.Path(), "--try", home.File("note.txt")},
                                 {"XDG_CONFIG_HOME=" + config.Path()});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err.rfind("tavrin: warning: " + home.File("note.txt") + " begins with no header field", 0), 0u)
      << result.err;
  EXPECT_NE(result.out.find("  Gesehen: 1\n"), std::string::npos) << result.out;
}

TEST(TavrinTryTest, GroupIsTheGroupBeingWalked) {
  TempDir home, config;
  home.Write("tavrin.def", "Do Inc Counter \"In\", Group\r\n");
  home.Write("p.txt", "Newsgroups: de.erst,de.zweit\nMessage-ID: <g@x>\nSubject: s\n\nText\n");
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.Path()};
  const std::string tavrin = BuildPath("src/app/tavrin");
  // --try: the first Newsgroups entry, or --group.
  EXPECT_NE(RunProgram({tavrin, "--home", home.Path(), "--try", home.File("p.txt")}, env).out.find("   - de.erst: 1\n"),
            std::string::npos);
  EXPECT_NE(RunProgram({tavrin, "--home", home.Path(), "--try", home.File("p.txt"), "--group", "de.x"}, env)
                .out.find("   - de.x: 1\n"),
            std::string::npos);
  // A run over two groups.
  const std::string store = BuildPath("tools/tavrin-store");
  ASSERT_EQ(RunProgram({store, "--store", home.File("spool"), "init"}).exit_status, 0);
  ASSERT_EQ(RunProgram({store, "--store", home.File("spool"), "add-group", "de.a", "de.b"}).exit_status, 0);
  for (const char* group : {"de.a", "de.b"}) {
    const std::string posting = std::string("Message-ID: <") + group + "@x>\nSubject: s\n\nText\n";
    ASSERT_EQ(RunProgram({store, "--store", home.File("spool"), "import", group}, {}, posting).exit_status, 0);
  }
  const auto run = RunProgram({tavrin, "--home", home.Path(), "--console"}, env);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("  In: 2\n   - de.a: 1\n   - de.b: 1\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// --diff: the viewer in simulation shows what the script changed, with
// --try and with a run over the store; a posting changed without an action
// is shown after its script; one left alone is not shown at all.
TEST(TavrinDiffTest, TheViewerShowsTheChange) {
  TempDir home, config;
  home.Write("tavrin.def",
             "Set %S% = Header(\"Subject\")\r\n"
             "If %S% like \"^AW: \"\r\n  Subject: Re: Frage\r\nEndIf\r\n"
             "If %S% = \"Save\"\r\n  Subject: Gespeichert\r\n  Do Save Changes\r\nEndIf\r\n");
  home.Write("tavrin.ini", "[Display]\r\nShowFoundedPostingsWhenSimulate=1\r\n");
  const std::string changed = "From: a@b\r\nNewsgroups: de.test\r\nSubject: AW: Frage\r\nMessage-ID: <1@b>\r\n\r\nText\r\n";
  const std::string saved = "From: a@b\r\nNewsgroups: de.test\r\nSubject: Save\r\nMessage-ID: <2@b>\r\n\r\nText\r\n";
  const std::string left = "From: a@b\r\nNewsgroups: de.test\r\nSubject: Lass\r\nMessage-ID: <3@b>\r\n\r\nText\r\n";
  home.Write("changed.txt", changed);
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.Path(), "TAVRIN_HOME="};
  const std::string tavrin = BuildPath("src/app/tavrin");
  const auto tried = RunProgram({tavrin, "--home", home.Path(), "--try", home.File("changed.txt"), "--diff"}, env);
  EXPECT_EQ(tried.exit_status, 0) << tried.err;
  EXPECT_NE(tried.err.find("=== Tavrin V1.22: Simulate - \xc3\x84nderungen am Posting ===\n"
                           "--- de.test 1 <1@b> (as read)\n+++ de.test 1 <1@b> (as the script left it)\n"
                           "@@ -1,6 +1,6 @@\n From: a@b\n Newsgroups: de.test\n-Subject: AW: Frage\n+Subject: Re: Frage\n"),
            std::string::npos)
      << tried.err;
  const auto whole = RunProgram({tavrin, "--home", home.Path(), "--try", home.File("changed.txt")}, env);
  EXPECT_EQ(whole.err.find("(as read)"), std::string::npos) << whole.err;

  const std::string store = BuildPath("tools/tavrin-store");
  ASSERT_EQ(RunProgram({store, "--store", home.File("spool"), "init"}).exit_status, 0);
  ASSERT_EQ(RunProgram({store, "--store", home.File("spool"), "add-group", "de.test"}).exit_status, 0);
  for (const std::string& posting : {changed, saved, left}) {
    ASSERT_EQ(RunProgram({store, "--store", home.File("spool"), "import", "de.test"}, {}, posting).exit_status, 0);
  }
  const auto run = RunProgram({tavrin, "--home", home.Path(), "--console", "--diff"}, env);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("=== Tavrin V1.22: Simulate - Ersetze alten Artikel durch... ===\n--- de.test 2 <2@b> (as read)\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("--- de.test 1 <1@b> (as read)\n"), std::string::npos) << run.err;
  // The one Save Changes showed is not shown again after its script.
  EXPECT_EQ(run.err.find("--- de.test 2 <2@b>"), run.err.rfind("--- de.test 2 <2@b>")) << run.err;
  EXPECT_EQ(run.err.find("<3@b>"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tavrin
