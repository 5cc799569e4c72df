// Automation of the dialogs for the tests and the picture tool (not part of
// tavrin itself): each step waits until a modal dialog with the expected
// object name is on top ("TDlgError", "TDlgShowArtikel", "TDlgResult",
// "MessageBox", "InputDialog"), then acts on it. A step that leaves its
// dialog open lets the next step act on the same one. A dialog that nobody
// expects, or one that does not come, is closed after a while and noted as
// a problem, so a failing test ends instead of hanging.
#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class QAbstractButton;

namespace tavrin {

class DialogDriver {
 public:
  using Step = std::function<void(QWidget& dialog)>;

  explicit DialogDriver(int patience_ms = 5000);

  DialogDriver& Then(std::string dialog_name, Step step);
  // Clicks the button with this object name (or, failing that, this text,
  // as message boxes have no names for theirs) with the mouse.
  DialogDriver& Click(std::string dialog_name, std::string button);

  bool Finished() const { return steps_.empty(); }
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  void Tick();
  void GiveUp(QWidget& dialog, const std::string& why);

  struct Pending {
    std::string dialog_name;
    Step step;
  };
  std::deque<Pending> steps_;
  std::vector<std::string> problems_;
  QTimer timer_;
  int patience_ms_;
  int waited_ms_ = 0;
  bool dispatched_ = false;         // a step is due to run
  std::vector<QWidget*> acting_on_;  // dialogs whose steps are running, innermost last
};

// The button of a dialog by object name or shown text ("&" ignored); nullptr if none.
QAbstractButton* FindButton(QWidget& dialog, const std::string& name_or_text);
// A mouse click on the button, as a user makes it (nothing on a disabled one).
void ClickButton(QWidget& dialog, const std::string& name_or_text);

}  // namespace tavrin
