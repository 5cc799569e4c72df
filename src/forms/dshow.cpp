/*
 * Builds a text viewer under a bar of three buttons and ends it through done() with kWeiter or
 * kEnde, the value exec() hands to the caller. The third button runs the caller's callback and
 * leaves the dialog open. QDialog would turn both Escape and the close box into reject(), so
 * keyPressEvent takes Escape first and reject() is left to mean kWeiter.
 */
#include "forms/dshow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
  // Without auto-default, focus on this button does not make it the default one, so Enter still
  // presses Button1.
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

  l = new QPlainTextEdit;
  l->setObjectName(QStringLiteral("l"));
  l->setLineWrapMode(QPlainTextEdit::NoWrap);
  l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  l->setFont(font);
  l->setPlainText(LinesFromCp1252(text));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(l, 1);
  // The maximized state set next covers this size; it is what the window returns to when the user
  // restores it.
  resize(564, 505);
  setWindowState(windowState() | Qt::WindowMaximized);

  connect(Button1, &QPushButton::clicked, this, [this] { done(kWeiter); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(kEnde); });
  connect(Button3, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function would throw, so a viewer made without a callback ignores the
    // click.
    if (open_debugger_) open_debugger_();
  });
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
