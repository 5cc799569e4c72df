#include "forms/dshow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "article/mime_codec.h"
#include "forms/qt_text.h"

namespace tavrin {

TDlgShowArtikel::TDlgShowArtikel(const std::string& caption, const std::string& text,
                                 std::function<void()> open_debugger, QWidget* parent)
    : QDialog(parent), open_debugger_(std::move(open_debugger)) {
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
  Button2->setAutoDefault(false);
  Button3 = new QPushButton(FromCp1252("&Debugger"));
  Button3->setObjectName(QStringLiteral("Button3"));
  Button3->setAutoDefault(false);
  auto* bar = new QHBoxLayout(Panel1);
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
  raw_ = LinesFromCp1252(text);
  decoded_ = LinesFromCp1252(WithDecodedHeader(text));
  l->setPlainText(decoded_);
  butRaw->setEnabled(raw_ != decoded_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(l, 1);
  resize(564, 505);
  setWindowState(windowState() | Qt::WindowMaximized);

  connect(Button1, &QPushButton::clicked, this, [this] { done(kWeiter); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(kEnde); });
  connect(Button3, &QPushButton::clicked, this, [this] {
    if (open_debugger_) open_debugger_();
  });
  connect(butRaw, &QPushButton::toggled, this, [this](bool raw) { l->setPlainText(raw ? raw_ : decoded_); });
}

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
  if (!header.empty() && header.back() != '\n') header.append("\r\n");
  return header + text.substr(end);
}

void TDlgShowArtikel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    done(kEnde);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TDlgShowArtikel::reject() { done(kWeiter); }

}  // namespace tavrin
