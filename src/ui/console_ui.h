// The console implementation of the user interface, for --console and for
// runs without a display.
//
// Dialog texts go to the error stream (with their caption), so that standard
// output carries only the result of the run. With a terminal on the input
// stream questions are answered at a prompt; without one (cron) every dialog
// takes the answer that lets an unattended run go on safely: Ask is No, Abort
// is OK, Input gives its preset, the viewer answers "Weiter", and a script
// error prints its report and then ends the run (or skips the line when the
// run was started with --on-error=skip).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "ui/user_interface.h"

namespace tavrin {

enum class OnScriptError { kEnd, kSkip };

struct ConsoleOptions {
  bool interactive = false;      // a terminal on the input stream
  bool progress_line = false;    // the error stream is a terminal: show an updating line
  OnScriptError on_error = OnScriptError::kEnd;
  std::string editor;            // $EDITOR, for editing the script from the debugger
  bool print_articles = false;   // the viewer prints the posting also without a terminal (--try)
  // The output and error streams are terminals: control characters (a
  // posting's escape sequences) are shown as ^[ and the like, never sent.
  bool out_terminal = false;
  bool err_terminal = false;
  // Waits until the user's answer can be read; false when the wait is to
  // end (a stop signal came), which a prompt takes as the end of input.
  std::function<bool()> await_input = nullptr;
  // With a clock, the progress figure is drawn at most every
  // kProgressEveryMs (a new title and 100 % at once); without one, each
  // time it moves.
  const TickClock* clock = nullptr;
};

class ConsoleUi final : public UserInterface {
 public:
  static constexpr std::int64_t kProgressEveryMs = 250;

  ConsoleUi(std::istream& in, std::ostream& out, std::ostream& err, ConsoleOptions options);
  // Ends a progress line that is still shown.
  ~ConsoleUi() override;

  void ShowMessage(const std::string& text) override;
  void ShowInfo(const std::string& text, const std::string& caption) override;
  bool Ask(const std::string& question, const std::string& caption) override;
  bool Abort(const std::string& question, const std::string& caption) override;
  void ShowInternalError(const std::string& text, const std::string& caption) override;
  void ShowUnhandledError(const std::string& text) override;
  std::string Input(const std::string& caption, const std::string& prompt, const std::string& preset) override;
  bool ShowArticle(const std::string& caption, const std::string& text,
                   const std::function<void()>& open_debugger) override;
  RunState ShowDebugger(const DebuggerView& view) override;
  void ShowResult(const ResultView& view) override;
  void SetTitle(const std::string& title) override;
  void SetProgress(int percent) override;
  void EndProgressLine() override;
  void HideTaskbarEntry() override;
  bool Unattended() const override { return !options_.interactive; }

 private:
  // Writes Windows-1252 text as UTF-8 with LF line ends; to a terminal,
  // control characters are shown, not sent.
  void Write(std::ostream& stream, const std::string& text);
  void Say(const std::string& caption, const std::string& text);
  // One answer line from the terminal, converted to Windows-1252; false at end of input.
  bool ReadAnswer(const std::string& prompt, std::string& answer);
  void ClearProgressLine();
  void DrawProgressLine();
  void PrintDebuggerReport(const DebuggerView& view);
  bool EditScript(const std::string& file);

  bool stopped_ = false;  // a stop signal ended a wait for an answer
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  ConsoleOptions options_;
  std::string title_;
  int percent_ = -1;
  int shown_percent_ = -1;  // the figure the line shows
  bool progress_visible_ = false;
  std::int64_t drawn_at_ms_ = 0;  // when it was drawn, by options_.clock
  bool taskbar_hidden_ = false;
  // "file:line\nmessage" of the errors reported in full.
  std::set<std::string> reported_errors_;
  bool told_no_single_step_ = false;
};

}  // namespace tavrin
