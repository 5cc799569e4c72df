/*
 * Shows a stopped script run, either at a failed line or between two steps, and turns the pressed
 * button into a RunState in outcome_. An empty message in the view selects the stepping form. The
 * constructor builds the widgets and fills them with filling_ set, so that loading text does not
 * count as editing. The first show event then picks the tab and places the cursor, and the
 * destructor records tab and layout. Save and ReLoad move the script between the editor and its
 * file, with document_ carrying what was loaded, including its encoding.
 */
#include "forms/derror.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "forms/message_box.h"
#include "forms/qt_text.h"
#include "forms/script_highlighter.h"
#include "platform/error.h"

namespace tavrin {
namespace {

QString T(const char* cp1252) { return FromCp1252(cp1252); }

// A tab caption shows "&" as a mnemonic unless it is doubled.
QString Literal(QString text) { return text.replace(QChar(u'&'), QStringLiteral("&&")); }

// In a QDialog a push button is auto-default unless told otherwise, and Enter would then press one
// of them. Switching that off keeps a stray Enter from ending or continuing the run.
QPushButton* NewButton(const char* name, const char* caption, QWidget* parent) {
  auto* button = new QPushButton(T(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// Reads block by block because toPlainText() turns no-break spaces into ordinary ones, which would
// alter the script on saving. The line feed goes before each block but the first, so nothing is
// added at the end: "a\nb\n" has the blocks "a", "b" and "" and comes back unchanged.
QString EditorText(const QPlainTextEdit& editor) {
  QString text;
  for (QTextBlock block = editor.document()->firstBlock(); block.isValid(); block = block.next()) {
    if (block != editor.document()->firstBlock()) text.append(QChar(u'\n'));
    text.append(block.text());
  }
  return text;
}

TDlgError::TDlgError(const DebuggerView& view, int& remembered_tab, QWidget* parent)
    : QDialog(parent), view_(view), remembered_tab_(remembered_tab) {
  setObjectName(QStringLiteral("TDlgError"));
  const bool debug_mode = view.message.empty();
  // Has to come first: the tabs, the label and the memos used below are created in it.
  BuildForm(debug_mode);
  // The script that ran, by its file name (the tab shows the whole path).
  const std::string& file = view.script_file;
  // "conf/news.def" has its last slash at 4 and gives "news.def"; a path without a slash is taken
  // whole. An empty path gives an empty name, which the caption replaces with a fixed one.
  const std::string name = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
  // Stepping through many postings, the caption says which one is in hand.
  setWindowTitle(debug_mode ? T("Debuggen...") + (view.posting.empty() ? QString() : T(" ") + FromCp1252(view.posting))
                            : T("Fehler beim Durchlaufen der \"") + FromCp1252(name.empty() ? "tavrin.def" : name) +
                                  T("\"!"));

  nb->setTabText(0, Literal(FromCp1252(view.script_file)));
  labFehler->setText(FromCp1252(view.posting.empty() ? view.message : view.posting + ":\n" + view.message));

  filling_ = true;
  QStringList whole;
  if (view.whole_script) {
    whole.reserve(static_cast<qsizetype>(view.whole_script->size()));
    for (const std::string& line : *view.whole_script) whole.append(FromCp1252(line));
  }
  mGesamt->setPlainText(whole.join(QChar(u'\n')));
  // The script as the run reads it: the words of the language.
  new ScriptHighlighter(mSkript->document(), view.vocabulary);
  new ScriptHighlighter(mGesamt->document(), view.vocabulary);
  try {
    FillScriptMemo();
  } catch (const TavrinError&) {
    // A script file that cannot be read (a folder, no permission) shows as
    // empty; the message above says what went wrong with the script.
  }
  QStringList dump;
  for (const std::string& line : view.state_dump) dump.append(FromCp1252(line));
  mVars->setPlainText(dump.join(QChar(u'\n')));
  // The size is compared in bytes before any conversion, so an oversized text is never converted
  // or laid out. A text of exactly kMemoLimit bytes is still shown.
  mText->setPlainText(view.article_text.size() > kMemoLimit ? T("<< Textdatei zu groß für Memo >>")
                                                            : LinesFromCp1252(view.article_text));
  filling_ = false;
}

// The child widgets are still alive here, since QWidget's own destructor deletes them after this
// body. The tab is recorded in any case, the layout just for a dialog that was shown.
TDlgError::~TDlgError() {
  remembered_tab_ = nb->currentIndex();
  if (activated_) SaveLayout();
}

// The memo starts without a parent; the layout or splitter that takes it in becomes responsible
// for it. Without wrapping, one script line is one line on screen, which the scroll position in
// PlaceCursor counts on. The permanent horizontal scroll bar is likewise part of the height
// BuildForm works out for twenty lines.
QPlainTextEdit* TDlgError::NewMemo(const char* name, bool fixed_font) {
  auto* memo = new QPlainTextEdit;
  memo->setObjectName(QString::fromLatin1(name));
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  if (fixed_font) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    memo->setFont(font);
  }
  return memo;
}

// Creates either the stepping buttons or the retry and skip buttons, so code that touches butRetry
// or butSkip later has to test for null. Widgets made without a parent get one when their layout
// is attached to the dialog.
void TDlgError::BuildForm(bool debug_mode) {
  UebFehler = new QLabel(T("Fehlermeldung:"));
  UebFehler->setObjectName(QStringLiteral("UebFehler"));
  UebFehler->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  frFehler = new QFrame;
  frFehler->setObjectName(QStringLiteral("frFehler"));
  frFehler->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  frFehler->setMinimumHeight(56);
  labFehler = new QLabel;
  labFehler->setObjectName(QStringLiteral("labFehler"));
  // With QLabel's automatic detection, a message that quotes markup would be rendered as rich text
  // and lose characters.
  labFehler->setTextFormat(Qt::PlainText);
  labFehler->setWordWrap(true);
  labFehler->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  labFehler->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = labFehler->font();
  bold.setBold(true);
  labFehler->setFont(bold);
  labFehler->setToolTip(T("Die Erläuterung der korrekten Syntax finden\r\nSie mit \"man tavrin.def\""));
  auto* frame_layout = new QVBoxLayout(frFehler);
  frame_layout->setContentsMargins(6, 4, 6, 4);
  frame_layout->addWidget(labFehler);

  auto* top = new QHBoxLayout;
  top->addWidget(UebFehler);
  top->addWidget(frFehler, 1);

  // The tab with the script file: the editor and its two buttons above a
  // splitter, the state dump below it.
  mSkript = NewMemo("mSkript", true);
  butSave = NewButton("butSave", "&Speichern", this);
  butReLoad = NewButton("butReLoad", "&Neu laden", this);
  auto* Panel2 = new QWidget;
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedHeight(30);
  auto* panel_layout = new QHBoxLayout(Panel2);
  panel_layout->setContentsMargins(0, 2, 0, 2);
  panel_layout->addWidget(butSave);
  panel_layout->addWidget(butReLoad);
  panel_layout->addStretch(1);
  auto* editor_part = new QWidget;
  auto* editor_layout = new QVBoxLayout(editor_part);
  editor_layout->setContentsMargins(0, 0, 0, 0);
  editor_layout->setSpacing(0);
  editor_layout->addWidget(mSkript, 1);
  editor_layout->addWidget(Panel2);
  mVars = NewMemo("mVars", false);
  mVars->setReadOnly(true);
  auto* RxSplitter1 = new QSplitter(Qt::Vertical);
  RxSplitter1->setObjectName(QStringLiteral("RxSplitter1"));
  RxSplitter1->setHandleWidth(5);
  RxSplitter1->setChildrenCollapsible(false);
  RxSplitter1->addWidget(editor_part);
  RxSplitter1->addWidget(mVars);
  // Extra height goes to the editor when the dialog grows; the state dump keeps its own.
  RxSplitter1->setStretchFactor(0, 1);
  RxSplitter1->setStretchFactor(1, 0);
  // Twenty script lines above the state dump.
  const int twenty_lines = 20 * mSkript->fontMetrics().lineSpacing() + 2 * mSkript->frameWidth() +
                           2 * static_cast<int>(mSkript->document()->documentMargin()) +
                           mSkript->horizontalScrollBar()->sizeHint().height();
  // The button row shares the upper pane with the editor, so its 30 pixels are added. If twenty
  // lines with margins and scroll bar take 364, the pane gets 394.
  twenty_lines_height_ = twenty_lines + Panel2->height();
  RxSplitter1->setSizes({twenty_lines_height_, 129});
  auto* tsHeader = new QWidget;
  tsHeader->setObjectName(QStringLiteral("tsHeader"));
  auto* header_layout = new QVBoxLayout(tsHeader);
  header_layout->setContentsMargins(2, 2, 2, 2);
  header_layout->addWidget(RxSplitter1);

  mText = NewMemo("mText", false);
  mText->setReadOnly(true);
  auto* tsText = new QWidget;
  tsText->setObjectName(QStringLiteral("tsText"));
  auto* text_layout = new QVBoxLayout(tsText);
  text_layout->setContentsMargins(2, 2, 2, 2);
  text_layout->addWidget(mText);

  mGesamt = NewMemo("mGesamt", true);
  QPalette grey = mGesamt->palette();
  grey.setColor(QPalette::Base, grey.color(QPalette::Window));
  mGesamt->setPalette(grey);
  auto* TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  auto* whole_layout = new QVBoxLayout(TabSheet1);
  whole_layout->setContentsMargins(2, 2, 2, 2);
  whole_layout->addWidget(mGesamt);

  nb = new QTabWidget;
  nb->setObjectName(QStringLiteral("nb"));
  // The order of the tabs matters: the script must be index 0 for setTabText and the focus rule in
  // FirstActivation, and the remembered tab is an index into this order.
  nb->addTab(tsHeader, QString());
  nb->addTab(tsText, T("Aktuelles Posting/Aktuelle Mail"));
  nb->addTab(TabSheet1, T("Gesamtskript"));

  // One row of buttons; each mode keeps only its own.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  if (debug_mode) {
    butWeiter = NewButton("butWeiter", "Weiter", this);
    butNaechsteZeile = NewButton("butNaechsteZeile", "Nächste Zeile ausf.", this);
    buttons->addWidget(butWeiter);
    buttons->addWidget(butNaechsteZeile);
    connect(butWeiter, &QPushButton::clicked, this, [this] { Finish(RunState::Continue); });
    connect(butNaechsteZeile, &QPushButton::clicked, this, [this] { Finish(RunState::Step); });
  } else {
    butRetry = NewButton("butRetry", "&Zeile noch einmal versuchen", this);
    // Stays disabled until Save has written the file.
    butRetry->setEnabled(false);
    butSkip = NewButton("butSkip", "Zeile überspringen", this);
    butSkip->setToolTip(T("Eine fehlgeschlagene Bedingung von If, ElseIf und While gilt als falsch,\r\n"
                          "die von Until als wahr: was sie schützt, läuft nicht."));
    buttons->addWidget(butRetry);
    buttons->addWidget(butSkip);
    connect(butRetry, &QPushButton::clicked, this, [this] { Finish(RunState::Retry); });
    connect(butSkip, &QPushButton::clicked, this, [this] { Finish(RunState::Continue); });
  }
  butEnde = NewButton("butEnde", "&Ende!", this);
  buttons->addWidget(butEnde);
  connect(butEnde, &QPushButton::clicked, this, [this] { Finish(RunState::Ended); });

  connect(butSave, &QPushButton::clicked, this, [this] { Save(); });
  connect(butReLoad, &QPushButton::clicked, this, [this] { ReLoad(); });
  // The documents' modified flag, not textChanged: the highlighter's
  // colouring counts as a change of the text, but modifies nothing.
  const auto edited = [this](bool modified) {
    // The signal comes when the flag changes, not at each keystroke, so ForgetEdits must clear the
    // flag before a later edit can enable the buttons again. Undoing back to the unmodified text
    // leaves them enabled.
    if (modified && !filling_) SetEditButtons(true);
  };
  connect(mSkript->document(), &QTextDocument::modificationChanged, this, edited);
  connect(mGesamt->document(), &QTextDocument::modificationChanged, this, edited);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 8, 8);
  layout->addLayout(top);
  layout->addWidget(nb, 1);
  layout->addLayout(buttons);
  splitter_ = RxSplitter1;
  // Large enough for twenty script lines and a long message, at most two
  // thirds of the screen's width and nine tenths of its height (on a
  // laptop's 800 lines, two thirds would leave twelve script lines); then
  // as the user left it last time.
  QSize size = layout->sizeHint().expandedTo(QSize(100 * fontMetrics().averageCharWidth(), 0));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) size.setWidth(std::max(size.width(), screen->availableGeometry().width() * 2 / 3));
  // The splitter asks for less than twenty lines and the dump: what it
  // lacks is added.
  const int splitter_wanted = twenty_lines_height_ + RxSplitter1->handleWidth() + 129;
  // With a pane of 394, a handle of 5 and a dump of 129, the splitter wants 528; if its hint is
  // 400, the dialog grows by 128.
  size.rheight() += std::max(0, splitter_wanted - RxSplitter1->sizeHint().height());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    // The minimum is applied last and so wins over the screen limit. An available area of 1280 x
    // 800 caps the size at 853 x 720; one of 800 x 450 would give 533 x 405, which is raised to
    // 592 x 433.
    size = size.boundedTo(QSize(room.width() * 2 / 3, room.height() * 9 / 10)).expandedTo(QSize(592, 433));
  }
  resize(size);
  // Comes after resize(), so that a stored geometry replaces the computed size, and after
  // splitter_ is set, which it uses.
  RestoreLayout();
}

namespace {

// Where the dialog keeps its size, position and splitter between runs:
// dialogs.ini in the user's config folder for Tavrin.
QSettings DialogSettings() {
  // QSettings can be neither copied nor moved. Returning the temporary directly works through
  // guaranteed elision; a named local would not compile.
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tavrin"), QStringLiteral("dialogs"));
}

}  // namespace

// A missing key yields an empty array, so a first run keeps the sizes from BuildForm.
void TDlgError::RestoreLayout() {
  QSettings settings = DialogSettings();
  settings.beginGroup(QStringLiteral("Debugger"));
  if (const QByteArray geometry = settings.value(QStringLiteral("Geometry")).toByteArray(); !geometry.isEmpty()) {
    restoreGeometry(geometry);
  }
  if (const QByteArray state = settings.value(QStringLiteral("Splitter")).toByteArray(); !state.isEmpty()) {
    splitter_->restoreState(state);
  }
}

// Group and keys must match those in RestoreLayout. The values reach the file at the latest when
// settings is destroyed.
void TDlgError::SaveLayout() {
  QSettings settings = DialogSettings();
  settings.beginGroup(QStringLiteral("Debugger"));
  settings.setValue(QStringLiteral("Geometry"), saveGeometry());
  settings.setValue(QStringLiteral("Splitter"), splitter_->saveState());
}

// Loads before it changes anything, so a throw leaves the editor's text and document_ as they
// were. An empty path or an absent document gives an empty editor. The previous filling_ is put
// back rather than false, because the constructor calls this in the middle of its own filling.
void TDlgError::FillScriptMemo() {
  const bool was_filling = filling_;
  filling_ = true;
  std::optional<ScriptDocument> document =
      view_.script_file.empty() ? std::nullopt : LoadScriptDocument(view_.script_file);
  document_ = document ? std::move(*document) : ScriptDocument{};
  mSkript->setPlainText(document_.text);
  filling_ = was_filling;
}

void TDlgError::PlaceCursor() {
  if (view_.line_number < 1) return;
  QTextDocument& doc = *mSkript->document();
  // Script lines count from 1, blocks from 0. A number past the end falls on the last line: 12 in
  // a script of 10 lines gives index 9.
  const int index = std::min(view_.line_number, doc.blockCount()) - 1;
  const QTextBlock line = doc.findBlockByNumber(index);
  int column = 0;
  if (view_.message.empty()) {
    // A block's length includes its separator, so one less is the end of the visible text.
    column = line.length() - 1;
  } else if (!view_.rest.empty()) {
    // The cursor goes where the unread rest of the line begins: "If a = bad" with the rest "bad"
    // gives column 7. If the rest does not occur in the line, indexOf returns -1 and the cursor
    // goes to the start.
    column = std::max<int>(0, static_cast<int>(line.text().indexOf(FromCp1252(view_.rest))));
  }
  QTextCursor cursor(line);
  cursor.setPosition(line.position() + column);
  mSkript->setTextCursor(cursor);
  // The line of the error (or of the step) marked across the whole width.
  QTextEdit::ExtraSelection mark;
  mark.cursor = cursor;
  mark.cursor.clearSelection();
  mark.format.setBackground(view_.message.empty() ? QColor(0xdd, 0xee, 0xff) : QColor(0xff, 0xdd, 0xdd));
  mark.format.setProperty(QTextFormat::FullWidthSelection, true);
  mSkript->setExtraSelections({mark});
  // The error column in sight (a long line scrolls sideways to it), the
  // current line as the fifth visible one.
  mSkript->ensureCursorVisible();
  mSkript->verticalScrollBar()->setValue(std::max(0, view_.line_number - 5));
}

void TDlgError::FirstActivation() {
  // A remembered index outside the present tabs falls back to the script.
  nb->setCurrentIndex(remembered_tab_ >= 0 && remembered_tab_ < nb->count() ? remembered_tab_ : 0);
  if (nb->currentIndex() == 0) mSkript->setFocus();
  outcome_ = RunState::Running;
  SetEditButtons(false);
  if (view_.message.empty()) {
    // The layout hands the room of the message panel to the tabs.
    frFehler->hide();
    UebFehler->hide();
  }
  if (view_.line_number == 0) {
    setWindowTitle(T("Fehlermeldung"));
    nb->hide();
    if (butRetry != nullptr) butRetry->hide();
    if (butSkip != nullptr) butSkip->hide();
  }
  PlaceCursor();
}

// Show events can come again, for instance after minimizing, and must not reset cursor, tab or
// buttons. The work waits for the first one because the scroll range depends on the size of the
// editor.
void TDlgError::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (activated_) return;
  activated_ = true;
  FirstActivation();
}

void TDlgError::ShowFileError(const char* caption, const TavrinError& error) {
  RunMessageBox(QMessageBox::Critical, caption, error.what(), {{"OK", QMessageBox::AcceptRole}}, 0, 0, this);
}

void TDlgError::SetEditButtons(bool enabled) {
  butSave->setEnabled(enabled);
  butReLoad->setEnabled(enabled);
}

// A failed write returns early, leaving the edits, the enabled buttons and the state of butRetry
// untouched.
void TDlgError::Save() {
  try {
    SaveScriptDocument(view_.script_file, EditorText(*mSkript), document_);
  } catch (const TavrinError& e) {
    ShowFileError("Speichern", e);
    return;
  }
  // Saving a file that had only ASCII so far fixes its encoding as UTF-8.
  if (document_.encoding == ScriptEncoding::kAscii) document_.encoding = ScriptEncoding::kUtf8;
  SetEditButtons(false);
  ForgetEdits();
  if (butRetry != nullptr) butRetry->setEnabled(true);
}

// Replaces the editor's text without asking, so unsaved edits there are lost once loading
// succeeds.
void TDlgError::ReLoad() {
  try {
    FillScriptMemo();
  } catch (const TavrinError& e) {
    ShowFileError("Neu laden", e);
    return;
  }
  SetEditButtons(false);
  ForgetEdits();
}

void TDlgError::ForgetEdits() {
  const bool was_filling = filling_;
  filling_ = true;
  mSkript->document()->setModified(false);
  mGesamt->document()->setModified(false);
  filling_ = was_filling;
}

// Sets the outcome before accept(), which ends the dialog.
void TDlgError::Finish(RunState outcome) {
  outcome_ = outcome;
  accept();
}

}  // namespace tavrin
