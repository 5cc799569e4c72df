// The small window that shows the application title ("<group> wird
// getestet", "Fertig!") and the progress through the current group.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace tavrin {

class StatusWindow final : public QWidget {
 public:
  StatusWindow();
  void SetTitle(const QString& title);
  void SetProgress(int percent);
  QString Title() const;
  int Progress() const;

 protected:
  // The run goes on whatever happens to its status window.
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* label_;
  QProgressBar* bar_;
};

}  // namespace tavrin
