// The interpreter's limits, its reports on bad scripts, the state dump and
// the run state decisions.
#include "engine/interpreter.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "support/interpreter_fixture.h"

namespace tavrin {
namespace {

using testing::InterpreterFixture;

// Nothing is put between the copies, so a line has to bring its own "\n"; zero times gives an
// empty text.
std::string Repeat(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

TEST(InterpreterLimitsTest, ThirtyNestedIfsOpenAndTheThirtyFirstIsReported) {
  for (const int depth : {30, 31}) {
    SCOPED_TRACE(depth);
    InterpreterFixture f;
    // The conditions are true at both depths, so X-Inner is reached whether or not the innermost
    // If got a level of its own. At depth 31 there are 31 EndIf lines for 30 open levels, which is
    // where the second report comes from.
    f.Run(Repeat("If 1 = 1\n", depth) + "X-Inner: yes\n" + Repeat("EndIf\n", depth) + "X-After: yes\n");
    if (depth == 30) {
      EXPECT_TRUE(f.Errors().empty());
    } else {
      // The 31st level is not opened, so its EndIf closes the outermost
      // one and the last EndIf has no If left.
      EXPECT_EQ(f.Errors(), (std::vector<std::string>{
                                "Die maximale Anzahl (30) an If-Schachtelungen wurde überschritten!",
                                "Kein passendes \"If\" zum \"EndIf\""}));
    }
    // Both headers are checked at both depths: being over the limit costs a report but neither
    // skips the line inside nor ends the run.
    EXPECT_EQ(f.article.Header.GetValue("X-Inner"), "yes");
    EXPECT_EQ(f.article.Header.GetValue("X-After"), "yes");
  }
}

TEST(InterpreterLimitsTest, TwentyIncludeExpansionsAtOnePosition) {
  InterpreterFixture f;
  // Each expansion of the self-including file adds one X-Seen line before it.
  f.dir.Write("self.txt", "Do Include \"self.txt\"\nX-Seen: yes\n");
  // An expansion replaces the include line by the two lines of the file, the first of which is the
  // same include again, so position 0 holds a new include after it. Without a bound at one
  // position this would not end.
  f.Run("Do Include \"self.txt\"\n");
  // One line to begin with, and each of the 20 expansions adds one on balance: 1 + 20 = 21, made
  // up of the include left at the top and 20 X-Seen lines.
  EXPECT_EQ(f.engine.Skript.Count(), 21);
  EXPECT_EQ(f.engine.Skript.Line(0).Text, "Do Include \"self.txt\"");  // the 21st stays
  EXPECT_EQ(f.engine.Skript.Line(0).LineNo, 1);
  EXPECT_EQ(f.engine.Skript.LineNoOf(0), 1);
  EXPECT_EQ(f.engine.Skript.LineNoOf(1), 2);
  const auto errors = f.Errors();
  ASSERT_EQ(errors.size(), 1u);
  // rfind with a start position of 0 matches at the beginning or not at all, so this is a prefix
  // test. The message goes on after the quoted command, and that part is not pinned here.
  EXPECT_EQ(errors[0].rfind("Unbekannter Do-Befehl \"Include \"self.txt\"\"", 0), 0u) << errors[0];
}

TEST(InterpreterLimitsTest, GoSubRecursionIsBoundedAndReported) {
  InterpreterFixture f;
  f.Run("GoSub Deep\nX-After: yes\nquit\nSub Deep\nGoSub Deep\nEnd sub\n");
  const auto errors = f.Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "Zu viele verschachtelte Aufrufe (mehr als 1000) beim Aufruf von \"Sub Deep\"");
  EXPECT_EQ(f.ui.debugger_views[0].line_number, 5);
  EXPECT_EQ(f.article.Header.GetValue("X-After"), "yes");
}

// A text block that names the variable it sets doubles it with each pass of
// a loop; past the bound of a value the line fails, the block is passed and
// the run goes on after it (found by fuzzing, where it ran out of memory).
TEST(InterpreterLimitsTest, ATextBlockThatNamesItsOwnVariableIsBounded) {
  InterpreterFixture f;
  // The variable starts with two characters and at least doubles in a pass, so after n passes it
  // has 2^(n+1) or more. 64 MiB is 2^26, reached after about 25 passes, which leaves the 40 passes
  // of the loop well past the bound.
  f.Run("Set %T% = \"tt\"\nFor %I% = 1 to 40\nSet %T%\n%T%%T%\nEnd\nNext\nX-After: yes\n");
  const auto errors = f.Errors();
  ASSERT_FALSE(errors.empty());
  // \xfc and \xe4 are the Windows-1252 bytes of ü and ä. The passes after the first failure may
  // report as well, so the text is compared for the first one and the line number for all of them.
  EXPECT_EQ(errors[0], "Text von Set/Append: der Wert w\xfcrde l\xe4nger als 64 MiB; so lange Texte verarbeitet "
                       "Tavrin nicht");
  // Reported where the block ends, which the run has read.
  for (const auto& view : f.ui.debugger_views) EXPECT_EQ(view.line_number, 5) << view.message;
  EXPECT_EQ(f.article.Header.GetValue("X-After"), "yes");
}

TEST(InterpreterLimitsTest, TenMillionPassesRunWithoutGrowingAnything) {
  InterpreterFixture f;
  // The body is empty, so the test measures the loop itself: a stack entry or a copy of a line
  // kept per pass would show up ten million times. Afterwards the counter holds the end value,
  // 10000000, and not one more.
  f.Run("For %i% = 1 to 10000000\nNext\nX-Last: %i%\n");
  EXPECT_TRUE(f.Errors().empty());
  EXPECT_EQ(f.article.Header.GetValue("X-Last"), "10000000");
  // The entry of the loop has to be gone once its last pass is over.
  EXPECT_TRUE(f.engine.LoopStack.empty());
}

TEST(InterpreterBadInputTest, EveryReportNamesItsFileAndLine) {
  // Rows are matched strictly in number and order of reports, but loosely in text: an expected
  // entry gives the file, the line and the beginning of the message. A row with an empty list
  // states that the run reports nothing.
  struct Row {
    const char* name;
    std::string script;
    // A flat list, names at even and contents at odd positions, so its length has to be even.
    std::vector<std::string> files;  // name, contents pairs written to the home
    std::vector<std::string> expected;  // "file:line: message prefix"
  };
  const std::string long_line = "X-Long: " + std::string(1 << 20, 'x') + "\n";
  // A failed include is expected twice at the same line. In the cycle the files take turns at one
  // position: the 1st expansion leaves the line of a.txt, the 2nd that of b.txt, and the 20th,
  // being even, again that of b.txt, which is then refused as b.txt:1. The binary file gives its
  // length, 5, because the zero byte would otherwise end the string. The For from 1 to 0 and the
  // While 1 = 2 run no pass, so their missing closers are found while skipping the body.
  const Row rows[] = {
      {"missing include", "\n\nDo Include \"nothing.txt\"\n", {},
       {"tavrin.def:3: Fehler beim Einlesen der Include-Datei", "tavrin.def:3: Fehler beim Einlesen der Include-Datei"}},
      {"include of a folder", "Do Include \"sub\"\n", {"sub/x", ""},
       {"tavrin.def:1: Fehler beim Einlesen der Include-Datei", "tavrin.def:1: Fehler beim Einlesen der Include-Datei"}},
      {"binary include", "Do Include \"bin.txt\"\n", {"bin.txt", std::string("\x01\x02\0\xff\n", 5)},
       {"bin.txt:1: Die Zeile"}},
      {"cycle of two files", "Do Include \"a.txt\"\n", {"a.txt", "Do Include \"b.txt\"\n", "b.txt", "Do Include \"a.txt\"\n"},
       {"b.txt:1: Unbekannter Do-Befehl \"Include \"a.txt\"\""}},
      {"error in an include", "Do Include \"inc.txt\"\n", {"inc.txt", "X-Ok: 1\n\nSet Nonsense\n"},
       {"inc.txt:3: Unbekannter Set-Befehl"}},
      {"a line of 1 MB", long_line + "Set = \n", {}, {"tavrin.def:2: Unbekannter Set-Befehl"}},
      {"For without Next at the end", "For %i% = 1 to 0\n", {}, {"tavrin.def:1: Zugehöriges \"Next\" fehlt!"}},
      {"While without Wend", "While 1 = 2\n", {}, {"tavrin.def:1: Zugehöriges \"Wend\" fehlt!"}},
      {"Sub without End sub", "X-A: 1\nSub Open\nX-B: 2\n", {}, {"tavrin.def:2: Kein \"End sub\" für \"Sub Open\""}},
      {"If without EndIf", "If 1 = 1\nX-A: 1\n", {}, {}},
      {"Goto to a label inside a Sub", "goto inner\nSub S\n:inner\nEnd sub\n", {},
       // The jump is made all the same; its End sub then has no GoSub.
       {"tavrin.def:1: Goto würde aktuelle Prozedur verlassen",
        "tavrin.def:4: \"Return\"/\"EndSub\" ohne vorheriges \"GoSub\"!"}},
      {"Sub header with 21 parameters",
       "GoSub S\nquit\nSub S(%a%,%b%,%c%,%d%,%e%,%f%,%g%,%h%,%i%,%j%,%k%,%l%,%m%,%n%,%o%,%p%,%q%,%r%,%s%,%t%,%u%)\nEnd "
       "sub\n",
       {}, {"tavrin.def:1: Ungültige Parameterliste (höchstens 20 Parameter)"}},
      {"broken parameter list", "GoSub S(1)\nquit\nSub S(x)\nEnd sub\n", {}, {"tavrin.def:1: Ungültige Parameterliste"}},
      {"Return with a loop open", "GoSub S\nX-Back: 1\nquit\nSub S\nWhile 1 = 1\nReturn\nWend\nEnd sub\n", {},
       {"tavrin.def:6: Sub kann erst verlassen werden, wenn zumindest \"While-Schleife\" beendet worden ist!"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    InterpreterFixture f;
    for (std::size_t i = 0; i + 1 < r.files.size(); i += 2) {
      // A name may hold a folder, as "sub/x" does; creating the parent is what gives the row about
      // including a folder its folder.
      std::filesystem::create_directories(std::filesystem::path(f.dir.File(r.files[i])).parent_path());
      f.dir.Write(r.files[i], r.files[i + 1]);
    }
    f.Run(r.script);
    std::vector<std::string> reported;
    for (const auto& v : f.ui.debugger_views) {
      // The path is cut to the file name because the fixture's folder is not part of what the rows
      // describe.
      reported.push_back(std::filesystem::path(v.script_file).filename().string() + ":" +
                         std::to_string(v.line_number) + ": " + v.message);
    }
    // This has to be an ASSERT: the loop below indexes both lists by the same i and would read
    // past the shorter one. The first report is added to the failure text, with a guard for the
    // case that there is none.
    ASSERT_EQ(reported.size(), r.expected.size()) << (reported.empty() ? "" : reported[0]);
    for (std::size_t i = 0; i < reported.size(); ++i) {
      EXPECT_EQ(reported[i].rfind(r.expected[i], 0), 0u) << reported[i];
    }
  }
}

TEST(InterpreterBadInputTest, AHundredThousandLinesLoadAndRun) {
  InterpreterFixture f;
  std::string script;
  // 99,999 assignments and the header line make 100,000 lines, exactly the most a script may have.
  // They go round ten variables; the last i, 99998, ends in 8, so %x8% holds the value of the very
  // last assignment.
  for (int i = 0; i < 99999; ++i) script += "Set %x" + std::to_string(i % 10) + "% = \"" + std::to_string(i) + "\"\n";
  script += "X-Last: %x8%\n";
  f.Run(script);
  EXPECT_TRUE(f.Errors().empty());
  EXPECT_EQ(f.article.Header.GetValue("X-Last"), "99998");
}

// The loader reads only regular files and stops at its limits: 16 MiB a
// file, 64 MiB and 100,000 lines in all; past them the include is reported
// with the file and the limit, and the lines already read stay.
TEST(InterpreterBadInputTest, TheLoaderIsBounded) {
  InterpreterFixture f;
  // Opening a FIFO for reading normally waits for a writer, and there is none here. A loader that
  // opened it like a plain file would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(f.dir.File("fifo").c_str(), 0600), 0);
  // truncate lengthens the empty file to the wanted size without the test having to write the
  // bytes. The lambda returns nothing, which ASSERT_EQ needs, and a failure in it leaves the
  // lambda but not the test.
  const auto sized = [&](const std::string& name, off_t size) {
    f.dir.Write(name, "");
    ASSERT_EQ(::truncate(f.dir.File(name).c_str(), size), 0);
  };
  // One byte over the limit for a single file.
  sized("big.txt", (16 << 20) + 1);
  // Below the limit for one file, so that the limit for the total is what stops it: four includes
  // make 60 MiB, and the fifth would make 75, past 64.
  sized("fifteen.txt", 15 << 20);
  f.dir.Write("limit.txt", std::string(100000 - 1, '\n'));  // with the include line: 100,000 lines
  // One line more than limit.txt, so the two rows stand on either side of the line limit.
  f.dir.Write("over.txt", std::string(100000, '\n'));
  // Two includes of the next file in each: a million lines at the bottom.
  for (int k = 0; k < 20; ++k) {
    // The number of includes doubles from one level to the next, so twenty levels lead to 2^20 =
    // 1,048,576 copies of tree20.txt. The files are tiny, which means that neither size limit
    // would stop them; the line count has to.
    f.dir.Write("tree" + std::to_string(k) + ".txt", "Do Include \"tree" + std::to_string(k + 1) + ".txt\"\n" +
                                                          "Do Include \"tree" + std::to_string(k + 1) + ".txt\"\n");
  }
  f.dir.Write("tree20.txt", "X-Tree: yes\n");
  std::string five;
  for (int k = 0; k < 5; ++k) five += "Do Include \"fifteen.txt\"\n";
  // The rows share one fixture and its files. The expected text is the end of a report, because
  // the limit and the file are named there.
  const struct {
    const char* name;
    std::string script;
    std::string error;  // the end of the first report; empty: none
  } rows[] = {
      {"a FIFO", "Do Include \"fifo\"\n", "\"" + f.dir.File("fifo") + "\": keine normale Datei"},
      {"a device", "Do Include \"/dev/zero\"\n", "\"/dev/zero\": keine normale Datei"},
      {"a file over 16 MiB", "Do Include \"big.txt\"\n", "\"" + f.dir.File("big.txt") + "\": größer als 16 MiB"},
      {"100,000 lines", "Do Include \"limit.txt\"\n", ""},
      {"one line more", "Do Include \"over.txt\"\n",
       "\"" + f.dir.File("over.txt") + "\": das Skript hätte mit ihr mehr als 100000 Zeilen"},
      {"a million lines from twenty levels", "Do Include \"tree0.txt\"\n", "mehr als 100000 Zeilen"},
      {"75 MiB in all", five, "\"" + f.dir.File("fifteen.txt") + "\": das Skript wäre mit ihr größer als 64 MiB"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Reports pile up in the fixture, so those of the row before have to go or front() below would
    // look at an old one.
    f.ui.debugger_views.clear();
    f.Run(r.script + "X-After: yes\n");
    const auto errors = f.Errors();
    if (r.error.empty()) {
      // The text after << is evaluated only when the check fails, that is, when there is an error
      // to show, so front() is not called on an empty list.
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      // front() on the next lines needs at least one report.
      ASSERT_FALSE(errors.empty());
      EXPECT_TRUE(errors.front().starts_with("Fehler beim Einlesen der Include-Datei")) << errors.front();
      // Beginning and end are compared, the middle is not. The tree row leaves out the file name
      // too, so it doesn't depend on which include of the tree meets the limit.
      EXPECT_TRUE(errors.front().ends_with(r.error)) << errors.front();
    }
    EXPECT_EQ(f.article.Header.GetValue("X-After"), "yes");
  }
}

TEST(ScriptErrorTest, ALoadErrorFoundWhileTheDebuggerReloadsIsNotReportedAgain) {
  InterpreterFixture f;
  // Every report reloads the script, which finds the missing include again.
  f.Run("Do Include \"gone.txt\"\nSet Nonsense\n");
  // Three reports in all: the missing include twice, then the bad Set once. The reload that goes
  // with the report on the Set meets the missing include again, and a fourth entry here would mean
  // that this was reported too.
  EXPECT_EQ(f.Errors(), (std::vector<std::string>{
                            "Fehler beim Einlesen der Include-Datei \"" + f.dir.File("gone.txt") +
                                "\": die Datei gibt es nicht",
                            "Fehler beim Einlesen der Include-Datei \"" + f.dir.File("gone.txt") +
                                "\": die Datei gibt es nicht",
                            "Unbekannter Set-Befehl \"Nonsense\" (z.Z. nur Variablenname, \"H[eader]\", "
                            "\"Intro[duction]\" und \"Option\" erlaubt)"}));
}

TEST(ScriptErrorTest, TheStackShowsEachLoopAsOneLabelledLine) {
  InterpreterFixture f;
  // Ended makes Run leave by EProgramEnd at the first report. Without it the run would go on
  // inside Endless and While 1 = 1, which do not end by themselves.
  f.ui.debugger_answers = {RunState::Ended};
  EXPECT_THROW(f.Run("Repeat\nEndless\nWhile 1 = 1\nFor %k% = 10 to 1 step -3\nSet Nonsense\nNext\nWend\nLoop\n"
                     "Until 1 = 1\n"),
               EProgramEnd);
  ASSERT_EQ(f.ui.debugger_views.size(), 1u);
  const std::vector<std::string>& dump = f.ui.debugger_views.front().state_dump;
  const auto stack = std::find(dump.begin(), dump.end(), "Stack:");
  ASSERT_NE(stack, dump.end());
  // The innermost loop comes first, so the line numbers fall from 4 to 1. A For shows its bounds
  // and step, a While its condition as written, and variable names appear in capitals: %k% becomes
  // %K%.
  EXPECT_EQ(std::vector<std::string>(stack + 1, stack + 5),
            (std::vector<std::string>{"  For %K%: 10 bis 1, Schritt -3 (Zeile 4)", "  While 1 = 1 (Zeile 3)",
                                      "  Endless (Zeile 2)", "  Repeat (Zeile 1)"}));
}

TEST(ScriptErrorTest, TheDumpShowsLineLevelsStackVariablesOptionsAndIntro) {
  InterpreterFixture f;
  f.ui.debugger_answers = {RunState::Continue};
  f.Run("Set %a% = \"eins\" + CRLF + \"zwei\"\nSet Intro = \"Hallo\"\nSet Option TestOnly = \"1\"\n"
        "If 1 = 1\nIf 1 = 2\nEndIf\nFor %i% = 1 to 2\nGoSub S(\"w\", %a%)\nNext\nEndIf\nquit\n"
        "Sub S(%p%, Var %q%)\nSet Nonsense\nEnd sub\n");
  ASSERT_FALSE(f.ui.debugger_views.empty());
  // The plain parameter %P% is shown with its value, the Var parameter %Q% with the variable it
  // stands for, because an assignment to it changes %A%. The line break within %A% is written as
  // <CRLF> and the rest goes on the next line, which keeps a value with breaks readable.
  const std::vector<std::string> expected = {
      "Zeile 13/14: Set Nonsense",
      "",
      "Bedingte Ausführung:",
      "  Wird ausgeführt",
      "",
      "Stack:",
      "  Sub S, GoSub (Zeile 8)",
      "  For %I%: 1 bis 2, Schritt 1 (Zeile 7)",
      "",
      "Variablen:",
      "  Ausführung von Sub S",
      "      Parameter %P%=\"w\"",
      "      Var-Parameter %Q% entspricht/ändert %A%",
      "  Global %I%=\"1\"",
      "  Global %A%=\"eins\"",
      "       <CRLF>zwei",
      "",
      "Neu gesetzte Optionen:",
      "  testonly=1",
      "",
      "Einleitungszeile(n) \"Intro\":",
      "  Hallo",
  };
  // The loop calls the Sub twice; the first view is compared, taken while %I% is still 1.
  EXPECT_EQ(f.ui.debugger_views[0].state_dump, expected);
}

TEST(ScriptErrorTest, RunStateDecidesWhatFollows) {
  struct Row {
    const char* name;
    std::vector<RunState> answers;
    const char* x_after;  // X-After once the run is over ("" when not set)
  };
  const Row rows[] = {
      {"skip goes on", {RunState::Continue}, "yes"},
      {"running goes on", {RunState::Running}, "yes"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    InterpreterFixture f;
    f.ui.debugger_answers.assign(r.answers.begin(), r.answers.end());
    f.Run("Set Nonsense\nX-After: yes\n");
    EXPECT_EQ(f.article.Header.GetValue("X-After"), r.x_after);
  }
  InterpreterFixture f;
  f.ui.debugger_answers = {RunState::Ended};
  // Ended stands apart from the table because it leaves Run by an exception. A script that reaches
  // its quit returns normally instead.
  EXPECT_THROW(f.Run("Set Nonsense\nX-After: yes\n"), EProgramEnd);
  EXPECT_EQ(f.article.Header.GetValue("X-After"), "");
}

// A condition that fails guards nothing: skipped (the debugger's choice, or
// --on-error=skip), If, ElseIf and While count as false and Until as true;
// the block keeps its partner, so nothing reports a missing If or While.
TEST(ScriptErrorTest, ASkippedConditionThatFailedRunsNothingItGuards) {
  // Actions lists what the host was asked to do, and an empty list means that the guarded copy did
  // not happen. Until is the one row with an action: its body runs once before the condition is
  // read, and counting the failed condition as true keeps it from running again.
  const struct {
    const char* name;
    std::string script;
    std::vector<std::string> actions;
    const char* x_else;
  } rows[] = {
      {"If block", "If Header(\"Subject\") like %P%\nDo Copy to Group \"de.archiv\"\nElse\nX-Else: yes\nEndIf\n", {},
       "yes"},
      {"If on one line", "If Header(\"Subject\") like %P% then Do Copy to Group \"de.archiv\"\n", {}, ""},
      {"compiled If", "If 1 / 0 > 0\nDo Copy to Group \"de.archiv\"\nEndIf\n", {}, ""},
      {"ElseIf", "If 1 = 2\nX-If: yes\nElseIf Header(\"Subject\") like %P%\nDo Copy to Group \"de.archiv\"\n"
                 "Else\nX-Else: yes\nEndIf\n",
       {}, "yes"},
      {"While", "While Header(\"Subject\") like %P%\nDo Copy to Group \"de.archiv\"\nWend\n", {}, ""},
      {"Until ends its loop", "Repeat\nDo Copy to Group \"de.archiv\"\nUntil Header(\"Subject\") like %P%\n",
       {"copy de.archiv"}, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    InterpreterFixture f;
    f.ui.debugger_answers = {RunState::Continue};
    // "(Re" has a group that is not closed, so it fails as a pattern. It comes from a variable and
    // therefore fails when the condition is evaluated. The row with 1 / 0 fails in arithmetic and
    // doesn't use %P%.
    f.Run("Set %P% = \"(Re\"\n" + r.script + "X-After: yes\n");
    EXPECT_EQ(f.host.actions, r.actions);
    // Exactly one report, the one on the condition. If the block had lost its opening line, its
    // Else, EndIf or Wend would add a second.
    EXPECT_EQ(f.Errors().size(), 1u) << (f.Errors().empty() ? "" : f.Errors().back());
    EXPECT_EQ(f.article.Header.GetValue("X-Else"), r.x_else);
    // X-If stands behind 1 = 2 in the ElseIf row and is absent from the others, so it stays empty
    // throughout.
    EXPECT_EQ(f.article.Header.GetValue("X-If"), "");
    EXPECT_EQ(f.article.Header.GetValue("X-After"), "yes");
  }
}

TEST(ScriptErrorTest, RetryRunsTheLineAgainFromTheReloadedScript) {
  InterpreterFixture f;
  f.ui.debugger_answers = {RunState::Retry};
  // The "user" fixes the script while the debugger is open.
  f.ui.on_debugger = [&] { f.dir.Write("tavrin.def", "X-Fixed: yes\nX-After: yes\n"); };
  // The old script has no X-Fixed, so this header can come only from the new first line. The retry
  // thus takes the text of the line from the file as it is now, at the same position, and goes on
  // with the line after it.
  f.Run("Set Nonsense\nX-After: yes\n");
  EXPECT_EQ(f.Errors().size(), 1u);
  EXPECT_EQ(f.article.Header.GetValue("X-Fixed"), "yes");
  EXPECT_EQ(f.article.Header.GetValue("X-After"), "yes");
}

TEST(ScriptErrorTest, ARetriedIfLineOpensItsBlockAsIfItHadRunTheFirstTime) {
  const struct {
    const char* fixed_condition;
    const char* x_in;
  } rows[] = {{"1 = 1", "yes"}, {"1 = 2", ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.fixed_condition);
    InterpreterFixture f;
    f.ui.debugger_answers = {RunState::Retry};
    // It begins with the line break that ends the If line. Both versions of the script share it,
    // so the edit changes the condition and nothing about the block.
    const std::string tail = "\nX-In: yes\nElse\nX-Else: yes\nEndIf\nX-After: yes\n";
    f.ui.on_debugger = [&] { f.dir.Write("tavrin.def", std::string("If ") + r.fixed_condition + tail); };
    // The first attempt fails on an unknown function and the retry reads the corrected condition.
    // X-In and X-Else show that the new result picks the branch, X-After that the EndIf closed the
    // block completely.
    f.Run("If Unbekannt(1) = 1" + tail);
    EXPECT_EQ(f.Errors().size(), 1u);
    EXPECT_EQ(f.article.Header.GetValue("X-In"), r.x_in);
    // *r.x_in is the first character, which is zero for an empty string: when X-In is expected,
    // X-Else has to be empty, and the other way round.
    EXPECT_EQ(f.article.Header.GetValue("X-Else"), *r.x_in ? "" : "yes");
    EXPECT_EQ(f.article.Header.GetValue("X-After"), "yes");
  }
}

TEST(ScriptErrorTest, AScriptEditedInTheDebuggerIsCheckedWhenItIsReloaded) {
  InterpreterFixture f;
  f.ui.on_debugger = [&] {
    f.ui.on_debugger = nullptr;
    f.dir.Write("tavrin.def", "Set Nonsense\nNext\nGoSub Fehlt\n");
  };
  f.Run("Set Nonsense\nX-After: yes\n");
  std::vector<std::string> messages;
  for (const auto& c : f.ui.calls) {
    if (c.kind == "Message") messages.push_back(c.text);
  }
  const std::string file = f.dir.File("tavrin.def");
  // The findings come in a single message, in line order and each with file and line. Comparing
  // the whole list of messages also shows that no second one was put up.
  EXPECT_EQ(messages, std::vector<std::string>{"Das neu geladene Skript enth\xe4lt Fehler:\n" + file +
                                               ":1: Unbekannter Set-Befehl \"Nonsense\" (z.Z. nur "
                                               "Variablenname, \"H[eader]\", \"Intro[duction]\" und \"Option\" "
                                               "erlaubt)\n" + file +
                                               ":2: \"Next\" ohne vorheriges \"For\"!\n" + file +
                                               ":3: Kein \"Sub Fehlt\" im Skript auffindbar!"});
}

TEST(ScriptErrorTest, StopStepsLineByLine) {
  InterpreterFixture f;
  f.ui.debugger_answers = {RunState::Step, RunState::Continue};
  f.Run("X-A: 1\nstop\nX-B: 2\nX-C: 3\nX-D: 4\n");
  // After "stop", after X-B (a step), then running on.
  ASSERT_EQ(f.ui.debugger_views.size(), 2u);
  // A view opened by stop or by a step has no error to tell, so its message is empty.
  EXPECT_EQ(f.ui.debugger_views[0].message, "");
  EXPECT_EQ(f.ui.debugger_views[0].line_number, 2);
  EXPECT_EQ(f.ui.debugger_views[1].line_number, 3);
  EXPECT_EQ(f.article.Header.GetValue("X-D"), "4");
}

TEST(InterpreterTest, OptionsLastUntilTheNextPosting) {
  InterpreterFixture f;
  f.dir.Write("tavrin.ini", "[Settings]\r\nTestOnly=1\r\n");
  f.settings.Load();
  // The first run switches TestOnly off for its posting, and the value is still off when the run
  // is over. Options are put back when the next posting starts, not when a run ends, so code that
  // runs in between sees what the script set.
  f.Run("If Header(\"Subject\") = \"first\" then Set Option TestOnly = \"0\"\n", "Subject: first\r\n\r\nb\r\n");
  EXPECT_FALSE(f.settings.TestOnly);
  f.Run("X-Second: yes\n", "Subject: second\r\n\r\nb\r\n");
  EXPECT_TRUE(f.settings.TestOnly);
  // The names of changed options are cleared together with the values, or the state dump would
  // list options that are back at their setting.
  EXPECT_TRUE(f.engine.SetOptionNames.empty());
}

TEST(InterpreterTest, ExportComposesTheIntroAndStopsWhenTheViewerEnds) {
  InterpreterFixture f;
  f.host.continue_after_action = false;
  f.Run("Set Intro = \"Vorweg\"\nDo Export as \"x*.txt\"\nX-After: yes\n");
  ASSERT_EQ(f.host.exports.size(), 1u);
  // The introduction is placed between header and body for the export alone; the check on Body
  // below shows that the article itself is left as it was.
  EXPECT_EQ(f.host.exports[0].text, "Subject: s\r\n\r\nVorweg\r\nbody\r\n");
  EXPECT_EQ(f.article.Body, (std::vector<std::string>{"body"}));  // restored
  EXPECT_EQ(f.article.Header.GetValue("X-After"), "");
  // The host's refusal to continue ends the run right after the export: X-After is not set and the
  // state is Ended, yet Run returns without an exception.
  EXPECT_EQ(f.engine.State, RunState::Ended);
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST(DoCommandTest, FailuresOfTheOutsideAreReportedAtTheirLine) {
  InterpreterFixture f;
  f.dir.Write("fest.txt", "alt");
  ASSERT_EQ(::chmod(f.dir.File("fest.txt").c_str(), 0444), 0);
  f.host.action_error = "Kopie nach \"../x\" wurde vom Newsserver nicht gespeichert";
  f.host.start_result = 2;
  f.settings.TestOnly = false;
  f.Run("Do Write Textfile \"" + f.dir.File("fest.txt") + "\", \"neu\"\nDo Copy to Group \"../x\"\n"
        "Do Open \"nix.txt\", \"-a\"\nDo Exec and wait \"prog\", \"$(touch x); rm -rf y\"\nX-After: yes\n");
  std::vector<std::string> lines;
  for (const auto& v : f.ui.debugger_views) lines.push_back(std::to_string(v.line_number) + ": " + v.message);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("1: Datei ist schreibgeschützt:", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "2: Kopie nach \"../x\" wurde vom Newsserver nicht gespeichert");
  EXPECT_EQ(lines[2], "3: Fehler #2 beim Aufruf von \"nix.txt -a\"");
  EXPECT_EQ(lines[3], "4: Fehler beim Ausführen von \"prog $(touch x); rm -rf y\"");
  // The parameters reach the host split, without a shell.
  EXPECT_EQ(f.host.actions.back(), "run-and-wait prog | $(touch | x); | rm | -rf | y");
  // The old contents show that the refused write did not empty the file first.
  EXPECT_EQ(f.dir.Read("fest.txt"), "alt");
  EXPECT_EQ(f.article.Header.GetValue("X-After"), "yes");
}

TEST(DoCommandTest, ReplaceModesAreasAndLineLimits) {
  struct Row {
    const char* command;
    const char* x_result;  // the body lines joined with "|", or the variable
  };
  const Row rows[] = {
      {"Do Replace all \"a\" with \"_\"", "_b_|_b_|_b_"},
      {"Do Replace first \"a\" with \"_\"", "_ba|aba|aba"},
      {"Do Replace last \"a\" with \"_\"", "aba|aba|ab_"},
      {"Do Replace all \"a\" with \"_\" from 2", "aba|_b_|_b_"},
      {"Do Replace all \"a\" with \"_\" to 2", "_b_|_b_|aba"},
      {"Do Replace first \"a\" with \"_\" from 2 to 2", "aba|_ba|aba"},
      {"Do Replace all \"a\" with \"_\" in Sig", "aba|aba|aba"},
      {"Do Replace all \"(b)\" with \"[$1]\"", "a[$1]a|a[$1]a|a[$1]a"},  // literal: no group references
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    InterpreterFixture f;
    // The script reads its own result back: the three body lines are joined in %b% and passed out
    // through the header X-R, where the test can compare them as one string.
    f.Run(std::string(r.command) + "\nSet %b% = Bodyline(1) + \"|\" + Bodyline(2) + \"|\" + Bodyline(3)\nX-R: %b%\n",
          "Subject: s\r\n\r\naba\r\naba\r\naba\r\n");
    EXPECT_TRUE(f.Errors().empty()) << f.Errors().front();
    EXPECT_EQ(f.article.Header.GetValue("X-R"), r.x_result);
  }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// Said once for the same lines, with the file, the lines and a caption of
// its own: the script is read again before every posting and after every
// edit, and a box that came back each time would say nothing new.
TEST(InterpreterTest, Utf8CharactersOutsideWindows1252AreReportedOnceWithTheirLines) {
  InterpreterFixture f;
  const std::string script = "; ok\nX-Snow: \xe2\x98\x83 und \xc3\xa4\n; gut\nX-Emoji: \xf0\x9f\x98\x80\xe2\x9c\x93\n";
  f.Run(script);  // a snowman and an umlaut, an emoji and a check mark, in UTF-8
  EXPECT_EQ(f.article.Header.GetValue("X-Snow"), "? und \xe4");
  // Both kinds of box are collected, so a repeated warning would be noticed even if it came in the
  // other kind.
  const auto warnings = [&] {
    std::vector<testing::UiCall> found;
    for (const auto& c : f.ui.calls) {
      if (c.kind == "Info" || c.kind == "Message") found.push_back(c);
    }
    return found;
  };
  const std::string file = f.dir.File("tavrin.def");
  const std::vector<testing::UiCall> once = {
      {"Info", "Zeichen außerhalb von Windows-1252",
       file + ":2: 3 Zeichen, die es in Windows-1252 nicht gibt, in den Zeilen 2, 4; sie wurden durch \"?\" ersetzt."}};
  EXPECT_EQ(warnings(), once);
  f.lines = "Subject: s\r\n\r\nbody\r\n";
  // Called directly and not through Run, so that the script file stays untouched between the two
  // postings.
  f.engine.ProcessArticle(f.lines, f.settings);  // the next posting: the same file
  f.Run(script + "X-Mehr: 1\n");              // edited elsewhere: the same lines
  EXPECT_EQ(warnings(), once);
  // A changed set of affected lines counts as new. With a single line the message also switches to
  // the singular, "in Zeile 1".
  f.Run("X-Snow: \xe2\x98\x83\n");  // another line: said again
  ASSERT_EQ(warnings().size(), 2u);
  EXPECT_EQ(warnings().back().text,
            file + ":1: 1 Zeichen, die es in Windows-1252 nicht gibt, in Zeile 1; sie wurden durch \"?\" ersetzt.");
}

}  // namespace
}  // namespace tavrin
