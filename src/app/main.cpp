// tavrin: runs the user's script over every new posting of the news store.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <unistd.h>

#include "app/article_actions.h"
#include "app/command_line.h"
#include "app/run_framework.h"
#include "app/run_owners.h"
#include "app/run_journal.h"
#include "app/run_summary.h"
#include "app/run_undo.h"
#include "app/script_suite.h"
#include "article/artikel.h"
#include "engine/engine_state.h"
#include "engine/interpreter.h"
#include "engine/messages.h"
#include "expr/number_format.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/run_lock.h"
#include "platform/stop_signals.h"
#include "regex/perlre.h"
#include "server/memory_server.h"
#include "server/news_server.h"
#include "server/posting_text.h"
#include "server/store_files.h"
#include "settings/einstellungen.h"
#include "ui/console_ui.h"
#ifdef TAVRIN_HAVE_GUI
#include "forms/gui.h"
#endif

namespace tavrin {
namespace {

constexpr const char* kVersion = TAVRIN_VERSION;

ConsoleOptions ConsoleOptionsFor(const CommandLine& options) {
  ConsoleOptions console;
  console.interactive = ::isatty(STDIN_FILENO) == 1;
  // A trace on standard error would be torn by the progress line.
  const bool trace_on_stderr = options.trace && !options.trace_file;
  console.progress_line = !options.quiet && !trace_on_stderr && ::isatty(STDERR_FILENO) == 1;
  console.out_terminal = ::isatty(STDOUT_FILENO) == 1;
  console.err_terminal = ::isatty(STDERR_FILENO) == 1;
  console.on_error = options.on_error;
  // Asked for by name: the changes are printed also when nobody answers.
  console.print_articles = options.diff;
  if (const char* editor = std::getenv("VISUAL"); editor != nullptr && *editor != '\0') {
    console.editor = editor;
  } else if (const char* ed = std::getenv("EDITOR"); ed != nullptr && *ed != '\0') {
    console.editor = ed;
  }
  return console;
}

// Waits until the terminal has an answer to read; false once a stop signal
// came, while waiting or before.
bool AwaitTerminalInput(const StopSignals& signals) {
  for (;;) {
    if (signals.Received() != 0) return false;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals.WakeFd(), POLLIN, 0}};
    const int ready = ::poll(fds, signals.WakeFd() >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (signals.Received() != 0) return false;
    return true;  // readable, at its end, or poll failed: the read says which
  }
}

// The trace --trace asks for, on standard error or in its file.
class TraceOutput {
 public:
  // false, after saying why, when the file cannot be written.
  bool Open(const CommandLine& options) {
    if (!options.trace) return true;
    std::ostream* out = &std::cerr;
    if (options.trace_file) {
      name_ = *options.trace_file;
      if (!file_.Open(name_)) {
        std::cerr << "tavrin: --trace-file " << name_ << ": " << std::strerror(errno) << "\n";
        return false;
      }
      out = &file_.Stream();
    }
    trace_ = std::make_unique<ScriptTrace>(*out, *options.trace);
    return true;
  }
  // Null without --trace.
  ScriptTrace* Trace() { return trace_.get(); }
  // The run's exit status, made 1 (after saying why) when the trace file
  // could not be written whole.
  int Finish(int status) {
    if (trace_ != nullptr) trace_->Flush();
    trace_.reset();
    if (name_.empty() || file_.Close()) return status;
    std::cerr << "tavrin: --trace-file " << name_ << ": " << std::strerror(file_.Error())
              << " (the trace is incomplete)\n";
    return kExitRunError;
  }

 private:
  std::string name_;
  OutputFile file_;
  std::unique_ptr<ScriptTrace> trace_;  // declared after file_: written out before it closes
};

// The run's exit status, made 1 (after saying why on standard error) when
// what it wrote on standard output (the result, the messages) did not
// arrive: a full disk under a cron job's log, say.
int CheckedStandardOutput(int status) {
  std::cout.flush();
  if (std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  // The failed write is past, its errno long overwritten: one more byte
  // (the line's end that the output may have lost) tells the reason.
  const ssize_t probe = ::write(STDOUT_FILENO, "\n", 1);
  std::cerr << "tavrin: standard output: " << (probe < 0 ? std::strerror(errno) : "write error")
            << " (what the run said there is incomplete)\n";
  return kExitRunError;
}

// --eval, --eval-num, --eval-cond: one expression over an empty article.
int Evaluate(const CommandLine& options) {
  ConsoleOptions console = ConsoleOptionsFor(options);
  // Overrides --on-error: evaluation goes on after an error, and the exit status tells of it
  // instead.
  console.on_error = OnScriptError::kSkip;
  ConsoleUi ui(std::cin, std::cout, std::cerr, console);
  RegexContext regex;
  TArtikel article;
  article.SetText("");
  const ProgramPaths paths = ProgramPaths::Resolve(options.home, Environment::FromProcess());
  bool reported = false;
  // Besides printing, this sets the flag that decides the exit status and keeps the string case
  // below from reporting the same failure a second time.
  const auto report = [&reported](const std::string& message, const std::string& rest) {
    reported = true;
    std::cerr << "Fehlermeldung: " << Cp1252ToUtf8(message) << "\n";
    if (!rest.empty()) std::cerr << "Rest: \"" << Cp1252ToUtf8(rest) << "\"\n";
  };
  EngineState engine(ui, article, regex, &paths, report, static_cast<std::uint32_t>(std::time(nullptr)));
  // The engine works on Windows-1252 text, so the expression is converted on the way in, and
  // results and messages are converted back to UTF-8 when printed.
  const std::string input = ExternalTextTo1252(options.eval_text);
  // The evaluators move this view forward past what they have read, so what is left of it at the
  // end is the unread rest. It points into input, which therefore has to stay alive and unchanged.
  std::string_view text = input;
  std::string output;
  switch (options.eval) {
    case EvalKind::kString:
      // What a script line would say of a value that is none (an unknown
      // function, say).
      if (!engine.Str.EvalStr(text, output) && !reported) report(messages::BadStringExpression(text), std::string(text));
      break;
    case EvalKind::kNumber: {
      double value = 0;
      engine.Num.EvalNum(text, value);
      output = FormatNumber(value);
      break;
    }
    // Stands for kCondition: main calls this function only when one of the three kinds was chosen.
    default:
      output = engine.Cond.EvalCondition(text) ? "1" : "0";
      break;
  }
  std::cout << Cp1252ToUtf8(output) << "\n";
  if (!text.empty()) std::cout << Cp1252ToUtf8(std::string(text)) << "\n";
  return reported ? kExitRunError : kExitOk;
}

// --check: every report of the loader as "file:line: message", and the
// loading goes on after each.
class CheckReporter final : public UserInterface {
 public:
  // Stands between the engine and the console during a check: plain messages pass through,
  // questions are answered without a user, and script errors are counted and printed in one line
  // each. The console is borrowed and must outlive this object.
  explicit CheckReporter(UserInterface& console) : console_(console) {}
  void ShowMessage(const std::string& text) override { console_.ShowMessage(text); }
  void ShowInfo(const std::string& text, const std::string& caption) override { console_.ShowInfo(text, caption); }
  bool Ask(const std::string&, const std::string&) override { return false; }
  bool Abort(const std::string&, const std::string&) override { return false; }
  void ShowInternalError(const std::string& text, const std::string& caption) override {
    console_.ShowInternalError(text, caption);
  }
  void ShowUnhandledError(const std::string& text) override { console_.ShowUnhandledError(text); }
  std::string Input(const std::string&, const std::string&, const std::string& preset) override { return preset; }
  bool ShowArticle(const std::string&, const std::string&, const std::function<void()>&) override { return true; }
  RunState ShowDebugger(const DebuggerView& view) override {
    ++errors;
    std::cerr << Cp1252ToUtf8(view.script_file) << ":" << view.line_number << ": " << Cp1252ToUtf8(view.message)
              << "\n";
    // Continue tells the engine to carry on, so one check can list several errors; the count kept
    // above is what makes the exit status 1.
    return RunState::Continue;
  }
  void ShowResult(const ResultView&) override {}
  void SetTitle(const std::string&) override {}
  void SetProgress(int) override {}
  void HideTaskbarEntry() override {}
  int errors = 0;

 private:
  UserInterface& console_;
};

// clean_line: say so on standard output when the check finds nothing.
int Check(const CommandLine& options, bool clean_line = true) {
  ConsoleUi console(std::cin, std::cout, std::cerr, ConsoleOptionsFor(options));
  CheckReporter reporter(console);
  const ProgramPaths paths = ProgramPaths::Resolve(options.home, Environment::FromProcess());
  if (!FileExists(paths.ScriptFile())) {
    console.ShowMessage("Keine Tavrin.def vorhanden => Abbruch\nGesucht als " + paths.ScriptFile());
    return kExitNoScript;
  }
  RegexContext regex;
  TArtikel article;
  article.SetText("");
  std::string lines;
  IdleRunHost host;
  Interpreter engine(reporter, article, regex, paths, host, lines, 1);
  engine.CheckScript();
  if (reporter.errors > 0) return kExitRunError;
  if (clean_line) {
    std::cout << Cp1252ToUtf8(paths.ScriptFile()) << ": " << engine.Skript.Count() << " Zeilen, keine Fehler\n";
  }
  return kExitOk;
}

// --test DIR: the script's test suite, after the check: a script that does
// not load fails every case alike.
int Test(const CommandLine& options) {
  if (const int checked = Check(options, false); checked != kExitOk) {
    std::cout << "0 passed, all failed: the script does not load (the check's report is above)\n";
    return checked;
  }
  SuiteOptions suite;
  suite.dir = WithoutTrailingSlashes(*options.test_dir);
  suite.accept = options.accept;
  suite.accept_names = options.accept_names;
  suite.diff = options.diff;
  suite.on_error = options.on_error;
  const ProgramPaths paths = ProgramPaths::Resolve(options.home, Environment::FromProcess());
  return RunSuite(paths, suite, std::cout, std::cerr);
}

// The news server named by --server, else by $TAVRIN_SERVER; empty: the
// embedded store.
std::string ServerUrlOf(const CommandLine& options) {
  if (options.server) return *options.server;
  const char* server_env = std::getenv("TAVRIN_SERVER");
  return server_env != nullptr ? server_env : "";
}

// --runs [N] and --undo [N] [--yes], over the journals of the data folder.
int Runs(const CommandLine& options) {
  const ProgramPaths paths = ProgramPaths::Resolve(options.home, Environment::FromProcess());
  const std::string folder = JournalFolder(paths.DataFolder());
  if (options.undo) {
    return UndoRuns(folder, {options.undo_number, options.yes, ServerUrlOf(options), paths.ServerStateFolder()},
                    std::cout, std::cerr);
  }
  if (options.runs_number == 0) {
    ListRuns(folder, std::cout);
    return kExitOk;
  }
  if (ShowRun(folder, options.runs_number, std::cout)) return kExitOk;
  std::cerr << "tavrin: --runs " << options.runs_number << ": no journal of that run in " << folder << "\n";
  return kExitRunError;
}

// --try: the script once over one posting file, outside any store, in
// simulation with every action shown, then the counters.
int Try(const CommandLine& options) {
  ConsoleOptions console = ConsoleOptionsFor(options);
  console.print_articles = true;
  ConsoleUi ui(std::cin, std::cout, std::cerr, console);
  const ProgramPaths paths = ProgramPaths::Resolve(options.home, Environment::FromProcess());
  const std::string posting = ReadWholeFile(*options.try_file);
  if (!HasHeaderBlock(posting)) {
    std::cerr << "tavrin: warning: " << *options.try_file
              << " begins with no header field (\"Name: value\"); the script runs over it all the same\n";
  }
  std::string group = options.try_group.value_or("");
  if (group.empty()) {
    const auto groups = NewsgroupsOf(NormalizeToCrLf(posting));
    group = groups.empty() ? "try" : groups.front();
  }
  TraceOutput trace;
  if (!trace.Open(options)) return kExitRunError;
  SteadyTickClock clock;
  RunOwners owners(paths, ui, clock, [] { return nullptr; });
  owners.SetTrace(trace.Trace());
  if (options.diff) owners.ShowChanges();
  ToolRun& run = owners.run;
  if (!FileExists(run.ScriptFile)) {
    ui.ShowMessage("Keine Tavrin.def vorhanden => Abbruch\nGesucht als " + run.ScriptFile);
    return kExitNoScript;
  }
  // What a script leaves in the store's folder (Do Touch) goes to a
  // scratch folder that ends with the run.
  const ScratchFolder scratch("tavrin-try-");
  if (!BadStoreName(group)) std::filesystem::create_directories(scratch.Path() + "/Groups/" + group);
  auto server = std::make_unique<MemoryServer>(scratch.Path() + "/");
  server->Add(group, posting);
  IniFile ini(paths.IniFile());
  run.ToolIni = &ini;
  run.StartRun(ini);
  run.Server = std::move(server);
  run.LoadSettings();
  // Whatever tavrin.ini says: nothing leaves the run, everything is shown.
  run.Settings->TestOnly = true;
  run.Settings->ShowFoundedPostingsWhenSimulate = true;
  run.Settings->ShowResultAlways = true;
  run.Settings->MailInfo = false;
  run.SetGroup(group);
  try {
    run.OpenGroup();
    const bool loaded = run.LadeArtikel(1);
    ++run.Stats.PostingsTested;
    ++run.Stats.GroupsTested;
    if (loaded) owners.ProcessArticle(run.ArticleLines, *run.Settings);
    owners.summary.FinishRun();
  } catch (const EProgramEnd& end) {
    run.ToolIni = nullptr;
    return trace.Finish(end.ExitStatus());
  }
  run.ToolIni = nullptr;
  return trace.Finish(owners.interpreter.ErrorsReported > 0 ? kExitRunError : kExitOk);
}

// The dialogs when asked for with --gui, or by default when a display is
// set and opens; the console otherwise. false when --gui cannot be met.
#ifdef TAVRIN_HAVE_GUI
bool OpenDialogs(const CommandLine& options, const TickClock& clock, std::unique_ptr<GuiSession>& gui) {
  if (options.ui == UiChoice::kConsole) return true;
  const DisplayEnvironment env = DisplayEnvironment::FromProcess();
  if (options.ui == UiChoice::kAuto && !env.display && !env.wayland_display) return true;
  const DisplayCheck display = CheckDisplay(env);
  if (!display.available) {
    if (options.ui == UiChoice::kGui) {
      std::cerr << "tavrin: --gui: " << display.reason << "\n";
      return false;
    }
    std::cerr << "tavrin: " << display.reason << "; using the console\n";
    return true;
  }
  gui = std::make_unique<GuiSession>(clock);
  return true;
}
#else
bool OpenDialogs(const CommandLine& options, const TickClock&, std::unique_ptr<int>&) {
  if (options.ui != UiChoice::kGui) return true;
  std::cerr << "tavrin: --gui: this build of tavrin has no dialogs; use --console\n";
  return false;
}
#endif

// Takes the home's run lock, or says who holds it. A home that does not
// exist takes no lock: the run ends at once for want of a script.
// false when this run must end with kExitAlreadyRunning.
bool TakeRunLock(const CommandLine& options, const ProgramPaths& paths, UserInterface& ui,
                 std::unique_ptr<RunLock>& lock) {
  if (!std::filesystem::is_directory(paths.Home())) return true;
  // The lock goes into the caller's pointer, so it is held until Run returns and not just until
  // the end of this function.
  lock = std::make_unique<RunLock>(paths.LockFile());
  if (lock->TryLock()) return true;
  const int holder = lock->HolderPid();
  // A holder number of 0 or less means that the process is not known.
  const std::string who = holder > 0 ? "pid " + std::to_string(holder) : "pid unbekannt";
  if (!options.wait) {
    ui.ShowMessage("Tavrin läuft bereits (" + who + ") über " + paths.Home() +
                   "; dieser Lauf endet. Mit --wait wartet er auf das Ende des anderen.");
    return false;
  }
  if (!options.quiet) std::cerr << Cp1252ToUtf8("tavrin: Tavrin läuft bereits (" + who + "), warte auf das Ende\n");
  // Blocks until the other run lets go of the lock. The line above is written first, so that the
  // waiting does not look like a hang.
  lock->Lock();
  return true;
}

// Where an error that ends the run struck, when it struck at a posting.
std::string AtPosting(const ToolRun& run) {
  const std::string posting = run.PostingName();
  return posting.empty() ? "" : posting + ": ";
}

int Run(const CommandLine& options) {
  SteadyTickClock clock;
#ifdef TAVRIN_HAVE_GUI
  std::unique_ptr<GuiSession> gui;
#else
  std::unique_ptr<int> gui;
#endif
  if (!OpenDialogs(options, clock, gui)) return kExitUsage;
  // From here on a stop signal ends the run after the posting in hand, and
  // closes a dialog or prompt that waits for the user.
  const StopSignals stop_signals;
  ConsoleOptions console_options = ConsoleOptionsFor(options);
  console_options.await_input = [&stop_signals] { return AwaitTerminalInput(stop_signals); };
  console_options.clock = &clock;
  ConsoleUi console(std::cin, std::cout, std::cerr, console_options);
#ifdef TAVRIN_HAVE_GUI
  if (gui) gui->WatchStopSignals(stop_signals.WakeFd());
  UserInterface& ui = gui ? gui->Ui() : static_cast<UserInterface&>(console);
#else
  UserInterface& ui = console;
#endif
  const ProgramPaths paths = ProgramPaths::Resolve(options.home, Environment::FromProcess());
  std::unique_ptr<RunLock> lock;
  if (!TakeRunLock(options, paths, ui, lock)) return kExitAlreadyRunning;
  const std::string url = ServerUrlOf(options);
  if (const auto problem = options.server ? std::nullopt : ServerUrlProblem(url)) {
    std::cerr << "tavrin: TAVRIN_SERVER: " << *problem << "\n";
    return kExitUsage;
  }
  TraceOutput trace;
  if (!trace.Open(options)) return kExitRunError;
  RunOwners owners(paths, ui, clock,
                   [&] { return OpenNewsServer(url, paths.StoreFolder(), {paths.ServerStateFolder(), options.verbose}); });
  owners.SetTrace(trace.Trace());
  if (options.diff) owners.ShowChanges();
  owners.run.StoreName = ServerName(url, paths.StoreFolder());
  owners.summary.SetQuiet(options.quiet);
  owners.run.SetStopRequest([&] { return stop_signals.Received(); });
  // One line on standard error, also with the dialogs: a signal often
  // comes from a shutdown, when nobody is there to close a box.
  const auto stopped = [&ui](const ERunStopped& e) {
    ui.EndProgressLine();
    std::cerr << "tavrin: " << Cp1252ToUtf8(e.Text()) << "\n";
    return e.ExitStatus();
  };
  // A signal that closed a dialog (the debugger's end, the result) ends
  // the run as one during a posting does.
  const auto stopped_in_dialog = [&](int status) {
    if (stop_signals.Received() == 0) return status;
    try {
      owners.run.StopIfAsked();
    } catch (const ERunStopped& e) {
      return stopped(e);
    }
    return status;
  };
  const auto run = [&]() -> int {
    try {
      return stopped_in_dialog(owners.run.RunMain([&] { return owners.summary.FinishRun(); }));
    } catch (const ERunStopped& e) {
      return stopped(e);
    } catch (const EProgramEnd& end) {
      return stopped_in_dialog(end.ExitStatus());
    } catch (const TavrinError& e) {
      ui.ShowUnhandledError(AtPosting(owners.run) + e.what() + " (" + e.Kind() + ")");
    } catch (const std::exception& e) {
      ui.ShowUnhandledError(AtPosting(owners.run) + e.what() + " (Exception)");
    }
    return kExitRunError;
  };
  return trace.Finish(run());
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  using namespace tavrin;
  const CommandLineResult parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::cerr << "tavrin: " << parsed.error << "\nTry 'tavrin --help' for more information.\n";
    return kExitUsage;
  }
  if (parsed.options.help) {
    std::cout << UsageText();
    return kExitOk;
  }
  if (parsed.options.version) {
    std::cout << "Tavrin " << kVersion << "\n";
    return kExitOk;
  }
  try {
    if (parsed.options.eval != EvalKind::kNone) return CheckedStandardOutput(Evaluate(parsed.options));
    if (parsed.options.check) return CheckedStandardOutput(Check(parsed.options));
    if (parsed.options.test_dir) return CheckedStandardOutput(Test(parsed.options));
    if (parsed.options.runs || parsed.options.undo) return CheckedStandardOutput(Runs(parsed.options));
    if (parsed.options.try_file) return CheckedStandardOutput(Try(parsed.options));
    return CheckedStandardOutput(Run(parsed.options));
  } catch (const TavrinError& e) {
    std::cerr << Cp1252ToUtf8(e.what()) << " (" << e.Kind() << ")\n";
    return kExitRunError;
  } catch (const std::exception& e) {
    std::cerr << Cp1252ToUtf8(e.what()) << " (Exception)\n";
    return kExitRunError;
  }
}
