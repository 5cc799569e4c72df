/*
 * Puts the program's dialogs on a console: messages, questions and the progress line go to err_,
 * the final result to out_. Texts pass through Write, which converts them and, on a terminal,
 * makes control characters visible; the escape sequences that redraw the progress line are
 * therefore sent to err_ directly. The progress line stays open without a line break, so whatever
 * prints has to call ClearProgressLine first. Without an interactive user the questions are not
 * asked but answered with a fixed choice.
 */
#include "ui/console_ui.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <ostream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <vector>

#include "platform/charsets.h"
#include "platform/cp1252.h"
#include "platform/text.h"

extern char** environ;

namespace tavrin {

namespace {

// Appends the character at text[i] so that a terminal shows it and does
// nothing else: a control character (ESC of an escape sequence that sets
// the title, clears the screen or writes the clipboard) as ^[ and the like,
// a C1 control as <U+009B>; i moves past a foreign character.
void AppendVisible(std::string& out, const std::string& text, std::size_t& i) {
  // Bytes are read as unsigned, since those from 0x80 up could be negative as char and would pass
  // for control characters in the comparison with 0x20.
  const auto c = static_cast<unsigned char>(text[i]);
  if (const char32_t foreign = ForeignAt(text, i)) {
    if (foreign >= 0x80 && foreign < 0xA0) {
      char code[12];
      std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(foreign));
      out.append(code);
    } else {
      out.append(text, i, kForeignSize);
    }
    // Stops on the last byte of the character; the loop in Write takes the final step.
    i += kForeignSize - 1;
  } else if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
    out.push_back('^');
    // Flipping bit 0x40 gives the usual caret letter: ESC 0x1B becomes 0x5B, shown as "^[", and
    // DEL 0x7F becomes 0x3F, shown as "^?".
    out.push_back(static_cast<char>(c ^ 0x40));
  } else if (CodePointOf1252(c) >= 0x80 && CodePointOf1252(c) < 0xA0) {
    char code[12];
    std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(CodePointOf1252(c)));
    out.append(code);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

}  // namespace
namespace {

// The match is exact, so callers lower-case the answer first. An empty choice matches an empty
// answer, which is how Enter gets its meaning.
bool OneOf(const std::string& answer, std::initializer_list<std::string_view> choices) {
  for (std::string_view c : choices) {
    if (answer == c) return true;
  }
  return false;
}

// Splits at white space only and knows no quotes: "code -w" gives two words, and a path with a
// blank in it falls apart.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

}  // namespace

ConsoleUi::ConsoleUi(std::istream& in, std::ostream& out, std::ostream& err, ConsoleOptions options)
    : in_(in), out_(out), err_(err), options_(std::move(options)) {}

ConsoleUi::~ConsoleUi() { EndProgressLine(); }

// Unlike ClearProgressLine, this leaves the last progress on the screen and moves below it, so
// that it can still be read when the program ends.
void ConsoleUi::EndProgressLine() {
  // The terminal echoed "^C" behind the progress; the next line starts anew.
  if (progress_visible_) err_ << '\n' << std::flush;
  progress_visible_ = false;
}

// Takes Windows-1252 text and writes UTF-8. "\r\n" and a lone "\r" both become "\n", so
// "a\r\nb\rc" comes out as three lines. Control characters are replaced only where the stream goes
// to a terminal; a redirected stream gets them unchanged. The replacing is done before the
// conversion, because AppendVisible works on the unconverted bytes.
void ConsoleUi::Write(std::ostream& stream, const std::string& text) {
  const bool terminal = &stream == &err_ ? options_.err_terminal : options_.out_terminal;
  std::string normalized;
  normalized.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalized.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (terminal) {
      AppendVisible(normalized, text, i);
    } else {
      normalized.push_back(text[i]);
    }
  }
  stream << Cp1252ToUtf8(normalized);
}

void ConsoleUi::Say(const std::string& caption, const std::string& text) {
  ClearProgressLine();
  if (!caption.empty()) Write(err_, caption + ": ");
  Write(err_, text);
  err_ << '\n' << std::flush;
}

// Returns false when there will be no more answers, and then leaves answer untouched. await_input
// is asked before getline, which would block; its refusal also sets stopped_, by which
// ShowDebugger tells a stop from the end of input.
bool ConsoleUi::ReadAnswer(const std::string& prompt, std::string& answer) {
  ClearProgressLine();
  Write(err_, prompt);
  err_ << std::flush;
  std::string line;
  if (options_.await_input && !options_.await_input()) {
    stopped_ = true;
    err_ << '\n';
    return false;
  }
  if (!std::getline(in_, line)) {
    err_ << '\n';
    return false;
  }
  answer = ExternalTextTo1252(TrimView(line));
  return true;
}

void ConsoleUi::ShowMessage(const std::string& text) { Say("", text); }

void ConsoleUi::ShowInfo(const std::string& text, const std::string& caption) { Say(caption, text); }

void ConsoleUi::ShowInternalError(const std::string& text, const std::string& caption) { Say(caption, text); }

void ConsoleUi::ShowUnhandledError(const std::string& text) { Say("", text); }

// An answer that is neither yes nor no brings the prompt again. Without a user, and at the end of
// input, the result is no.
bool ConsoleUi::Ask(const std::string& question, const std::string& caption) {
  if (!options_.interactive) {
    Say(caption, question + " -> Nein");
    return false;
  }
  const std::string prompt = (caption.empty() ? "" : caption + ": ") + question + " [j/n] ";
  for (std::string answer; ReadAnswer(prompt, answer);) {
    const std::string a = ToLowerAscii(answer);
    if (OneOf(a, {"j", "ja", "y", "yes"})) return true;
    if (OneOf(a, {"n", "nein", "no"})) return false;
  }
  return false;
}

// True means that the user wants to abort. The two cases without an answer differ: unattended, the
// run goes on (false), while the end of input at a prompt aborts (true).
bool ConsoleUi::Abort(const std::string& question, const std::string& caption) {
  if (!options_.interactive) {
    Say(caption, question + " -> OK");
    return false;
  }
  // Cancel is the default button: an empty answer (Enter) and the end of
  // input (Escape) both choose it.
  const std::string prompt = (caption.empty() ? "" : caption + ": ") + question + " [o=OK/A=Abbrechen] ";
  for (std::string answer; ReadAnswer(prompt, answer);) {
    const std::string a = ToLowerAscii(answer);
    if (OneOf(a, {"o", "ok"})) return false;
    if (OneOf(a, {"", "a", "abbrechen", "c", "cancel"})) return true;
  }
  return true;
}

// An empty answer takes the preset, so an empty text cannot be entered over a preset that has one.
std::string ConsoleUi::Input(const std::string& caption, const std::string& prompt, const std::string& preset) {
  if (!options_.interactive) return preset;
  std::string answer;
  const std::string text = (caption.empty() ? "" : caption + ": ") + prompt + " [" + preset + "] ";
  if (!ReadAnswer(text, answer) || answer.empty()) return preset;
  return answer;
}

// Returns false only for "Ende". After the debugger the loop asks again, so the article still
// needs an answer; without an open_debugger function the "d" just repeats the prompt.
bool ConsoleUi::ShowArticle(const std::string& caption, const std::string& text,
                            const std::function<void()>& open_debugger) {
  const std::string title = caption.empty() ? "Artikel anzeigen" : caption;
  if (!options_.interactive) {
    if (options_.print_articles) Write(err_, "=== " + title + " ===\n" + text + "\n=== Ende ===\n");
    Say("", title + " -> Weiter");
    return true;
  }
  ClearProgressLine();
  Write(err_, "=== " + title + " ===\n" + text + "\n=== Ende ===\n");
  for (std::string answer; ReadAnswer("[W]eiter / [E]nde / [D]ebugger ", answer);) {
    const std::string a = ToLowerAscii(answer);
    if (OneOf(a, {"", "w", "weiter"})) return true;
    if (OneOf(a, {"e", "ende"})) return false;
    if (OneOf(a, {"d", "debugger"}) && open_debugger) open_debugger();
  }
  return true;  // end of input is the window's close box: "Weiter"
}

void ConsoleUi::PrintDebuggerReport(const DebuggerView& view) {
  ClearProgressLine();
  const std::string posting = view.posting.empty() ? "" : view.posting + ": ";
  if (view.message.empty()) {
    Write(err_, posting + "Debuggen...\n");
  } else {
    const std::string where = view.script_file + ":" + std::to_string(view.line_number);
    // Unattended, a line that fails for every posting would fill the log
    // with the same report: after the first, one line per posting.
    if (!options_.interactive && !reported_errors_.insert(where + '\n' + view.message).second) {
      // The set is keyed by place and message together, so another error at the same script line
      // is still reported in full. Line breaks become blanks here, or the short report would take
      // more than one line.
      std::string message = view.message;
      std::replace(message.begin(), message.end(), '\r', ' ');
      std::replace(message.begin(), message.end(), '\n', ' ');
      Write(err_, posting + where + ": " + message + " (wie zuvor)\n");
      err_ << std::flush;
      return;
    }
    Write(err_, posting + "Fehler beim Durchlaufen der \"" + view.script_file + "\"!\n");
    Write(err_, "Fehlermeldung: " + view.message + "\n");
  }
  for (const std::string& line : view.state_dump) Write(err_, line + "\n");
  err_ << std::flush;
}

bool ConsoleUi::EditScript(const std::string& file) {
  std::vector<std::string> words = SplitWords(options_.editor.empty() ? "vi" : options_.editor);
  words.push_back(file);
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here until the spawn. No
  // shell is involved: the script's path stays one argument even with blanks in it.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    Say("", "Editor \"" + words.front() + "\" kann nicht gestartet werden");
    return false;
  }
  // A signal can interrupt waitpid while the editor is still running; the call is then repeated,
  // since status holds nothing before the child has ended.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // ShowDebugger takes true as "edited and saved". An editor that fails or is killed by a signal
  // does not count.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Serves two cases, told apart by view.message: empty means a stop or single step, otherwise a
// script line has failed. Each has its own prompt and answers; only the end of the run is common
// to both.
RunState ConsoleUi::ShowDebugger(const DebuggerView& view) {
  const bool debug_mode = view.message.empty();
  if (!options_.interactive && debug_mode) {
    // A Stop (or a step) that nobody can answer: said once, not for every
    // posting the script stops at.
    if (!told_no_single_step_) {
      told_no_single_step_ = true;
      ClearProgressLine();
      Write(err_, view.script_file + ":" + std::to_string(view.line_number) +
                      ": Einzelschritt braucht ein Terminal; der Lauf geht ohne Halt weiter.\n");
      err_ << std::flush;
    }
    return RunState::Continue;
  }
  PrintDebuggerReport(view);
  // With nobody to ask, on_error decides: kSkip passes over the failed line, anything else ends
  // the run.
  if (!options_.interactive) return options_.on_error == OnScriptError::kSkip ? RunState::Continue : RunState::Ended;
  bool saved = false;
  const std::string prompt = debug_mode ? "[w]eiter / [n]ächste Zeile ausf. / [e]nde "
                                        : "[b]earbeiten / [z]eile noch einmal versuchen / zeile [ü]berspringen / [e]nde ";
  for (std::string answer; ReadAnswer(prompt, answer);) {
    const std::string a = ToLowerAscii(answer);
    if (OneOf(a, {"e", "ende"})) return RunState::Ended;
    if (debug_mode) {
      if (OneOf(a, {"w", "weiter"})) return RunState::Continue;
      if (OneOf(a, {"n"})) return RunState::Step;
      continue;
    }
    // "\xfc" is the letter ü in Windows-1252, the form in which ReadAnswer delivers the answer;
    // "u" and "s" serve keyboards without it.
    if (OneOf(a, {"\xfc", "u", "s"})) return RunState::Continue;
    // EditScript stands before saved so that it is called each time; the other way round, a second
    // edit would be skipped. Once an edit has succeeded, a later failed one does not take Retry
    // away.
    if (OneOf(a, {"b"}) && !view.script_file.empty()) saved = EditScript(view.script_file) || saved;
    // Retrying makes sense only after the script was changed.
    if (OneOf(a, {"z"})) {
      if (saved) return RunState::Retry;
      Say("", "Erst nach dem Bearbeiten und Speichern des Skripts möglich");
    }
  }
  // A stop signal ends the run; the end of input is the close box, after
  // which the outcome stays Running.
  return stopped_ ? RunState::Ended : RunState::Running;
}

// Builds the whole text first and sends it to out_, so the result can be redirected apart from
// messages and progress. The lines for failures, oversized postings and script errors appear only
// when their counts are above 0.
void ConsoleUi::ShowResult(const ResultView& view) {
  ClearProgressLine();
  std::string text = view.caption + "\nC o u n t e r :\n";
  for (const std::string& line : view.counter_lines) text += (line.empty() ? "" : "  ") + line + "\n";
  text += "Allgemeine Statistik:\n";
  text += "  Durchsuchte Gruppen: " + std::to_string(view.groups_tested) + "\n";
  text += "  Neue Postings: " + std::to_string(view.postings_tested) + "\n";
  text += "  - Exportiert " + std::to_string(view.exported) + "\n";
  text += "  - Umkopiert: " + std::to_string(view.copied) + "\n";
  text += "  - Verändert: " + std::to_string(view.changed) + "\n";
  if (view.failed > 0) {
    text += "  - Fehlgeschlagen: " + std::to_string(view.failed) + "\n";
    // Taken by value because its line breaks are replaced, which keeps each reason on one indented
    // line without changing the view.
    for (std::string reason : view.failures) {
      std::replace(reason.begin(), reason.end(), '\n', ' ');
      text += "      " + reason + "\n";
    }
  }
  if (view.too_large > 0) {
    text += "  - Zu groß: " + std::to_string(view.too_large) + "\n";
    for (const std::string& posting : view.too_large_postings) text += "      " + posting + "\n";
  }
  if (view.postings_with_errors > 0) {
    text += "  - Mit Skriptfehlern: " + std::to_string(view.postings_with_errors) + "\n";
  }
  text += "  Laufzeit: " + view.run_time + "\n";
  text += "  Laufzeit / P.: " + view.run_time_per_posting + "\n";
  Write(out_, text);
  out_ << std::flush;
}

void ConsoleUi::SetTitle(const std::string& title) {
  title_ = title;
  // -1 stands for no figure yet. DrawProgressLine copies it to shown_percent_, and that lets the
  // first SetProgress after a new title through without waiting.
  percent_ = -1;
  DrawProgressLine();
}

void ConsoleUi::SetProgress(int percent) {
  percent_ = percent;
  if (percent == shown_percent_) return;
  if (options_.clock != nullptr && options_.progress_line) {
    // A terminal redrawn for every figure of a fast walk costs more than
    // the walk; the eye takes in a few a second. The first figure of a
    // group and 100 % are drawn at once.
    const std::int64_t now = options_.clock->NowMs();
    // A skipped figure is kept in percent_ while shown_percent_ stays old. With 40 on the screen,
    // 41 arriving too early is not drawn, a later 42 is drawn once the interval is over, and 100
    // is drawn in any case.
    if (shown_percent_ >= 0 && percent < 100 && now - drawn_at_ms_ < kProgressEveryMs) return;
    drawn_at_ms_ = now;
  }
  DrawProgressLine();
}

void ConsoleUi::HideTaskbarEntry() {
  // The progress line is the console's taskbar button.
  ClearProgressLine();
  taskbar_hidden_ = true;
}

void ConsoleUi::ClearProgressLine() {
  if (!progress_visible_) return;
  // Returns to the start of the line and erases to its end, so the next output begins on an empty
  // line.
  err_ << "\r\033[K" << std::flush;
  progress_visible_ = false;
}

void ConsoleUi::DrawProgressLine() {
  // Set even when nothing is drawn, so that SetProgress can still drop a repeated figure at once.
  shown_percent_ = percent_;
  if (!options_.progress_line || taskbar_hidden_) return;
  std::string line = title_;
  if (percent_ >= 0) line += " - " + std::to_string(percent_) + "%";
  err_ << "\r\033[K";
  Write(err_, line);
  err_ << std::flush;
  progress_visible_ = true;
}

}  // namespace tavrin
