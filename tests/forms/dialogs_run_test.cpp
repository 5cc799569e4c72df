// The dialogs as a run opens them: a whole run over a fake store with the Qt
// user interface, the dialogs driven by clicks as a user would, and the
// run's outcome, the saved script and the counters checked.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "app/run_owners.h"
#include "forms/dialog_driver.h"
#include "forms/qt_text.h"
#include "forms/script_highlighter.h"
#include "forms/qt_ui.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "support/fake_clock.h"
#include "support/fake_news_server.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::FakeNewsServer;

// Throws rather than using ASSERT, which needs a void function. A missing widget, or one of
// another class, then fails with its name instead of a null dereference.
template <typename W>
W& Child(QWidget& dialog, const char* name) {
  W* widget = dialog.findChild<W*>(QString::fromLatin1(name));
  if (widget == nullptr) throw std::runtime_error(std::string("no widget ") + name);
  return *widget;
}

QString Q(const char* cp1252) { return FromCp1252(cp1252); }

// The number goes into both the Message-ID and the subject, so posting 1 can be recognised by
// <1@x> in the debugger's title and by "Subject: Posting 1" in the viewer.
std::string Posting(int n) {
  return "Newsgroups: de.test\r\nMessage-ID: <" + std::to_string(n) + "@x>\r\nSubject: Posting " + std::to_string(n) +
         "\r\n\r\nbody\r\n";
}

// One run of a script over postings of de.test, in simulation, with the Qt
// dialogs; the result dialog is always shown.
class DialogRun {
 public:
  // The factory makes a BorrowedNewsServer around server, so the test keeps the server itself
  // while the run owns just the wrapper.
  explicit DialogRun(const std::string& script, int postings = 1)
      : paths_(dir.Path(), "tavrin", dir.File("config")),
        ui(clock),
        owners(paths_, ui, clock, [this] { return std::make_unique<testing::BorrowedNewsServer>(server); }) {
    // owners exists before these files are written, so the settings and the script have to be read
    // during Run, not in a constructor.
    dir.Write("tavrin.ini",
              "[Settings]\r\nTestOnly=1\r\nMailInfo=0\r\n[Display]\r\nShowResultAlways=1\r\n"
              "ShowFoundedPostingsWhenSimulate=1\r\n");
    dir.Write("tavrin.def", script);
    server.AddGroup("de.test");
    server.AddGroup("de.kopie");
    for (int n = 1; n <= postings; ++n) server.AddPosting("de.test", Posting(n));
    // A clock well past the result dialog's guard, unless a test sets it.
    clock.now = 1000;
  }

  // The run's exit status; ended is set when the user ended the program.
  int Run() {
    try {
      return owners.run.RunMain([this] { return owners.summary.FinishRun(); });
    } catch (const EProgramEnd& end) {
      // EProgramEnd unwinds out of RunMain past any lines left to run. Its status can be 0, the
      // same as after a normal end, so ended is what tells the two apart.
      ended = true;
      return end.ExitStatus();
    }
  }

  testing::TempDir dir;
  testing::FakeTickClock clock;
  FakeNewsServer server;
  bool ended = false;

 private:
  // Stands between server and ui because members are built in declaration order: paths_ needs dir,
  // and owners, which is given paths_, ui and clock, has to come last and be destroyed first.
  ProgramPaths paths_;

 public:
  QtUi ui;
  RunOwners owners;
};

// Every dialog the test expected came, and no other.
void ExpectEveryDialogMet(const DialogDriver& driver) {
  EXPECT_TRUE(driver.Finished());
  // Compared with an empty list rather than tested for emptiness, so a failure prints the problems
  // themselves.
  EXPECT_EQ(driver.Problems(), std::vector<std::string>{});
}

// Presses "Fertig!" once the guard has passed and checks the counter memo.
void FinishWithCounters(DialogDriver& driver, testing::FakeTickClock& clock, const char* counters) {
  // This queues a step that runs when the dialog opens, so call it before Run and after the steps
  // for earlier dialogs. counters is captured as a pointer and must live until then, as a literal
  // does.
  driver.Then("TDlgResult", [&clock, counters](QWidget& d) {
    EXPECT_EQ(Child<QPlainTextEdit>(d, "MemoCounter").toPlainText(), Q(counters));
    // The result dialog ignores presses in its first 100 ms and the fake clock does not move by
    // itself, so without this jump the click would do nothing and the dialog would stay open.
    clock.now += 5000;
    ClickButton(d, "Button1");
  });
}

TEST(DialogRunTest, AnErrorInAnIncludedFileShowsThatFileAtTheLineAndEndeEndsTheProgram) {
  std::string include;
  for (int i = 1; i <= 60; ++i) include += (i == 12 ? "Unbekannter Befehl hier" : "; Zeile " + std::to_string(i)) + "\r\n";
  DialogRun run("; Hauptskript\r\nDo Include \"inc.def\"\r\nDo Inc Counter \"nie\"\r\n");
  run.dir.Write("inc.def", include);
  DialogDriver driver;
  driver.Then("TDlgError", [&](QWidget& d) {
    EXPECT_EQ(d.windowTitle(), Q("Fehler beim Durchlaufen der \"inc.def\"!"));  // the file of the line
    auto& nb = Child<QTabWidget>(d, "nb");
    // Qt reads a single & in a tab label as a shortcut mark, so a literal one is doubled; undoing
    // this lets the label be compared with a path that may contain one.
    EXPECT_EQ(nb.tabText(0).replace("&&", "&"), QString::fromStdString(run.dir.File("inc.def")));
    EXPECT_EQ(nb.currentIndex(), 0);
    auto& script = Child<QPlainTextEdit>(d, "mSkript");
    EXPECT_EQ(script.toPlainText().split('\n').value(11), "Unbekannter Befehl hier");
    EXPECT_EQ(script.verticalScrollBar()->value(), 7);  // line 12 is the fifth visible one
    EXPECT_EQ(script.textCursor().blockNumber(), 11);
    const QString dump = Child<QPlainTextEdit>(d, "mVars").toPlainText();
    EXPECT_TRUE(dump.startsWith("Zeile 12/62: Unbekannter Befehl hier")) << dump.toStdString();
    EXPECT_FALSE(Child<QLabel>(d, "labFehler").text().isEmpty());
    EXPECT_EQ(d.findChild<QWidget*>("butWeiter"), nullptr);
    EXPECT_EQ(d.findChild<QWidget*>("butNaechsteZeile"), nullptr);
    EXPECT_FALSE(Child<QWidget>(d, "butRetry").isEnabled());
    ClickButton(d, "butRetry");  // disabled: nothing happens
    EXPECT_TRUE(d.isVisible());
    ClickButton(d, "butEnde");
  });
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(run.ended);  // no result dialog, no further line
  ExpectEveryDialogMet(driver);
}

TEST(DialogRunTest, RetryIsOfferedOnlyAfterASaveAndRunsTheMendedLineFromTheSavedBytes) {
  // A Windows-1252 script whose comment holds every byte value but the line
  // breaks: saving from the dialog must give back exactly these bytes.
  std::string every_byte = "; ";
  // Starts at 1, so the NUL byte is left out too. 0x80 directly after 0x7F is not valid UTF-8, so
  // the file cannot be taken for that encoding.
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') every_byte.push_back(static_cast<char>(b));
  }
  const std::string before = every_byte + "\r\nDo Inc Countr \"repariert\"\r\nDo Inc Counter \"danach\"\r\n";
  const std::string after = every_byte + "\r\nDo Inc Counter \"repariert\"\r\nDo Inc Counter \"danach\"\r\n";
  DialogRun run(before);
  DialogDriver driver;
  driver.Then("TDlgError", [&](QWidget& d) {
    auto& script = Child<QPlainTextEdit>(d, "mSkript");
    EXPECT_FALSE(Child<QWidget>(d, "butSave").isEnabled());
    // The user puts the missing "e" into "Countr".
    QTextCursor cursor(script.document()->findBlockByNumber(1));
    // The text cursor counts from the start of the document, so the block's own position is added;
    // 12 characters on, it stands between "Count" and "r".
    cursor.setPosition(cursor.position() + static_cast<int>(std::string("Do Inc Count").size()));
    script.setTextCursor(cursor);
    QTest::keyClicks(&script, "e");
    EXPECT_TRUE(Child<QWidget>(d, "butSave").isEnabled());
    EXPECT_TRUE(Child<QWidget>(d, "butReLoad").isEnabled());
    // A retry takes the line from the saved file, so it is not offered while the edit exists in
    // the editor alone.
    EXPECT_FALSE(Child<QWidget>(d, "butRetry").isEnabled());
    ClickButton(d, "butSave");
    EXPECT_EQ(ReadWholeFile(run.dir.File("tavrin.def")), after);
    EXPECT_FALSE(Child<QWidget>(d, "butSave").isEnabled());
    EXPECT_TRUE(Child<QWidget>(d, "butRetry").isEnabled());
    ClickButton(d, "butRetry");
  });
  FinishWithCounters(driver, run.clock, "repariert: 1\ndanach: 1");
  EXPECT_EQ(run.Run(), 0);  // a user mended the error: no failure
  EXPECT_FALSE(run.ended);
  ExpectEveryDialogMet(driver);
}

TEST(ScriptHighlighterTest, EachKindOfWordAndLineHasItsStyle) {
  DialogRun run("; nichts\r\n");
  // The vocabulary comes from the interpreter of a run that is never started, so the words styled
  // here are the ones it knows.
  const ScriptWordStyles words = WordStylesOf(&run.owners.interpreter.Vocabulary());
  using S = ScriptStyle;
  // A span is start, length and style, counted in characters. In the fourth row "Inc Counter"
  // starts at 28 and has 11, while "Do" before it is a statement of its own. Blanks, "=", "+" and
  // brackets outside strings and comments get no span. An unclosed string reaches to the end of
  // the line: from 10, 5 characters.
  const struct {
    const char* line;
    std::vector<StyleSpan> spans;
  } rows[] = {
      {"  ; a comment with \"quotes\" and %vars%", {{2, 36, S::kComment}}},
      {"# also a comment", {{0, 16, S::kComment}}},
      {":Sprungmarke", {{0, 12, S::kLabel}}},
      {"If %A% contains \"x\" then Do Inc Counter \"n\"",
       {{0, 2, S::kStatement}, {3, 3, S::kVariable}, {7, 8, S::kOperator}, {16, 3, S::kString},
        {20, 4, S::kStatement}, {25, 2, S::kStatement}, {28, 11, S::kDoCommand}, {40, 3, S::kString}}},
      // Forms of several words are one token, however many blanks between them.
      {"If Full  Body contains \"x\"", {{0, 2, S::kStatement}, {3, 10, S::kFunction}, {14, 8, S::kOperator},
                                        {23, 3, S::kString}}},
      {"Set %a% = Full raw Header without Subject",
       {{0, 3, S::kStatement}, {4, 3, S::kVariable}, {10, 23, S::kFunction}}},
      {"Do Copy to Group \"de.x\"", {{0, 2, S::kStatement}, {3, 13, S::kDoCommand}, {17, 6, S::kString}}},
      {"Set %a% = Full Bodylines", {{0, 3, S::kStatement}, {4, 3, S::kVariable}, {10, 4, S::kFunction},
                                   {15, 9, S::kFunction}}},  // a form ends at a whole word
      {"set %x% = Upper(Header('Subject')) + Str(Bodylines)",
       {{0, 3, S::kStatement}, {4, 3, S::kVariable}, {10, 5, S::kFunction}, {16, 6, S::kFunction},
        {23, 9, S::kString}, {37, 3, S::kFunction}, {41, 9, S::kFunction}}},
      {"X-Header: 100 % sicher", {}},  // a lone "%" is no variable, a header name no keyword
      {"Subject: %Header(\"Subject\")%", {{9, 19, S::kVariable}}},  // a value in %...% as one
      {"Set %a% = \"open", {{0, 3, S::kStatement}, {4, 3, S::kVariable}, {10, 5, S::kString}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(ScriptLineStyles(Q(r.line), words), r.spans);
  }
}

TEST(DialogRunTest, ARetriedIfLineOpensItsBlockOnceAndTheScriptGoesOn) {
  // Unbekannt makes the If line itself fail, before its condition has a value. If the failed
  // attempt and the retry each opened a block, the single EndIf would leave one open.
  DialogRun run("If Unbekannt(1) = 1\r\nDo Inc Counter \"drin\"\r\nEndIf\r\nDo Inc Counter \"danach\"\r\n");
  DialogDriver driver;
  driver.Then("TDlgError", [&](QWidget& d) {
    auto& script = Child<QPlainTextEdit>(d, "mSkript");
    QTextCursor line(script.document()->findBlockByNumber(0));
    line.select(QTextCursor::LineUnderCursor);
    line.insertText("If 1 = 1");
    ClickButton(d, "butSave");
    ClickButton(d, "butRetry");
  });
  FinishWithCounters(driver, run.clock, "drin: 1\ndanach: 1");
  EXPECT_EQ(run.Run(), 0);
  ExpectEveryDialogMet(driver);
}

TEST(DialogRunTest, TheTabLastUsedIsTheOneTheNextErrorOpensOn) {
  DialogRun run("Falsch eins\r\nFalsch zwei\r\nDo Inc Counter \"ok\"\r\n");
  DialogDriver driver;
  driver.Then("TDlgError", [](QWidget& d) {
    auto& nb = Child<QTabWidget>(d, "nb");
    EXPECT_EQ(nb.currentIndex(), 0);
    QTest::mouseClick(nb.tabBar(), Qt::LeftButton, {}, nb.tabBar()->tabRect(2).center());
    EXPECT_EQ(nb.currentIndex(), 2);
    ClickButton(d, "butSkip");
  });
  driver.Then("TDlgError", [](QWidget& d) {
    EXPECT_EQ(Child<QTabWidget>(d, "nb").currentIndex(), 2);
    EXPECT_EQ(Child<QPlainTextEdit>(d, "mGesamt").toPlainText(),
              "Falsch eins\nFalsch zwei\nDo Inc Counter \"ok\"");
    ClickButton(d, "butSkip");
  });
  FinishWithCounters(driver, run.clock, "ok: 1");
  run.Run();
  ExpectEveryDialogMet(driver);
}

TEST(DialogRunTest, TheViewerOfASimulatedCopyOpensTheDebuggerWhichThenSingleSteps) {
  DialogRun run("Do Copy to Group \"de.kopie\"\r\nDo Inc Counter \"a\"\r\nDo Inc Counter \"b\"\r\n");
  DialogDriver driver;
  // The viewer has two steps: the first opens the debugger on top of it, the second meets it again
  // once the debugger is gone.
  driver.Then("TDlgShowArtikel", [](QWidget& d) {
    EXPECT_EQ(d.windowTitle(), Q("Tavrin V1.22: Simulate - Artikel nach \"de.kopie\" mit alter MID kopieren"));
    EXPECT_TRUE(Child<QPlainTextEdit>(d, "l").toPlainText().contains("\nSubject: Posting 1\n"));
    ClickButton(d, "Button3");  // "&Debugger"; the viewer stays open
  });
  driver.Then("TDlgError", [](QWidget& d) {
    EXPECT_EQ(d.windowTitle(), "Debuggen... de.test 1 <1@x>");  // the posting in hand
    EXPECT_FALSE(Child<QWidget>(d, "frFehler").isVisible());
    EXPECT_EQ(d.findChild<QWidget*>("butRetry"), nullptr);
    EXPECT_EQ(d.findChild<QWidget*>("butSkip"), nullptr);
    auto& script = Child<QPlainTextEdit>(d, "mSkript");
    // length() counts the separator that ends a block, so the last cursor position in the line is
    // one less.
    EXPECT_EQ(script.textCursor().positionInBlock(), script.textCursor().block().length() - 1);  // end of line
    ClickButton(d, "butNaechsteZeile");
  });
  driver.Then("TDlgShowArtikel", [](QWidget& d) {
    ClickButton(d, "Button1");  // "&Weiter"
  });
  // Single step: the debugger stops after the next line.
  driver.Then("TDlgError", [](QWidget& d) {
    // The state after the line that ran when the viewer was open.
    const QString dump = Child<QPlainTextEdit>(d, "mVars").toPlainText();
    EXPECT_TRUE(dump.startsWith("Zeile 1/3: ")) << dump.toStdString();
    ClickButton(d, "butWeiter");
  });
  driver.Then("TDlgResult", [&run](QWidget& d) {
    EXPECT_EQ(Child<QLabel>(d, "labKopien").text(), "1");
    EXPECT_EQ(Child<QLabel>(d, "labPostings").text(), "1");
    EXPECT_EQ(Child<QPlainTextEdit>(d, "MemoCounter").toPlainText(), "a: 1\nb: 1");
    run.clock.now += 5000;
    ClickButton(d, "Button1");
  });
  EXPECT_EQ(run.Run(), 0);
  ExpectEveryDialogMet(driver);
}

TEST(DialogRunTest, StopOpensTheDebuggerAfterItsLineForStepByStep) {
  DialogRun run("Set %n% = \"eins\"\r\nStop\r\nDo Inc Counter \"a\"\r\nDo Inc Counter \"b\"\r\n");
  DialogDriver driver;
  driver.Then("TDlgError", [](QWidget& d) {
    EXPECT_EQ(d.windowTitle(), "Debuggen... de.test 1 <1@x>");  // the posting in hand
    const QString dump = Child<QPlainTextEdit>(d, "mVars").toPlainText();
    EXPECT_TRUE(dump.startsWith("Zeile 2/4: Stop\n")) << dump.toStdString();
    EXPECT_TRUE(dump.endsWith("\n\nVariablen:\n  Global %N%=\"eins\"")) << dump.toStdString();
    ClickButton(d, "butNaechsteZeile");
  });
  driver.Then("TDlgError", [](QWidget& d) {
    EXPECT_TRUE(Child<QPlainTextEdit>(d, "mVars").toPlainText().startsWith("Zeile 3/4: Do Inc Counter"));
    ClickButton(d, "butWeiter");
  });
  FinishWithCounters(driver, run.clock, "a: 1\nb: 1");
  EXPECT_EQ(run.Run(), 0);
  ExpectEveryDialogMet(driver);
}

TEST(DialogRunTest, EndeInTheViewerStopsThisPostingAndTheCloseBoxGoesOn) {
  // Two postings tell the outcomes apart: the counter would be 2 if both went on and 0 if both
  // stopped. Ende in the viewer leaves out the rest of the script for the first posting; the close
  // box lets it run for the second.
  DialogRun run("Do Copy to Group \"de.kopie\"\r\nDo Inc Counter \"weiter\"\r\n", 2);
  DialogDriver driver;
  driver.Then("TDlgShowArtikel", [](QWidget& d) { ClickButton(d, "Button2"); });  // "&Ende"
  driver.Then("TDlgShowArtikel", [](QWidget& d) { d.close(); });                   // the close box
  FinishWithCounters(driver, run.clock, "weiter: 1");
  EXPECT_EQ(run.Run(), 0);
  ExpectEveryDialogMet(driver);
}

TEST(DialogRunTest, EndeInTheDebuggerOpenedFromTheViewerEndsTheProgram) {
  DialogRun run("Do Copy to Group \"de.kopie\"\r\nDo Inc Counter \"nie\"\r\n");
  DialogDriver driver;
  // The viewer is still open beneath when the debugger ends the program, so the end has to pass
  // through both dialogs. No step waits for TDlgResult, because the run does not get that far.
  driver.Click("TDlgShowArtikel", "Button3");
  driver.Click("TDlgError", "butEnde");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(run.ended);
  ExpectEveryDialogMet(driver);
}

TEST(DialogRunTest, TheStopBoxDefaultsToCancelAndTheQuestionAnswersYes) {
  DialogRun run(
      "If Abort(\"Wirklich löschen?\", \"Halt\") Then\r\nDo Inc Counter \"abgebrochen\"\r\nEndIf\r\n"
      "If Ask(\"Zählen?\") Then\r\nDo Inc Counter \"gefragt\"\r\nEndIf\r\n");
  DialogDriver driver;
  driver.Then("MessageBox", [](QWidget& d) {
    EXPECT_EQ(d.windowTitle(), "Halt");
    auto* cancel = qobject_cast<QPushButton*>(FindButton(d, "Abbrechen"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isDefault());
    // The key goes to the box and not to a button, so it is the default button that answers.
    QTest::keyClick(&d, Qt::Key_Return);  // the default: Cancel, so Abort is true
  });
  driver.Then("MessageBox", [](QWidget& d) {
    EXPECT_NE(FindButton(d, "Nein"), nullptr);
    ClickButton(d, "Ja");
  });
  FinishWithCounters(driver, run.clock, "abgebrochen: 1\ngefragt: 1");
  EXPECT_EQ(run.Run(), 0);
  ExpectEveryDialogMet(driver);
}

TEST(DialogRunTest, FertigPressedWithin100msIsIgnoredAndLaterCloses) {
  DialogRun run("Do Inc Counter \"x\"\r\n");
  DialogDriver driver;
  driver.Then("TDlgResult", [&run](QWidget& d) {
    EXPECT_EQ(d.windowTitle(), "Tavrin V1.22 - Ergebnisse");
    EXPECT_EQ(Child<QLabel>(d, "labLaufzeit").text(), "-");  // the fake clock stood still
    // The dialog was prepared at 1000: presses up to 1100 are ignored.
    run.clock.now = 1050;
    ClickButton(d, "Button1");
    // Escape closes a QDialog by default, so the guard has to catch it as well as the button.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    // Exactly 100 ms after 1000 still counts as too early; the first press that closes comes at
    // 1101.
    run.clock.now = 1100;
    ClickButton(d, "Button1");
    EXPECT_TRUE(d.isVisible());
    run.clock.now = 1101;
    ClickButton(d, "Button1");
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_EQ(run.Run(), 0);
  ExpectEveryDialogMet(driver);
}

}  // namespace
}  // namespace tavrin
