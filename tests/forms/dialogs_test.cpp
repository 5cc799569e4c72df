// The dialogs on their own: where the debugger puts the cursor, what it
// shows without a line or with a huge posting, the script file's bytes
// through edit and save, the input dialog and the status window.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QSettings>
#include <QSplitter>
#include <QScreen>
#include <QScrollBar>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "forms/derror.h"
#include "forms/dialog_driver.h"
#include "forms/dshow.h"
#include "forms/qt_text.h"
#include "forms/qt_ui.h"
#include "forms/script_document.h"
#include "forms/status_window.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

QString Q(const char* cp1252) { return FromCp1252(cp1252); }

TEST(QtTextTest, EveryByteValueSurvivesTheWayThroughQt) {
  std::string all;
  // The NUL byte and the five values Windows-1252 leaves undefined are included, so a conversion
  // that drops or replaces one of them fails here.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString text = FromCp1252(all);
  EXPECT_EQ(text[0x80], QChar(0x20AC));  // €
  EXPECT_EQ(text[0x81], QChar(0x81));    // undefined in Windows-1252: the C1 control
  EXPECT_EQ(ToCp1252(text), all);
  // Starts at -1 so that the 1 shows the index was written: ł, the second character, is the first
  // that does not fit.
  qsizetype bad = -1;
  EXPECT_EQ(ToCp1252(QString::fromUtf8("a\xc5\x82"), &bad), std::nullopt);  // ł
  EXPECT_EQ(bad, 1);
}

// Common ground for the debugger tests: View writes a four-line script and fills a view that can
// point at one of its lines. remembered_tab_ goes to each dialog by reference and outlives it, so
// a tab chosen in one can be read after it is gone.
class DebuggerDialogTest : public ::testing::Test {
 protected:
  // Every test starts with no layout remembered.
  void SetUp() override {
    // The format, scope and names have to be those the dialogs use, or this clears some other
    // settings. The temporary object writes the change out when it is destroyed.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tavrin"), QStringLiteral("dialogs")).clear();
  }
  DebuggerView View(const std::string& message, const std::string& rest, int line) {
    dir_.Write("s.def", "; eins\r\nSet %a% = 1\r\nIf %a% = 1 Thn\r\nEnd If\r\n");
    DebuggerView view;
    view.message = message;
    view.rest = rest;
    view.line_number = line;
    if (line > 0) view.script_file = dir_.File("s.def");
    view.state_dump = {"Zeile 3/4: If %a% = 1 Thn"};
    view.article_text = "Subject: s\r\n\r\nbody\r\n";
    return view;
  }
  testing::TempDir dir_;
  int remembered_tab_ = 0;
};

TEST_F(DebuggerDialogTest, TheCursorStandsBeforeTheRestOrAtTheEndOfTheLineInDebugMode) {
  struct Case {
    const char* name;
    std::string message, rest;
    int column;
  };
  // In "If %a% = 1 Thn" the rest "Thn" starts at index 11, and the line has 14 characters. A rest
  // that is not found puts the cursor at 0, the same as an empty one.
  const Case cases[] = {
      {"rest found at column 11", "Fehler", "Thn", 11},
      {"rest not in the line", "Fehler", "xyz", 0},
      {"rest is the whole line", "Fehler", "If %a% = 1 Thn", 0},
      {"no rest", "Fehler", "", 0},
      {"debug mode", "", "Thn", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DebuggerView view = View(c.message, c.rest, 3);
    TDlgError dialog(view, remembered_tab_);
    dialog.show();
    auto* script = dialog.findChild<QPlainTextEdit*>("mSkript");
    EXPECT_EQ(script->textCursor().blockNumber(), 2);
    EXPECT_EQ(script->textCursor().positionInBlock(), c.column);
    EXPECT_TRUE(script->hasFocus() || !QApplication::focusWidget());
  }
}

TEST_F(DebuggerDialogTest, ItOpensLargeEnoughForTwentyLinesAndRemembersItsLayout) {
  DebuggerView view = View(std::string(300, 'x') + " das Ende der Meldung", "", 3);
  QSize left_at;
  QList<int> splitter;
  {
    // In its own block, so the first dialog is destroyed, and its layout stored, before the second
    // one is built.
    TDlgError dialog(view, remembered_tab_);
    dialog.show();
    auto* script = dialog.findChild<QPlainTextEdit*>("mSkript");
    EXPECT_GE(script->viewport()->height(), 20 * script->fontMetrics().lineSpacing());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(dialog.width(), screen.width() * 2 / 3);
    EXPECT_LE(dialog.height(), screen.height() * 9 / 10);
    // The whole message is on the label, wrapped, not cut.
    auto* label = dialog.findChild<QLabel*>("labFehler");
    EXPECT_TRUE(label->text().endsWith("das Ende der Meldung"));
    // heightForWidth is the height the wrapped text needs at the present width, so a smaller label
    // would cut lines off.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    dialog.resize(900, 700);
    auto* split = dialog.findChild<QSplitter*>("RxSplitter1");
    split->setSizes({250, 300});
    left_at = dialog.size();
    // QSplitter fits requested sizes to the room it has, so what it settled on is kept for
    // comparison and not the 250 and 300.
    splitter = split->sizes();
  }
  TDlgError again(view, remembered_tab_);
  again.show();
  EXPECT_EQ(again.size(), left_at);
  EXPECT_EQ(again.findChild<QSplitter*>("RxSplitter1")->sizes(), splitter);
}

TEST_F(DebuggerDialogTest, ALongLineScrollsSidewaysToTheErrorColumn) {
  dir_.Write("long.def", "Set %a% = \"" + std::string(400, 'a') + "\" Fehlerstelle\r\n");
  DebuggerView view = View("Fehler", "Fehlerstelle", 1);
  view.script_file = dir_.File("long.def");
  TDlgError dialog(view, remembered_tab_);
  dialog.show();
  auto* script = dialog.findChild<QPlainTextEdit*>("mSkript");
  // 11 characters up to and including the opening quote, 400 letters, the closing quote and a
  // blank: 413.
  EXPECT_EQ(script->textCursor().positionInBlock(), 413);
  EXPECT_GT(script->horizontalScrollBar()->value(), 0);
  // A bar that has moved does not prove the column can be seen; the cursor has to lie inside the
  // viewport too.
  EXPECT_TRUE(script->viewport()->rect().contains(script->cursorRect().center()));
}

TEST_F(DebuggerDialogTest, WithoutALineOnlyTheMessageAndEndAreShown) {
  DebuggerView view = View("Keine Zeile", "", 0);
  TDlgError dialog(view, remembered_tab_);
  // isVisible is false for every child of a dialog that is not shown, so without this the checks
  // for hidden widgets would pass for nothing.
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Fehlermeldung");
  EXPECT_FALSE(dialog.findChild<QWidget*>("nb")->isVisible());
  EXPECT_FALSE(dialog.findChild<QWidget*>("butRetry")->isVisible());
  EXPECT_FALSE(dialog.findChild<QWidget*>("butSkip")->isVisible());
  EXPECT_TRUE(dialog.findChild<QWidget*>("butEnde")->isVisible());
}

TEST_F(DebuggerDialogTest, APostingTooLargeForTheMemoShowsTheMarker) {
  DebuggerView view = View("Fehler", "", 3);
  // One byte past the limit. This dialog is not shown, so the marker must already be in place
  // after the constructor.
  view.article_text.assign(TDlgError::kMemoLimit + 1, 'x');
  TDlgError dialog(view, remembered_tab_);
  EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("mText")->toPlainText(), Q("<< Textdatei zu groß für Memo >>"));
  view.article_text = "Subject: \xe4\r\n\r\nb\r\n";
  TDlgError small(view, remembered_tab_);
  EXPECT_EQ(small.findChild<QPlainTextEdit*>("mText")->toPlainText(), Q("Subject: \xe4\n\nb\n"));
}

TEST_F(DebuggerDialogTest, TheCloseBoxLeavesTheOutcomeRunningAndTheTabIsRemembered) {
  DebuggerView view = View("Fehler", "", 3);
  {
    TDlgError dialog(view, remembered_tab_);
    dialog.show();
    dialog.findChild<QTabWidget*>("nb")->setCurrentIndex(1);
    dialog.close();
    // The close box chooses neither an end nor a retry: the outcome stays at its running value and
    // the script can go on.
    EXPECT_EQ(dialog.Outcome(), RunState::Running);
  }
  EXPECT_EQ(remembered_tab_, 1);
}

// The script file through the dialog's editor: loaded, changed by one
// character, saved.
class ScriptDocumentTest : public ::testing::Test {
 protected:
  // An error in line 1 of s.def.
  DebuggerView View() const {
    DebuggerView view;
    view.message = "Fehler";
    view.line_number = 1;
    view.script_file = dir_.File("s.def");
    return view;
  }
  // Appends "!" to the first line in the dialog and saves; returns the file.
  std::string EditAndSave(const std::string& bytes) {
    dir_.Write("s.def", bytes);
    const DebuggerView view = View();
    TDlgError dialog(view, tab_);
    dialog.show();
    auto* script = dialog.findChild<QPlainTextEdit*>("mSkript");
    QTextCursor cursor(script->document()->firstBlock());
    cursor.movePosition(QTextCursor::EndOfBlock);
    script->setTextCursor(cursor);
    QTest::keyClicks(script, "!");
    ClickButton(dialog, "butSave");
    return ReadWholeFile(dir_.File("s.def"));
  }
  testing::TempDir dir_;
  int tab_ = 0;
};

TEST_F(ScriptDocumentTest, SavingKeepsEncodingLineBreaksAndEveryOtherByte) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) {
    if (b != '\r' && b != '\n') all_bytes.push_back(static_cast<char>(b));
  }
  struct Case {
    const char* name;
    std::string before, after;
  };
  // The encoding is told from the bytes: \xe4\xf6\xfc is not valid UTF-8 and is kept as
  // Windows-1252, while \xc5\x82 is valid and stays UTF-8. The no-break space has its own row
  // because QTextDocument's plain text turns it into an ordinary space, so saving that text would
  // change a byte. A missing last line break must not be added, nor empty lines at the end
  // dropped.
  const Case cases[] = {
      {"Windows-1252, CR LF", "; \xe4\xf6\xfc\r\nx\r\n", "; \xe4\xf6\xfc!\r\nx\r\n"},
      {"every byte value", "a\r\n" + all_bytes + "\r\n", "a!\r\n" + all_bytes + "\r\n"},
      {"UTF-8 with a character outside Windows-1252", "; \xc5\x82\xc3\xa4\nx\n", "; \xc5\x82\xc3\xa4!\nx\n"},
      {"UTF-8 byte order mark", "\xef\xbb\xbf; \xc3\xa4\n", "\xef\xbb\xbf; \xc3\xa4!\n"},
      {"no line break at the end", "a\r\nb", "a!\r\nb"},
      {"LF only", "a\nb\n", "a!\nb\n"},
      {"no-break space", "a\xa0\r\n", "a\xa0!\r\n"},
      {"empty lines at the end", "a\r\n\r\n\r\n", "a!\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EditAndSave(c.before), c.after);
  }
}

TEST_F(ScriptDocumentTest, AnAsciiFileGainsUmlautsAsUtf8) {
  dir_.Write("s.def", "a\n");
  std::optional<ScriptDocument> doc = LoadScriptDocument(dir_.File("s.def"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->encoding, ScriptEncoding::kAscii);
  // Plain ASCII leaves the encoding open, so the first umlaut decides it: ä goes out as the two
  // bytes \xc3\xa4. The text passed has no line break, and none is added.
  SaveScriptDocument(dir_.File("s.def"), Q("a \xe4"), *doc);
  EXPECT_EQ(ReadWholeFile(dir_.File("s.def")), "a \xc3\xa4");
  EXPECT_EQ(LoadScriptDocument(dir_.File("missing.def")), std::nullopt);
}

TEST_F(ScriptDocumentTest, ACharacterWindows1252LacksIsRefusedAndNothingIsWritten) {
  dir_.Write("s.def", "; \xe4\r\n");
  std::optional<ScriptDocument> doc = LoadScriptDocument(dir_.File("s.def"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->encoding, ScriptEncoding::kCp1252);
  try {
    SaveScriptDocument(dir_.File("s.def"), QString::fromUtf8("; \xc3\xa4\nx \xc5\x82"), *doc);
    ADD_FAILURE() << "saved";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Zeile 2, Spalte 3: das Zeichen U+0142 gibt es in Windows-1252 nicht; die Datei ist in "
              "Windows-1252 geschrieben und wurde nicht gespeichert");
  }
  // The whole text has to be converted before the file is opened for writing, or the old content
  // would be lost here.
  EXPECT_EQ(ReadWholeFile(dir_.File("s.def")), "; \xe4\r\n");
}

TEST_F(ScriptDocumentTest, TheDialogSaysWhyItDidNotSaveAndKeepsTheEdit) {
  dir_.Write("s.def", "; \xe4\r\n");
  const DebuggerView view = View();
  TDlgError dialog(view, tab_);
  dialog.show();
  auto* script = dialog.findChild<QPlainTextEdit*>("mSkript");
  script->moveCursor(QTextCursor::End);
  script->insertPlainText(QString::fromUtf8("\xc5\x82"));
  DialogDriver driver;
  QString shown;
  // The step is queued before the click because the box is modal: the click on Save does not
  // return until the step has closed it.
  driver.Then("MessageBox", [&shown](QWidget& box) {
    shown = box.findChild<QLabel*>("qt_msgbox_label")->text();
    ClickButton(box, "OK");
  });
  ClickButton(dialog, "butSave");
  EXPECT_TRUE(shown.contains("U+0142")) << shown.toStdString();
  // Save stays on so the user can try again, and Retry stays off because the file still holds the
  // old line.
  EXPECT_TRUE(dialog.findChild<QWidget*>("butSave")->isEnabled());
  EXPECT_FALSE(dialog.findChild<QWidget*>("butRetry")->isEnabled());
  EXPECT_EQ(ReadWholeFile(dir_.File("s.def")), "; \xe4\r\n");
}

TEST(QtUiTest, TheInputDialogGivesTheTypedTextInWindows1252OrThePreset) {
  testing::FakeTickClock clock;
  QtUi ui(clock);
  DialogDriver driver;
  driver.Then("InputDialog", [](QWidget& d) {
    EXPECT_EQ(d.windowTitle(), Q("Eingabe f\xfcr"));
    auto* edit = d.findChild<QLineEdit*>();
    EXPECT_EQ(edit->text(), "vorher");
    // \x65 is the letter e: written plainly after \x9f it would be read as another hex digit.
    edit->setText(QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\x65 \xc5\x82"));
    ClickButton(d, "OK");
  });
  driver.Click("InputDialog", "Abbrechen");
  // ł has no place in Windows-1252 and comes back as "?", whereas saving a script refuses it. The
  // expected literal is split for the same reason as \x65 above.
  EXPECT_EQ(ui.Input("Eingabe f\xfcr", "Text:", "vorher"), "Gr\xfc\xdf" "e ?");
  EXPECT_EQ(ui.Input("Eingabe", "Text:", "vorher"), "vorher");
  EXPECT_EQ(driver.Problems(), std::vector<std::string>{});
}

TEST(QtUiTest, AnUnhandledErrorIsAStopBoxUnderTheApplicationTitle) {
  testing::FakeTickClock clock;
  QtUi ui(clock);
  ui.SetTitle("de.test wird getestet");
  DialogDriver driver;
  driver.Then("MessageBox", [](QWidget& d) {
    auto& box = static_cast<QMessageBox&>(d);
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    EXPECT_EQ(box.windowTitle(), "de.test wird getestet");
    EXPECT_EQ(box.text(), Q("Datei \"x\" kann nicht geöffnet werden (EFileError)"));
    ClickButton(d, "OK");
  });
  ui.ShowUnhandledError("Datei \"x\" kann nicht geöffnet werden (EFileError)");
  EXPECT_TRUE(driver.Finished());
  EXPECT_EQ(driver.Problems(), std::vector<std::string>{});
}

// A short text under a long caption: the box is wide enough for the
// caption, which the window manager would otherwise cut.
TEST(QtUiTest, AnInfoBoxIsWideEnoughForItsCaption) {
  testing::FakeTickClock clock;
  QtUi ui(clock);
  const std::string caption = "Meine sehr lange \xdc" "berschrift mit Umlauten \xc4\xd6\xdc";
  DialogDriver driver;
  driver.Then("MessageBox", [&](QWidget& d) {
    EXPECT_EQ(d.windowTitle(), Q(caption.c_str()));
    // Measured in the dialog's own font, with 100 pixels beyond the caption; the text "ok" alone
    // would ask for far less.
    EXPECT_GT(d.width(), d.fontMetrics().horizontalAdvance(d.windowTitle()) + 100);
    ClickButton(d, "OK");
  });
  ui.ShowInfo("ok", caption);
  EXPECT_TRUE(driver.Finished());
  EXPECT_EQ(driver.Problems(), std::vector<std::string>{});
}

// The viewer shows the header's encoded words decoded, the body as it is;
// the raw header is one click away.
TEST(QtUiTest, TheViewerShowsTheHeaderDecodedAndRawOnAClick) {
  // The two encoded words are neighbours on a folded line, in different character sets. White
  // space between encoded words is dropped in decoding and "_" stands for a space, so the result
  // is "Grüßeaus Köln". The word in the body has to stay as it is.
  const std::string posting = "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n =?ISO-8859-1?Q?aus_K=F6ln?=\r\nFrom: a@b\r\n\r\n"
                              "=?UTF-8?Q?im_Text?= bleibt\r\n";
  TDlgShowArtikel viewer("Zeigen", posting, {});
  viewer.show();
  auto* text = viewer.findChild<QPlainTextEdit*>("l");
  EXPECT_EQ(text->toPlainText(), Q("Subject: Grüßeaus Köln\nFrom: a@b\n\n=?UTF-8?Q?im_Text?= bleibt\n"));
  ClickButton(viewer, "butRaw");
  EXPECT_EQ(text->toPlainText(), LinesFromCp1252(posting));
  ClickButton(viewer, "butRaw");
  EXPECT_TRUE(text->toPlainText().startsWith(Q("Subject: Grüße")));
  // Nothing to decode: nothing to switch.
  TDlgShowArtikel plain("Zeigen", "Subject: s\r\n\r\nb\r\n", {});
  EXPECT_FALSE(plain.findChild<QWidget*>("butRaw")->isEnabled());
}

// With --diff the viewer opens on the change, removed and added lines
// marked; switched, it shows the whole posting with its changed lines marked.
TEST(QtUiTest, TheViewerShowsAChangeAndMarksItsLines) {
  ArticleChange change;
  change.diff = "--- p (as read)\n+++ p (as the script left it)\n@@ -1,3 +1,3 @@\n From: a\n-Subject: AW: x\n"
                "+Subject: Re: x\n \n";
  change.whole = "From: a\nSubject: Re: x\n\nText\n";
  // Counted from 0, so 1 is the subject line in whole.
  change.changed_lines = {1};
  TDlgShowArtikel viewer("Zeigen", change, {});
  viewer.show();
  auto* text = viewer.findChild<QPlainTextEdit*>("l");
  auto* diff = viewer.findChild<QPushButton*>("butDiff");
  ASSERT_NE(diff, nullptr);
  EXPECT_TRUE(diff->isChecked());
  EXPECT_FALSE(viewer.findChild<QWidget*>("butRaw")->isEnabled());
  EXPECT_EQ(text->toPlainText(), LinesFromCp1252(change.diff));
  const auto marked = [&] {
    std::vector<std::pair<int, QColor>> lines;
    for (const auto& selection : text->extraSelections()) {
      lines.emplace_back(selection.cursor.blockNumber(), selection.format.background().color());
    }
    return lines;
  };
  const QColor added(200, 240, 200), removed(250, 210, 210), hunk(220, 220, 235);
  // The diff's lines count from 0. The file headers at 0 and 1 start with "-" and "+" like changed
  // lines but carry no mark, nor does the unchanged From line at 3.
  EXPECT_EQ(marked(), (std::vector<std::pair<int, QColor>>{{2, hunk}, {4, removed}, {5, added}}));
  ClickButton(viewer, "butDiff");
  EXPECT_EQ(text->toPlainText(), LinesFromCp1252(change.whole));
  EXPECT_EQ(marked(), (std::vector<std::pair<int, QColor>>{{1, added}}));
  ClickButton(viewer, "butDiff");
  EXPECT_EQ(text->toPlainText(), LinesFromCp1252(change.diff));
}

TEST(QtUiTest, TheStatusWindowCarriesTheTitleUntilTheTaskbarEntryIsHidden) {
  testing::FakeTickClock clock;
  QtUi ui(clock);
  EXPECT_EQ(ui.Status(), nullptr);
  ui.SetTitle("de.t\xe4st wird getestet");
  ui.SetProgress(40);
  ASSERT_NE(ui.Status(), nullptr);
  EXPECT_EQ(ui.Status()->Title(), Q("de.t\xe4st wird getestet"));
  EXPECT_EQ(ui.Status()->Progress(), 40);
  EXPECT_TRUE(ui.Status()->isVisible());
  // From here on a title must not bring the window back, although the first SetTitle above was
  // enough to create it.
  ui.HideTaskbarEntry();
  ui.SetTitle("Fertig!");
  EXPECT_EQ(ui.Status(), nullptr);
}

}  // namespace
}  // namespace tavrin
