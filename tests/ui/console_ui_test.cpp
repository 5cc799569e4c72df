/*
 * Drives the console user interface through in-memory streams and compares the exact bytes it
 * writes and the answers it returns. The Console fixture feeds scripted keystrokes in and keeps
 * the two output streams apart, so a test can tell dialogs and progress (standard error) from
 * results (standard output). Its interactive flag decides whether a dialog reads an answer or
 * takes a fixed one; the progress flag separately turns the status line on. Scripted input is used
 * up as it is read, so cases that answer a prompt build a new fixture.
 */
#include "ui/console_ui.h"

#include <gtest/gtest.h>
#include <sstream>

#include "support/fake_clock.h"

namespace tavrin {
namespace {

// The streams are declared before ui because members are initialised in declaration order and the
// constructor of ui takes all three.
struct Console {
  explicit Console(std::string input, bool interactive, OnScriptError on_error = OnScriptError::kEnd,
                   bool progress = false)
      : in(std::move(input)), ui(in, out, err, ConsoleOptions{interactive, progress, on_error, "false"}) {}
  std::istringstream in;
  std::ostringstream out, err;
  ConsoleUi ui;
};

TEST(ConsoleUiTest, MessagesGoToStandardErrorAsUtf8WithCaption) {
  Console c("", false);
  c.ui.ShowMessage("Keine Tavrin.def vorhanden => Abbruch");
  // Texts reach the interface as Windows-1252 bytes: \xfc\xdf must come out as the UTF-8 pairs
  // \xc3\xbc and \xc3\x9f, and CR LF as a single LF. The literal is split before "e" because a hex
  // escape would otherwise swallow that letter as another digit.
  c.ui.ShowInfo("Gr\xfc\xdf" "e\r\nzweite Zeile", "Tavrin V3.2");
  c.ui.ShowInternalError("Interner Fehler", "Tavrin by Vandrel");
  EXPECT_EQ(c.err.str(),
            "Keine Tavrin.def vorhanden => Abbruch\n"
            "Tavrin V3.2: Gr\xc3\xbc\xc3\x9f" "e\nzweite Zeile\n"
            "Tavrin by Vandrel: Interner Fehler\n");
  EXPECT_EQ(c.out.str(), "");
}

TEST(ConsoleUiTest, WithoutTerminalEveryDialogTakesTheSafeAnswer) {
  // The waiting "j" would mean Yes if it were read, so a dialog that wrongly touched the input
  // would fail here.
  Console c("j\nj\nanything\n", false);
  EXPECT_FALSE(c.ui.Ask("L\xf6schen?", "Frage"));
  EXPECT_FALSE(c.ui.Abort("Abbrechen?", "Halt"));
  EXPECT_EQ(c.ui.Input("Titel", "Bitte eingeben:", "vorgabe"), "vorgabe");
  bool debugger_opened = false;
  EXPECT_TRUE(c.ui.ShowArticle("", "text", [&] { debugger_opened = true; }));
  EXPECT_FALSE(debugger_opened);
  // Nothing was read from the input.
  std::string rest;
  std::getline(c.in, rest);
  EXPECT_EQ(rest, "j");
  EXPECT_NE(c.err.str().find("Frage: L\xc3\xb6schen? -> Nein"), std::string::npos) << c.err.str();
  EXPECT_NE(c.err.str().find("Artikel anzeigen -> Weiter"), std::string::npos);
}

struct AnswerCase {
  const char* input;
  bool ask;    // Ask's result
  bool abort;  // Abort's result
};

TEST(ConsoleUiTest, TerminalAnswersToAskAndAbort) {
  const AnswerCase cases[] = {
      {"j\n", true, false},     {"J\n", true, false},      {"ja\n", true, false},
      {"n\n", false, false},    {"nein\n", false, false},
      {"x\nj\n", true, false},  // a wrong answer asks again
      {"", false, true},        // end of input: No for Ask, Cancel for Abort
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Console ask(c.input, true);
    EXPECT_EQ(ask.ui.Ask("Frage?", "T"), c.ask);
  }
  // True means cancel. An empty line cancels as well as "a" does, while an unknown answer such as
  // "?" is asked again and the next line counts.
  const struct {
    const char* input;
    bool cancel;
  } aborts[] = {{"o\n", false}, {"OK\n", false}, {"\n", true}, {"a\n", true}, {"?\no\n", false}, {"", true}};
  for (const auto& a : aborts) {
    SCOPED_TRACE(a.input);
    Console abort(a.input, true);
    EXPECT_EQ(abort.ui.Abort("Weiter?", "T"), a.cancel);
  }
}

TEST(ConsoleUiTest, TerminalInputConvertsUtf8AndKeepsThePresetOnEmpty) {
  Console typed("Gr\xc3\xbc\xc3\x9f" "e\n", true);
  EXPECT_EQ(typed.ui.Input("C", "P", "v"), "Gr\xfc\xdf" "e");
  Console empty("\n", true);
  // Both an empty line and the end of input give back the preset.
  EXPECT_EQ(empty.ui.Input("C", "P", "v"), "v");
  Console closed("", true);
  EXPECT_EQ(closed.ui.Input("C", "P", "v"), "v");
}

TEST(ConsoleUiTest, TerminalArticleViewer) {
  // Each "d" calls the debugger callback and returns to the prompt; "e" then leaves with false,
  // which ends the run. An empty line goes on with true.
  Console c("d\nd\ne\n", true);
  int opened = 0;
  EXPECT_FALSE(c.ui.ShowArticle("Kopie", "Subject: x", [&] { ++opened; }));
  EXPECT_EQ(opened, 2);
  EXPECT_NE(c.err.str().find("=== Kopie ==="), std::string::npos);
  Console weiter("\n", true);
  EXPECT_TRUE(weiter.ui.ShowArticle("", "", nullptr));
}

TEST(ConsoleUiTest, UnattendedScriptErrorEndsOrSkips) {
  DebuggerView view;
  // A filled message marks a script error, where the OnScriptError option picks Ended or Continue.
  // An empty message means a single step, which continues even under kEnd.
  view.message = "Unbekannter Befehl";
  view.script_file = "/h/tavrin.def";
  view.state_dump = {"Zeile 3/10: Foo bar"};
  Console end("", false, OnScriptError::kEnd);
  EXPECT_EQ(end.ui.ShowDebugger(view), RunState::Ended);
  EXPECT_NE(end.err.str().find("Fehlermeldung: Unbekannter Befehl\nZeile 3/10: Foo bar\n"), std::string::npos)
      << end.err.str();
  Console skip("", false, OnScriptError::kSkip);
  EXPECT_EQ(skip.ui.ShowDebugger(view), RunState::Continue);
  // Single step without a terminal runs on, and says so once.
  view.message.clear();
  view.line_number = 3;
  Console step("", false, OnScriptError::kEnd);
  // Three halts but one line expected: the same object has to remember that it gave the notice.
  for (int posting = 0; posting < 3; ++posting) EXPECT_EQ(step.ui.ShowDebugger(view), RunState::Continue);
  EXPECT_EQ(step.err.str(), "/h/tavrin.def:3: Einzelschritt braucht ein Terminal; der Lauf geht ohne Halt weiter.\n");
}

TEST(ConsoleUiTest, TerminalDebuggerChoices) {
  DebuggerView error;
  error.message = "Fehler";
  const struct {
    const char* input;
    bool debug_mode;
    RunState state;
  } rows[] = {
      {"e\n", false, RunState::Ended},       {"\xc3\xbc\n", false, RunState::Continue},
      {"z\ne\n", false, RunState::Ended},    // retry refused before an edit was saved
      {"", false, RunState::Running},        // closed without a choice
      {"w\n", true, RunState::Continue},     {"n\n", true, RunState::Step},
      {"z\ne\n", true, RunState::Ended},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.input);
    DebuggerView view = error;
    // Clearing the message turns the error view into a single-step view, where "w" and "n" are
    // tried as well.
    if (r.debug_mode) view.message.clear();
    Console c(r.input, true);
    EXPECT_EQ(c.ui.ShowDebugger(view), r.state);
  }
}

TEST(ConsoleUiTest, ResultGoesToStandardOutput) {
  Console c("", false);
  ResultView view;
  view.caption = "Tavrin V1.22 - Ergebnisse";
  // Counter lines are indented by two more spaces, so " - abc: 2" is printed with three. Figures
  // left at zero still get their line.
  view.counter_lines = {"Spam: 3", " - abc: 2"};
  view.groups_tested = 2;
  view.postings_tested = 10;
  view.changed = 1;
  view.run_time = "0.00.05:004";
  view.run_time_per_posting = "0.00.00:500";
  c.ui.ShowResult(view);
  EXPECT_EQ(c.out.str(),
            "Tavrin V1.22 - Ergebnisse\nC o u n t e r :\n  Spam: 3\n   - abc: 2\nAllgemeine Statistik:\n"
            "  Durchsuchte Gruppen: 2\n  Neue Postings: 10\n  - Exportiert 0\n  - Umkopiert: 0\n"
            "  - Ver\xc3\xa4ndert: 1\n  Laufzeit: 0.00.05:004\n  Laufzeit / P.: 0.00.00:500\n");
}

TEST(ConsoleUiTest, ProgressLineOnlyOnATerminalAndNotWhenHidden) {
  Console quiet("", false, OnScriptError::kEnd, /*progress=*/false);
  quiet.ui.SetTitle("de.test wird getestet");
  quiet.ui.SetProgress(50);
  EXPECT_EQ(quiet.err.str(), "");

  Console tty("", false, OnScriptError::kEnd, /*progress=*/true);
  tty.ui.SetTitle("de.test wird getestet");
  tty.ui.SetProgress(50);
  // Every redraw starts with a carriage return and the erase-to-end-of-line sequence, so a shorter
  // text leaves no remains of a longer one.
  EXPECT_EQ(tty.err.str(), "\r\033[Kde.test wird getestet\r\033[Kde.test wird getestet - 50%");
  tty.ui.ShowMessage("x");  // a message clears the line first
  // Six bytes: the four of the erase sequence, then "x" and the line feed.
  EXPECT_EQ(tty.err.str().substr(tty.err.str().size() - 6), "\r\033[Kx\n");

  // Before the line of a stop signal (the terminal has echoed "^C" behind
  // the progress), the progress line is ended once.
  Console stopped("", false, OnScriptError::kEnd, /*progress=*/true);
  stopped.ui.SetProgress(50);
  stopped.ui.EndProgressLine();
  stopped.ui.EndProgressLine();
  EXPECT_EQ(stopped.err.str(), "\r\033[K - 50%\n");

  Console hidden("", false, OnScriptError::kEnd, /*progress=*/true);
  hidden.ui.HideTaskbarEntry();
  hidden.ui.SetTitle("de.test wird getestet");
  EXPECT_EQ(hidden.err.str(), "");
}

TEST(ConsoleUiTest, ProgressFiguresOfAFastWalkAreDrawnAFewTimesASecond) {
  testing::FakeTickClock clock;
  std::istringstream in;
  std::ostringstream out, err;
  ConsoleOptions options{false, true, OnScriptError::kEnd, "false"};
  options.clock = &clock;
  ConsoleUi ui(in, out, err, options);
  // Returns the figure behind the last " - " written since the previous call, or "-" when nothing
  // was drawn, and empties the stream for the next check.
  const auto drawn = [&] {
    const std::string text = err.str();
    err.str("");
    const std::size_t percent = text.rfind(" - ");
    return percent == std::string::npos ? std::string("-") : text.substr(percent + 3);
  };
  ui.SetTitle("de.test wird getestet");
  drawn();
  ui.SetProgress(1);  // the first figure of a group at once
  EXPECT_EQ(drawn(), "1%");
  // Only 100 ms after the 1% was drawn, less than kProgressEveryMs, so 2 and 3 are both held back.
  clock.now += 100;
  ui.SetProgress(2);
  ui.SetProgress(3);
  EXPECT_EQ(drawn(), "-");
  clock.now += ConsoleUi::kProgressEveryMs;
  // The value equals the one set before, so the interface must compare with what it last drew, not
  // with what it was last told.
  ui.SetProgress(3);  // the figure held back is drawn once its time has come
  EXPECT_EQ(drawn(), "3%");
  ui.SetProgress(100);  // the end at once
  EXPECT_EQ(drawn(), "100%");
  ui.SetTitle("de.next wird getestet");
  drawn();
  // The clock has not moved since 100% was drawn; it is the new title that lets this figure
  // through at once.
  ui.SetProgress(5);
  EXPECT_EQ(drawn(), "5%");
}

}  // namespace
}  // namespace tavrin
