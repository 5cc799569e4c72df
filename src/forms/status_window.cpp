/*
 * Shows a title and a bar from 0 to 100 in a window that can be minimised but ignores requests to
 * close it. A new title also clears the bar, so the title is set before the progress that belongs
 * to it.
 */
#include "forms/status_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tavrin {

StatusWindow::StatusWindow() : label_(new QLabel), bar_(new QProgressBar) {
  setObjectName(QStringLiteral("StatusWindow"));
  // A title that looks like markup is shown as typed; QLabel would otherwise guess the format.
  label_->setTextFormat(Qt::PlainText);
  label_->setMinimumWidth(320);
  bar_->setRange(0, 100);
  bar_->reset();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(bar_);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
}

void StatusWindow::SetTitle(const QString& title) {
  setWindowTitle(title);
  label_->setText(title);
  bar_->reset();  // no percentage until the group reports one
}

void StatusWindow::SetProgress(int percent) { bar_->setValue(percent); }

QString StatusWindow::Title() const { return windowTitle(); }

// After reset() the value is one below the minimum, so this gives -1 until a percentage is set.
int StatusWindow::Progress() const { return bar_->value(); }

void StatusWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace tavrin
