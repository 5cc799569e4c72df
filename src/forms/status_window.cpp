#include "forms/status_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tavrin {

StatusWindow::StatusWindow() : label_(new QLabel), bar_(new QProgressBar) {
  setObjectName(QStringLiteral("StatusWindow"));
  label_->setTextFormat(Qt::PlainText);
  label_->setMinimumWidth(320);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(bar_);
  setWindowFlag(Qt::WindowCloseButtonHint, false);
}

void StatusWindow::SetTitle(const QString& title) {
  setWindowTitle(title);
  label_->setText(title);
  bar_->setValue(0);
}

void StatusWindow::SetProgress(int percent) { bar_->setValue(percent); }

QString StatusWindow::Title() const { return windowTitle(); }

int StatusWindow::Progress() const { return bar_->value(); }

void StatusWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace tavrin
