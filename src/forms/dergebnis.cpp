/*
 * Lays out the figures of a finished run: a read-only memo with counter lines and failure reasons
 * on the left, a grid of totals on the right, one button below. The constructor turns the view
 * into widget texts, so afterwards only the clock and the ready tick are still used. The button
 * and a plain Escape both end in Fertig(), which may refuse to close; other keys take QDialog's
 * own path.
 */
#include "forms/dergebnis.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "forms/qt_text.h"

namespace tavrin {
namespace {

// The label has no parent yet; the layout it is added to gives it one, and with it an owner. Plain
// text format keeps Qt from reading a "<" in a value as markup.
QLabel* NewLabel(const char* name, const QString& text, bool bold, Qt::Alignment align = Qt::AlignLeft) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(align | Qt::AlignVCenter);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

}  // namespace

// clock is kept by reference and must outlive the dialog; view is read only while the constructor
// runs.
TDlgResult::TDlgResult(const ResultView& view, const TickClock& clock, QWidget* parent)
    : QDialog(parent), clock_(clock), ready_tick_(view.ready_tick) {
  setObjectName(QStringLiteral("TDlgResult"));
  setWindowTitle(FromCp1252(view.caption));

  auto* MemoCounter = new QPlainTextEdit;
  MemoCounter->setObjectName(QStringLiteral("MemoCounter"));
  MemoCounter->setReadOnly(true);
  MemoCounter->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoCounter->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoCounter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont bold = MemoCounter->font();
  bold.setBold(true);
  MemoCounter->setFont(bold);
  QPalette grey = MemoCounter->palette();
  grey.setColor(QPalette::Base, grey.color(QPalette::Window));
  MemoCounter->setPalette(grey);
  QStringList lines;
  for (const std::string& line : view.counter_lines) lines.append(FromCp1252(line));
  if (view.failed > 0) {
    // Why the failed actions failed, below the counters, where the eye is.
    if (!lines.isEmpty()) lines.append(QString());
    lines.append(FromCp1252("Fehlgeschlagen:"));
    // A reason may span several lines; joined by spaces it stays one line of the memo, so one line
    // is one failure.
    for (const std::string& reason : view.failures) lines.append(FromCp1252(reason).replace(QChar(u'\n'), QChar(u' ')));
  }
  if (view.too_large > 0) {
    // The blank line separates this block from the counters or failures above it; with nothing
    // above, the memo starts with the heading.
    if (!lines.isEmpty()) lines.append(QString());
    lines.append(FromCp1252("Zu groß:"));
    for (const std::string& posting : view.too_large_postings) lines.append(FromCp1252(posting));
  }
  MemoCounter->setPlainText(lines.join(QChar(u'\n')));

  auto* left = new QVBoxLayout;
  left->addWidget(NewLabel("Label1", FromCp1252("C o u n t e r :"), true));
  left->addWidget(MemoCounter, 1);

  struct Row {
    const char* label_name;
    const char* label;
    const char* value_name;
    QString value;
    bool bold;
  };
  std::vector<Row> rows = {
      {"Label3", "Durchsuchte Gruppen:", "labGruppen", QString::number(view.groups_tested), false},
      {"Label4", "Neue Postings:", "labPostings", QString::number(view.postings_tested), false},
      {"Label5", "- Exportiert", "labExporte", QString::number(view.exported), true},
      {"Label6", "- Umkopiert:", "labKopien", QString::number(view.copied), true},
      {"Label7", "- Verändert:", "labGeaendert", QString::number(view.changed), true},
  };
  // The rows for failures, oversized postings and script errors appear only when their count is
  // above zero.
  if (view.failed > 0) {
    rows.push_back({"Label11", "- Fehlgeschlagen:", "labFehlgeschlagen", QString::number(view.failed), true});
  }
  if (view.too_large > 0) {
    rows.push_back({"Label13", "- Zu groß:", "labZuGross", QString::number(view.too_large), true});
  }
  if (view.postings_with_errors > 0) {
    rows.push_back({"Label12", "- Mit Skriptfehlern:", "labSkriptfehler", QString::number(view.postings_with_errors),
                    true});
  }
  rows.push_back({"Label8", "Laufzeit:", "labLaufzeit", FromCp1252(view.run_time), false});
  rows.push_back({"Label10", "Laufzeit / P.:", "labLaufzeitJePosting", FromCp1252(view.run_time_per_posting), false});
  auto* statistics = new QGridLayout;
  statistics->addWidget(NewLabel("Label2", FromCp1252("Allgemeine Statistik:"), true), 0, 0, 1, 2);
  // Row 0 holds the heading across both columns, so the figures start at 1.
  int row = 1;
  for (const Row& r : rows) {
    // The three action counts stand indented below "Neue Postings:".
    const bool indented = r.label[0] == '-';
    QLabel* label = NewLabel(r.label_name, FromCp1252(r.label), false);
    if (indented) label->setIndent(12);
    statistics->addWidget(label, row, 0);
    statistics->addWidget(NewLabel(r.value_name, r.value, r.bold, Qt::AlignRight), row, 1);
    ++row;
  }
  // After the loop row is the first free one: the five fixed rows and the two run times fill 1 to
  // 7, so row 8 takes the spare height and keeps the figures together at the top.
  statistics->setRowStretch(row, 1);
  statistics->setColumnMinimumWidth(1, 80);

  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addSpacing(12);
  columns->addLayout(statistics);

  Button1 = new QPushButton(FromCp1252("Fertig!"));
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, [this] { Fertig(); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addWidget(Button1);
  resize(520, 300);
  // Needs the finished layout, whose hint it reads. The fixed size is the larger value per
  // direction: a hint of 480 x 340 gives 520 x 340.
  setFixedSize(sizeHint().expandedTo(QSize(520, 300)));
  // A fixed-size dialog: no maximize button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

// QDialog would answer Escape with reject() and so bypass the check in Fertig().
void TDlgResult::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    Fertig();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TDlgResult::Fertig() {
  const std::int64_t now = clock_.NowMs();
  // Both ends count: with a ready tick of 5000, presses from 4000 to 5000 are dropped and one at
  // 5001 closes the dialog. A clock reading below that span does not block closing.
  if (now >= ready_tick_ - 1000 && now <= ready_tick_) return;
  accept();
}

}  // namespace tavrin
