// TDlgResult: the counters and statistics at the end of a run. A press of
// "Fertig!" that comes within about 100 ms of the dialog's preparation is
// ignored (a key still held from the run must not close it unseen); the
// close box closes it at any time.
#pragma once

#include <QDialog>

#include "platform/clock.h"
#include "ui/user_interface.h"

class QPushButton;

namespace tavrin {

class TDlgResult final : public QDialog {
 public:
  TDlgResult(const ResultView& view, const TickClock& clock, QWidget* parent = nullptr);

 protected:
  // Escape presses "Fertig!", with its guard.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Fertig();

  const TickClock& clock_;
  std::int64_t ready_tick_;
  QPushButton* Button1 = nullptr;
};

}  // namespace tavrin
