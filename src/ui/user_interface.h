// Everything that reaches the user goes through this interface: message
// boxes, the input dialog, the article viewer, the error and debugger dialog,
// the result dialog, the application title and the taskbar entry.
//
// All texts crossing it are Windows-1252 bytes, as everywhere inside Tavrin;
// implementations convert at their edge. Every call is modal: it returns
// after the user answered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {

// How the script run goes on after the debugger dialog.
enum class RunState : std::uint8_t { Running = 0, Retry = 1, Step = 2, Continue = 3, Ended = 4 };

// What the error and debugger dialog shows. An empty message opens it in
// debug mode (single step); a line number of 0 means no current line.
// The words of the script language, as the interpreter's tables have them:
// what the debugger highlights (and what the Vim syntax file is made of).
struct ScriptVocabulary {
  std::vector<std::string> statements;   // statements and the words of blocks and loops
  std::vector<std::string> do_commands;  // the words that follow "Do"
  std::vector<std::string> functions;    // string and numeric functions
  std::vector<std::string> operators;    // the words of conditions
  // Forms of several words that read as one: of functions ("Full raw
  // Body") and of Do commands ("Inc Counter").
  std::vector<std::string> function_forms;
  std::vector<std::string> do_forms;
};

struct DebuggerView {
  std::string message;
  // The posting the script ran over ("de.test 17 <id@host>"); empty
  // outside a run (--check, --eval).
  std::string posting;
  std::string rest;                  // unprocessed rest of the line, places the cursor
  std::string script_file;           // file of the current line; the dialog edits and saves it
  std::int32_t line_number = 0;      // line number within script_file
  std::string line_text;
  // Every loaded line ("Gesamtskript"), shared by the reports of one
  // script version; none when not known.
  std::shared_ptr<const std::vector<std::string>> whole_script;
  std::vector<std::string> state_dump;    // current line, If levels, stack, variables, options, intro
  std::string article_text;               // the current posting
  const ScriptVocabulary* vocabulary = nullptr;  // for highlighting; none: comments, strings, variables only
};

// What the result dialog shows at the end of a run.
struct ResultView {
  std::string caption;
  std::vector<std::string> counter_lines;
  std::int32_t groups_tested = 0;
  std::int32_t postings_tested = 0;
  std::int32_t exported = 0;
  std::int32_t copied = 0;
  std::int32_t changed = 0;
  // Actions that failed outside simulation, and why (not all when many).
  std::int32_t failed = 0;
  std::vector<std::string> failures;
  // Postings at which the script reported an error.
  std::int32_t postings_with_errors = 0;
  // Postings above MaxPostingSize, passed without the script, and which
  // (not all when many).
  std::int32_t too_large = 0;
  std::vector<std::string> too_large_postings;
  std::string run_time;              // "1.02.03:456" or "-"
  std::string run_time_per_posting;  // the same form, or "-"
  // Tick (TickClock) until which a press of "Fertig!" is ignored.
  std::int64_t ready_tick = 0;
};

// A posting the script changed, as the viewer shows it with --diff.
struct ArticleChange {
  std::string diff;   // unified diff from the posting as read to the posting as left
  std::string whole;  // the posting as the script left it
  // Lines of whole (0-based) that the script added or changed.
  std::vector<std::size_t> changed_lines;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // A plain message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // A message box with an information icon and an OK button.
  virtual void ShowInfo(const std::string& text, const std::string& caption) = 0;
  // Question icon, Yes and No; true for Yes.
  virtual bool Ask(const std::string& question, const std::string& caption) = 0;
  // Stop icon, OK and Cancel with Cancel as default; true for Cancel.
  virtual bool Abort(const std::string& question, const std::string& caption) = 0;
  // A framework consistency error: OK button, then the caller ends the program.
  virtual void ShowInternalError(const std::string& text, const std::string& caption) = 0;
  // An error that ended the run unhandled: its text and, in parentheses,
  // its kind ("... (EFileError)").
  virtual void ShowUnhandledError(const std::string& text) = 0;
  // The text the user typed; the preset when the dialog is cancelled.
  virtual std::string Input(const std::string& caption, const std::string& prompt, const std::string& preset) = 0;

  // The article viewer: false when the user chose "&Ende". "&Debugger" calls
  // open_debugger while the viewer stays open.
  virtual bool ShowArticle(const std::string& caption, const std::string& text,
                           const std::function<void()>& open_debugger) = 0;
  // The viewer with a changed posting (--diff), the same answers: the
  // change first, the whole posting a switch away where the viewer can.
  virtual bool ShowChange(const std::string& caption, const ArticleChange& change,
                          const std::function<void()>& open_debugger) {
    const std::string& diff = change.diff;
    return ShowArticle(caption, diff.ends_with('\n') ? diff.substr(0, diff.size() - 1) : diff, open_debugger);
  }
  // The error and debugger dialog; returns the chosen run state. The dialog
  // may rewrite view.script_file when the user saves an edit.
  virtual RunState ShowDebugger(const DebuggerView& view) = 0;
  // The result dialog at the end of a run.
  virtual void ShowResult(const ResultView& view) = 0;

  // The application title (the taskbar text): "<group> wird getestet", "Fertig!".
  virtual void SetTitle(const std::string& title) = 0;
  // Progress within the current group, 0..100.
  virtual void SetProgress(int percent) = 0;
  // Ends a progress line that is shown, so that what is written to the
  // error stream next (the line of a stop signal) starts a line of its own.
  virtual void EndProgressLine() {}
  // No taskbar entry for the rest of the run.
  virtual void HideTaskbarEntry() = 0;
  // Nobody answers the dialogs (a console without a terminal): a run that
  // the debugger ends after an error has failed.
  virtual bool Unattended() const { return false; }
};

}  // namespace tavrin
