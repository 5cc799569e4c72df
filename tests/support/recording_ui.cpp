/*
 * Plays the user for code that talks to a UserInterface. Each call is first appended to calls,
 * then a dialog takes its answer from the front of its own queue, or a fixed one once the queue is
 * empty, so a test fills the queues before it runs the code and reads the records afterwards.
 */
#include "support/recording_ui.h"

namespace tavrin::testing {
namespace {

template <class T>
T Next(std::deque<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  // Moved out before pop_front destroys the element.
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

}  // namespace

void RecordingUi::ShowMessage(const std::string& text) { calls.push_back({"Message", "", text}); }

void RecordingUi::ShowInfo(const std::string& text, const std::string& caption) {
  calls.push_back({"Info", caption, text});
}

bool RecordingUi::Ask(const std::string& question, const std::string& caption) {
  calls.push_back({"Ask", caption, question});
  return Next(ask_answers, false);
}

bool RecordingUi::Abort(const std::string& question, const std::string& caption) {
  calls.push_back({"Abort", caption, question});
  return Next(abort_answers, false);
}

void RecordingUi::ShowInternalError(const std::string& text, const std::string& caption) {
  calls.push_back({"InternalError", caption, text});
}

void RecordingUi::ShowUnhandledError(const std::string& text) { calls.push_back({"UnhandledError", "", text}); }

std::string RecordingUi::Input(const std::string& caption, const std::string& prompt, const std::string& preset) {
  // The preset is not recorded; it shows only as the answer when the queue is empty.
  calls.push_back({"Input", caption, prompt});
  return Next(input_answers, preset);
}

bool RecordingUi::ShowArticle(const std::string& caption, const std::string& text,
                              const std::function<void()>& open_debugger) {
  calls.push_back({"Article", caption, text});
  // Only "Debugger" keeps the loop going: the answers "Debugger", "Ende" run the callback once and
  // return false. An emptied queue yields "Weiter", so the loop ends.
  for (;;) {
    const std::string answer = Next<std::string>(article_answers, "Weiter");
    if (answer == "Ende") return false;
    if (answer != "Debugger") return true;
    if (open_debugger) open_debugger();
  }
}

RunState RecordingUi::ShowDebugger(const DebuggerView& view) {
  calls.push_back({"Debugger", view.script_file, view.message});
  // Stored before on_debugger runs, so the callback can look at this view; the answer is taken
  // after it, so the callback can still queue one.
  debugger_views.push_back(view);
  if (on_debugger) on_debugger();
  return Next(debugger_answers, RunState::Continue);
}

void RecordingUi::ShowResult(const ResultView& view) {
  calls.push_back({"Result", view.caption, ""});
  results.push_back(view);
}

void RecordingUi::SetTitle(const std::string& title) { calls.push_back({"Title", "", title}); }

void RecordingUi::SetProgress(int percent) { calls.push_back({"Progress", "", std::to_string(percent)}); }

void RecordingUi::HideTaskbarEntry() { calls.push_back({"HideTaskbar", "", ""}); }

}  // namespace tavrin::testing
