/*
 * Lays out a text viewer with a row of buttons and ends it with a result code that the caller gets
 * from exec(). Both constructors run Build first, because it creates the editor and the bar they
 * go on to use. One keeps a raw and a decoded form of the text, the other a diff and the whole
 * posting; a toggle button swaps which of the two the editor holds, without converting anything
 * again.
 */
#include "forms/dshow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "article/mime_codec.h"
#include "forms/qt_text.h"

namespace tavrin {

TDlgShowArtikel::TDlgShowArtikel(const std::string& caption, const std::string& text,
                                 std::function<void()> open_debugger, QWidget* parent)
    : QDialog(parent), open_debugger_(std::move(open_debugger)) {
  Build(caption);
  raw_ = LinesFromCp1252(text);
  decoded_ = LinesFromCp1252(WithDecodedHeader(text));
  l->setPlainText(decoded_);
  butRaw->setEnabled(raw_ != decoded_);
  connect(butRaw, &QPushButton::toggled, this, [this](bool raw) { l->setPlainText(raw ? raw_ : decoded_); });
}

TDlgShowArtikel::TDlgShowArtikel(const std::string& caption, const ArticleChange& change,
                                 std::function<void()> open_debugger, QWidget* parent)
    : QDialog(parent), open_debugger_(std::move(open_debugger)) {
  Build(caption);
  diff_ = LinesFromCp1252(change.diff);
  whole_ = LinesFromCp1252(change.whole);
  changed_lines_ = change.changed_lines;
  // Decoding would join folded header lines and move the marks.
  butRaw->setEnabled(false);
  butDiff = new QPushButton(FromCp1252("Ä&nderungen"));
  butDiff->setObjectName(QStringLiteral("butDiff"));
  butDiff->setCheckable(true);
  butDiff->setChecked(true);
  butDiff->setAutoDefault(false);
  butDiff->setToolTip(FromCp1252("Was das Skript am Posting geändert hat; ausgeschaltet das ganze Posting, "
                                 "die geänderten Zeilen markiert"));
  bar_->insertWidget(bar_->indexOf(butRaw), butDiff);
  // The toggle is connected only after setChecked(true), so that call has shown nothing yet: the
  // first view is filled here.
  ShowChangeView(true);
  connect(butDiff, &QPushButton::toggled, this, [this](bool diff) { ShowChangeView(diff); });
}

// The text is replaced before the marks are made, since each mark holds a cursor into the document
// as it then stands. setExtraSelections swaps the whole set, so no mark of the other view is left
// over.
void TDlgShowArtikel::ShowChangeView(bool diff) {
  l->setPlainText(diff ? diff_ : whole_);
  const auto mark = [this](int block_number, const QColor& color) {
    QTextEdit::ExtraSelection selection;
    selection.format.setBackground(color);
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = QTextCursor(l->document()->findBlockByNumber(block_number));
    return selection;
  };
  QList<QTextEdit::ExtraSelection> marks;
  const QColor added(200, 240, 200), removed(250, 210, 210), hunk(220, 220, 235);
  if (diff) {
    // Past the two heading lines: a hunk's head, removed and added lines.
    for (QTextBlock block = l->document()->begin(); block.isValid(); block = block.next()) {
      const QString line = block.text();
      // The headings of a unified diff start with --- and +++ and would pass for removed and added
      // lines. Blocks count from 0, so 0 and 1 are skipped; "@@ -1 +1 @@" in block 2 gets the hunk
      // colour, a context line none.
      if (block.blockNumber() < 2) continue;
      if (line.startsWith(u'+')) marks.append(mark(block.blockNumber(), added));
      if (line.startsWith(u'-')) marks.append(mark(block.blockNumber(), removed));
      if (line.startsWith(QStringLiteral("@@"))) marks.append(mark(block.blockNumber(), hunk));
    }
  } else {
    // These numbers are zero-based, as findBlockByNumber counts: 0 marks the first line of the
    // posting.
    for (const std::size_t line : changed_lines_) marks.append(mark(static_cast<int>(line), added));
  }
  l->setExtraSelections(marks);
}

void TDlgShowArtikel::Build(const std::string& caption) {
  setObjectName(QStringLiteral("TDlgShowArtikel"));
  setWindowTitle(FromCp1252(caption.empty() ? "Artikel anzeigen" : caption));

  auto* Panel1 = new QWidget;
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(32);
  Button1 = new QPushButton(FromCp1252("&Weiter"));
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(FromCp1252("&Ende"));
  Button2->setObjectName(QStringLiteral("Button2"));
  // A push button in a QDialog is autoDefault unless told otherwise and would take over Enter once
  // it has the focus; turned off, Enter stays with Button1.
  Button2->setAutoDefault(false);
  Button3 = new QPushButton(FromCp1252("&Debugger"));
  Button3->setObjectName(QStringLiteral("Button3"));
  Button3->setAutoDefault(false);
  auto* bar = new QHBoxLayout(Panel1);
  bar_ = bar;
  bar->setContentsMargins(4, 2, 4, 2);
  bar->addWidget(Button1);
  bar->addWidget(Button2);
  bar->addWidget(Button3);
  bar->addStretch(1);
  butRaw = new QPushButton(FromCp1252("&Roh"));
  butRaw->setObjectName(QStringLiteral("butRaw"));
  butRaw->setCheckable(true);
  butRaw->setAutoDefault(false);
  butRaw->setToolTip(FromCp1252("Den Kopf zeigen, wie das Posting ihn hält: kodierte Wörter (RFC 2047) nicht dekodiert"));
  bar->addWidget(butRaw);

  l = new QPlainTextEdit;
  l->setObjectName(QStringLiteral("l"));
  l->setLineWrapMode(QPlainTextEdit::NoWrap);
  l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  l->setFont(font);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(l, 1);
  resize(564, 505);
  setWindowState(windowState() | Qt::WindowMaximized);

  connect(Button1, &QPushButton::clicked, this, [this] { done(kWeiter); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(kEnde); });
  // Does not call done, so the viewer stays open; with an empty callback the button does nothing.
  connect(Button3, &QPushButton::clicked, this, [this] {
    if (open_debugger_) open_debugger_();
  });
}

// Decodes the front part and puts the rest back byte for byte. In "A: b", CR LF, CR LF, "Hi" the
// first LF is at 5 and CR LF follows at 6, so the header is bytes 0 to 5 and the rest begins with
// the empty line.
std::string WithDecodedHeader(const std::string& text) {
  // The header is what stands before the first empty line.
  std::size_t end = std::string::npos;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    const std::size_t next = at + 1;
    if (text.compare(next, 2, "\r\n") == 0 || text.compare(next, 1, "\n") == 0) {
      end = next;
      break;
    }
  }
  if (end == std::string::npos) end = text.size();
  // Decoded as Full Header decodes it, each field on a line of its own.
  std::string header = DecodeHeaderText(std::string_view(text).substr(0, end));
  // Should the decoded header lack its last line end, the empty line after it would be used up as
  // that line end and the body would join the header.
  if (!header.empty() && header.back() != '\n') header.append("\r\n");
  return header + text.substr(end);
}

void TDlgShowArtikel::keyPressEvent(QKeyEvent* event) {
  // QDialog turns Escape into reject(), which here means going on, so the key is caught before the
  // base class sees it.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    done(kEnde);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TDlgShowArtikel::reject() { done(kWeiter); }

}  // namespace tavrin
