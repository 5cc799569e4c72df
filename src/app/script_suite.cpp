#include "app/script_suite.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "app/posting_change.h"
#include "app/run_owners.h"
#include "engine/script_trace.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/line_diff.h"
#include "server/memory_server.h"
#include "server/posting_text.h"
#include "settings/einstellungen.h"
#include "ui/silent_ui.h"

namespace tavrin {
namespace {

constexpr std::string_view kCaseSuffix = ".eml";
constexpr std::string_view kExpectedSuffix = ".expected";
constexpr const char* kCaseSettings = "tavrin.ini";
// The group of a posting that names none (as tavrin --try takes it).
constexpr const char* kGroupOfNone = "try";

struct FolderEntry {
  std::string name;
  bool folder;
};

// The entries of a folder but the hidden ones, in natural order.
std::vector<FolderEntry> ReadFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) throw EFileError("Kann den Ordner \"" + path + "\" nicht lesen: " + std::strerror(errno), errno);
  std::vector<FolderEntry> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.starts_with('.')) continue;
    std::error_code error;
    entries.push_back({name, std::filesystem::is_directory(path + "/" + name, error)});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return NaturalLess(a.name, b.name); });
  return entries;
}

// ---- A case's store ----

struct CasePosting {
  std::string group;
  std::string text;
};

struct CaseInput {
  std::vector<CasePosting> postings;
  std::optional<std::string> settings;  // the text of the case's own tavrin.ini
};

std::vector<std::string> GroupsOf(const std::string& text) {
  std::vector<std::string> groups = NewsgroupsOf(NormalizeToCrLf(text));
  if (groups.empty()) groups.push_back(kGroupOfNone);
  return groups;
}

CaseInput ReadCase(const SuiteCase& test_case) {
  CaseInput input;
  if (!test_case.folder) {
    const std::string text = ReadWholeFile(test_case.source);
    input.postings.push_back({GroupsOf(text).front(), text});
    return input;
  }
  for (const FolderEntry& entry : ReadFolder(test_case.source)) {
    const std::string path = test_case.source + "/" + entry.name;
    if (entry.folder) {
      for (const FolderEntry& inner : ReadFolder(path)) {
        if (!inner.folder && inner.name.ends_with(kCaseSuffix)) {
          input.postings.push_back({entry.name, ReadWholeFile(path + "/" + inner.name)});
        }
      }
    } else if (entry.name.ends_with(kCaseSuffix)) {
      const std::string text = ReadWholeFile(path);
      for (const std::string& group : GroupsOf(text)) input.postings.push_back({group, text});
    } else if (entry.name == kCaseSettings) {
      input.settings = ReadWholeFile(path);
    }
  }
  return input;
}

// ---- What the dialogs are asked, told as the case's outcome ----

// Nobody answers: every dialog takes the answer an unattended run takes,
// and what it would have shown goes into the outcome.
class SuiteUi final : public SilentUi {
 public:
  explicit SuiteUi(OnScriptError on_error) : on_error_(on_error) {}
  // Where what the dialogs show is told; null until the settings are read
  // (their warnings are the suite's, said once).
  void TellInto(ScriptTrace* trace) { trace_ = trace; }

  void ShowMessage(const std::string& text) override { Tell("message: " + ScriptTrace::Escaped(text)); }
  void ShowInfo(const std::string& text, const std::string& caption) override {
    Tell("info " + ScriptTrace::Quoted(caption) + ": " + ScriptTrace::Escaped(text));
  }
  bool Ask(const std::string& question, const std::string& caption) override {
    Tell("question " + ScriptTrace::Quoted(question) + ": answered no");
    return SilentUi::Ask(question, caption);
  }
  bool Abort(const std::string& question, const std::string& caption) override {
    Tell("question " + ScriptTrace::Quoted(question) + ": answered OK");
    return SilentUi::Abort(question, caption);
  }
  void ShowInternalError(const std::string& text, const std::string&) override {
    Tell("internal error: " + ScriptTrace::Escaped(text));
  }
  void ShowUnhandledError(const std::string& text) override { Tell("error: " + ScriptTrace::Escaped(text)); }
  std::string Input(const std::string& caption, const std::string& prompt, const std::string& preset) override {
    Tell("input " + ScriptTrace::Quoted(prompt) + ": answered " + ScriptTrace::Quoted(preset));
    return SilentUi::Input(caption, prompt, preset);
  }
  RunState ShowDebugger(const DebuggerView& view) override {
    // The error itself is in the trace; a Stop goes on.
    if (view.message.empty()) return RunState::Continue;
    return on_error_ == OnScriptError::kSkip ? RunState::Continue : RunState::Ended;
  }
  bool Unattended() const override { return true; }

 private:
  void Tell(const std::string& text) {
    if (trace_ != nullptr) trace_->Action(text);
  }
  OnScriptError on_error_;
  ScriptTrace* trace_ = nullptr;
};

// ---- One case ----

// The outcome without the folders of this machine (the home, the suite's
// scratch folder) that a message or an action may name: a suite is kept
// in version control and run in other homes. The lines of the postings
// (indented by two blanks; no event line is) are left as they are.
std::string WithoutFolders(const std::string& outcome, const std::vector<std::string>& folders) {
  std::string out;
  for (std::string_view rest = outcome; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string line(rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1));
    rest.remove_prefix(line.size());
    if (!line.starts_with("  ")) {
      for (const std::string& folder : folders) {
        for (std::size_t at = line.find(folder); at != std::string::npos; at = line.find(folder, at)) {
          line.erase(at, folder.size());
        }
      }
    }
    out += line;
  }
  return out;
}

struct SuiteContext {
  const ProgramPaths& home;
  const SuiteOptions& options;
  std::string scratch;        // the suite's scratch folder
  std::string settings_file;  // the home's settings without positions
};

struct CaseResult {
  std::string outcome;  // as the expected file holds it
  std::string changes;  // --diff: how the script changed the postings
  std::string problem;  // the case could not run (no postings, unreadable)
};

void AppendCounters(std::string& out, const TCounterList& counters) {
  std::string lines;
  for (const TCounterLine& line : counters) {
    if (line.Count != 0) lines += Cp1252ToUtf8(ScriptTrace::Escaped(line.Text)) + ": " + std::to_string(line.Count) + "\n";
  }
  if (!lines.empty()) out += "== counters\n" + lines;
}

// The settings file the case runs with: its own, copied (its positions
// kept), or the home's.
std::string CaseSettingsFile(const SuiteContext& context, const CaseInput& input, std::size_t index) {
  if (!input.settings) return context.settings_file;
  const std::string path = context.scratch + "/case-" + std::to_string(index) + ".ini";
  WriteFileAtomically(path, *input.settings, false);
  return path;
}

// One case's run: its engine, its store in memory and what it told.
class CaseRun {
 public:
  CaseRun(const SuiteContext& context, const ProgramPaths& paths, const CaseInput& input)
      : context_(context),
        trace_(told_, TraceLevel::kActions, /*places=*/false),
        ui_(context.options.on_error),
        owners_(paths, ui_, clock_, [this, &input] { return Store(input); }, /*seed=*/1) {
    owners_.SetTrace(&trace_);
    owners_.actions.SetSandboxed(true);
    owners_.watch.before = [this](const std::string& text) { as_read_ = text; };
    owners_.watch.after = [this] { TellPosting(); };
  }

  CaseResult Run(const std::string& name) {
    Walk();
    trace_.Flush();
    result_.outcome = "# " + name + ": what the script did; tavrin --test DIR --accept " + name +
                      " records it again\n" +
                      WithoutFolders(told_.str(), {Cp1252ToUtf8(context_.home.Home()) + "/", context_.scratch + "/"});
    if (owners_.run.Settings) AppendCounters(result_.outcome, owners_.run.Settings->Counters);
    return std::move(result_);
  }

 private:
  std::unique_ptr<NewsServer> Store(const CaseInput& input) const {
    auto server = std::make_unique<MemoryServer>(context_.scratch + "/store/");
    for (const CasePosting& posting : input.postings) server->Add(posting.group, posting.text);
    return server;
  }

  // After a posting's script: the posting as it was left.
  void TellPosting() {
    const std::string left = ComposedText(owners_.article);
    trace_.NamePosting();
    trace_.Flush();
    told_ << "-- the posting as the script left it" << (left == as_read_ ? " (unchanged)" : "") << ":\n";
    for (const std::string& line : ShownLines(owners_.article, left)) told_ << "  " << Cp1252ToUtf8(line) << "\n";
    if (context_.options.diff) {
      result_.changes += Cp1252ToUtf8(PostingChange(owners_.article, as_read_, left, owners_.run.PostingName()).diff);
    }
  }

  // The run's walk over the case's store; an error that ends it is told.
  void Walk() {
    ToolRun& run = owners_.run;
    ToolRun::Callbacks callbacks = run.StandardCallbacks(nullptr);
    callbacks.LoadSettings = [this, &run] {
      run.LoadSettings();
      // Whatever the settings say: a simulation, and nobody to show postings to.
      run.Settings->TestOnly = true;
      run.Settings->ShowFoundedPostingsWhenSimulate = false;
      run.Settings->MailInfo = false;
      ui_.TellInto(&trace_);
      return true;
    };
    try {
      run.RunTool(callbacks);
    } catch (const EAbort&) {
    } catch (const EProgramEnd& end) {
      Ended("(exit status " + std::to_string(end.ExitStatus()) + ")");
    } catch (const TavrinError& e) {
      Ended(": " + Cp1252ToUtf8(ScriptTrace::Escaped(e.what())) + " (" + e.Kind() + ")");
    } catch (const std::exception& e) {
      Ended(std::string(": ") + e.what());
    }
  }

  void Ended(const std::string& how) {
    trace_.Flush();
    told_ << "== the run ended" << (how.starts_with(':') ? "" : " ") << how << "\n";
  }

  const SuiteContext& context_;
  std::ostringstream told_;
  ScriptTrace trace_;
  SuiteUi ui_;
  SteadyTickClock clock_;
  RunOwners owners_;
  std::string as_read_;  // the posting in hand as read
  CaseResult result_;
};

CaseResult RunCase(const SuiteCase& test_case, std::size_t index, const SuiteContext& context) {
  CaseResult result;
  try {
    const CaseInput input = ReadCase(test_case);
    if (input.postings.empty()) {
      result.problem = "the case holds no posting (NAME.eml, or *.eml files in NAME/ or NAME/GROUP/)";
      return result;
    }
    const ProgramPaths paths = context.home.WithSettingsFile(CaseSettingsFile(context, input, index));
    return CaseRun(context, paths, input).Run(test_case.name);
  } catch (const TavrinError& e) {
    result.problem = Cp1252ToUtf8(e.what());
  } catch (const std::exception& e) {
    result.problem = e.what();
  }
  return result;
}

// A copy of the home's settings without positions, complete: loaded once
// here, so that the cases, which load it at once, only read it. Its
// warnings are told once, on err.
std::string PrepareSettings(const ProgramPaths& home, const std::string& scratch, std::ostream& err) {
  const std::string path = scratch + "/settings.ini";
  const std::string text = FileExists(home.IniFile()) ? ReadWholeFile(home.IniFile()) : "";
  WriteFileAtomically(path, WithoutPositions(text), false);
  TEinstellungen settings;
  settings.IniFileName = path;
  settings.WinIniFileName = home.WinIni();
  settings.SectionName = "Settings";
  settings.Load();
  for (const std::string& warning : settings.Warnings) err << "tavrin: " << Cp1252ToUtf8(warning) << "\n";
  return path;
}

std::vector<CaseResult> RunCases(const std::vector<SuiteCase>& cases, const SuiteContext& context) {
  std::vector<CaseResult> results(cases.size());
  unsigned jobs = context.options.jobs != 0 ? context.options.jobs : std::max(1U, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, cases.size()));
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < cases.size(); i = next++) results[i] = RunCase(cases[i], i, context);
  };
  std::vector<std::thread> workers;
  for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  return results;
}

std::string OutcomeDiff(const std::string& expected, const std::string& outcome, const std::string& name) {
  const std::vector<std::string_view> a = LineViews(expected), b = LineViews(outcome);
  return UnifiedDiff(a, b, name + kExpectedSuffix.data(), name + " (this run)");
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && a[ie] == '0') ++ie;
      while (je < b.size() && b[je] == '0') ++je;
      std::size_t ie_end = ie, je_end = je;
      while (ie_end < a.size() && digit(a[ie_end])) ++ie_end;
      while (je_end < b.size() && digit(b[je_end])) ++je_end;
      const std::string_view na(a.data() + ie, ie_end - ie), nb(b.data() + je, je_end - je);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie_end;
      j = je_end;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  return a < b;  // "01" and "1": some order all the same
}

std::string WithoutPositions(const std::string& ini_text) {
  std::string out;
  bool in_groups = false;
  for (std::string_view rest = ini_text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    std::string_view name = line;
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    if (name.starts_with('[')) {
      const std::size_t close = name.find(']');
      in_groups = close != std::string_view::npos && EqualsIgnoringAsciiCase(name.substr(1, close - 1), "Groups");
    }
    if (!in_groups) out.append(line);
  }
  return out;
}

SuiteContents FindCases(const std::string& dir) {
  SuiteContents contents;
  std::vector<std::string> expected;
  for (const FolderEntry& entry : ReadFolder(dir)) {
    if (entry.folder) {
      contents.cases.push_back({entry.name, dir + "/" + entry.name, true});
    } else if (entry.name.ends_with(kCaseSuffix)) {
      contents.cases.push_back({entry.name.substr(0, entry.name.size() - kCaseSuffix.size()), dir + "/" + entry.name});
    } else if (entry.name.ends_with(kExpectedSuffix)) {
      expected.push_back(entry.name.substr(0, entry.name.size() - kExpectedSuffix.size()));
    }
  }
  for (const std::string& name : expected) {
    const bool has_case = std::any_of(contents.cases.begin(), contents.cases.end(),
                                      [&](const SuiteCase& c) { return c.name == name; });
    if (!has_case) contents.orphans.push_back(name);
  }
  return contents;
}

int RunSuite(const ProgramPaths& home, const SuiteOptions& options, std::ostream& out, std::ostream& err) {
  const SuiteContents contents = FindCases(options.dir);
  for (const std::string& name : options.accept_names) {
    const bool known = std::any_of(contents.cases.begin(), contents.cases.end(),
                                   [&](const SuiteCase& c) { return c.name == name; });
    if (!known) {
      err << "tavrin: --accept " << name << ": " << options.dir << " has no case " << name << " (" << name
          << ".eml or " << name << "/)\n";
      return 2;
    }
  }
  const ScratchFolder scratch("tavrin-test-");
  const SuiteContext context{home, options, scratch.Path(), PrepareSettings(home, scratch.Path(), err)};
  const std::vector<CaseResult> results = RunCases(contents.cases, context);
  const auto accepting = [&](const std::string& name) {
    return options.accept && (options.accept_names.empty() ||
                              std::find(options.accept_names.begin(), options.accept_names.end(), name) !=
                                  options.accept_names.end());
  };
  int passed = 0, failed = 0, accepted = 0;
  for (std::size_t i = 0; i < contents.cases.size(); ++i) {
    const SuiteCase& test_case = contents.cases[i];
    const CaseResult& result = results[i];
    const std::string expected_file = test_case.ExpectedFile(options.dir);
    if (!result.problem.empty()) {
      out << "FAIL " << test_case.name << ": " << result.problem << "\n";
      ++failed;
      continue;
    }
    if (accepting(test_case.name)) {
      WriteFileAtomically(expected_file, result.outcome, false);
      out << "accepted " << test_case.name << "\n";
      ++accepted;
    } else if (!FileExists(expected_file)) {
      out << "FAIL " << test_case.name << ": no expected outcome (" << test_case.name
          << ".expected); see what the script does with --diff, then record it with: tavrin --test " << options.dir
          << " --accept " << test_case.name << "\n";
      ++failed;
    } else if (const std::string expected = ReadWholeFile(expected_file); expected != result.outcome) {
      out << "FAIL " << test_case.name << ": the outcome changed\n"
          << OutcomeDiff(expected, result.outcome, test_case.name);
      ++failed;
    } else {
      out << "ok   " << test_case.name << "\n";
      ++passed;
    }
    if (options.diff && !result.changes.empty()) out << result.changes;
  }
  for (const std::string& name : contents.orphans) {
    err << "tavrin: " << options.dir << "/" << name << ".expected belongs to no case (" << name << ".eml or " << name
        << "/); left as it is\n";
  }
  if (contents.cases.empty()) err << "tavrin: " << options.dir << " holds no case (NAME.eml or NAME/)\n";
  out << passed << " passed, " << failed << " failed";
  if (accepted > 0) out << ", " << accepted << " accepted";
  out << "\n";
  return failed > 0 || contents.cases.empty() ? 1 : 0;
}

}  // namespace tavrin
