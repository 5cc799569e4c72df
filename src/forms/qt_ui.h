// The user interface as Qt dialogs, for runs on a desktop. Needs a
// QApplication for its lifetime. The application title is the caption of a
// small status window that stands in for the Windows taskbar button and
// carries the progress of the current group; there is none once the
// taskbar entry is hidden (ShowTaskBarEntry=0).
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "ui/user_interface.h"

namespace tavrin {

class TDlgShowArtikel;

class StatusWindow;
}  // namespace tavrin
class QSocketNotifier;
namespace tavrin {

class QtUi final : public UserInterface {
 public:
  explicit QtUi(const TickClock& clock);
  ~QtUi() override;

  void ShowMessage(const std::string& text) override;
  void ShowInfo(const std::string& text, const std::string& caption) override;
  bool Ask(const std::string& question, const std::string& caption) override;
  bool Abort(const std::string& question, const std::string& caption) override;
  void ShowInternalError(const std::string& text, const std::string& caption) override;
  // Also written to standard error, for the log of a run nobody watched.
  void ShowUnhandledError(const std::string& text) override;
  std::string Input(const std::string& caption, const std::string& prompt, const std::string& preset) override;
  bool ShowArticle(const std::string& caption, const std::string& text,
                   const std::function<void()>& open_debugger) override;
  bool ShowChange(const std::string& caption, const ArticleChange& change,
                  const std::function<void()>& open_debugger) override;
  RunState ShowDebugger(const DebuggerView& view) override;
  void ShowResult(const ResultView& view) override;
  void SetTitle(const std::string& title) override;
  void SetProgress(int percent) override;
  void HideTaskbarEntry() override;

  // The status window, or nullptr while none is shown (for tests).
  const StatusWindow* Status() const { return status_.get(); }

  // Once fd is readable (a stop signal came, StopSignals::WakeFd), every
  // open dialog closes and no other opens: each answers as its close box
  // would, the debugger and the viewer as "Ende", and the run ends after
  // the posting in hand.
  void WatchStopSignals(int fd);

 private:
  std::string Caption(const std::string& caption) const;
  void CloseEveryDialog();
  // The viewer make builds (its "&Debugger" calling the given function),
  // until the user answers.
  bool ShowViewer(const std::function<void()>& open_debugger,
                  const std::function<std::unique_ptr<TDlgShowArtikel>(std::function<void()>)>& make);

  const TickClock& clock_;
  int remembered_tab_ = 0;  // the debugger's tab when it last closed
  std::string title_;
  std::unique_ptr<StatusWindow> status_;
  bool taskbar_hidden_ = false;
  bool stopped_ = false;  // a stop signal came
  std::unique_ptr<QSocketNotifier> stop_notifier_;
};

}  // namespace tavrin
