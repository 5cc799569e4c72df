// A user interface for tests: records every call and answers from queues the
// test fills. An empty queue gives the answer of an unattended run (Ask No,
// Abort OK, Input its preset, viewer "Weiter", debugger "Continue").
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ui/user_interface.h"

namespace tavrin::testing {

struct UiCall {
  std::string kind;  // "Message", "Info", "Ask", "Abort", "InternalError", "Input", "Article",
                     // "Debugger", "Result", "Title", "Progress", "HideTaskbar"
  std::string caption;
  std::string text;
  bool operator==(const UiCall&) const = default;
};

class RecordingUi final : public UserInterface {
 public:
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
  void HideTaskbarEntry() override;

  std::vector<UiCall> calls;
  std::vector<DebuggerView> debugger_views;
  std::vector<ResultView> results;

  std::deque<bool> ask_answers;
  std::deque<bool> abort_answers;
  std::deque<std::string> input_answers;
  // Viewer answers: "Weiter", "Ende", or "Debugger" (opens the debugger and
  // takes the next answer).
  std::deque<std::string> article_answers;
  std::deque<RunState> debugger_answers;
  // Runs while the debugger is "open", before it answers (a user's edit).
  std::function<void()> on_debugger;
};

}  // namespace tavrin::testing
