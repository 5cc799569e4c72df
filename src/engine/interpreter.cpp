#include "engine/interpreter.h"

#include <cerrno>
#include <cstring>

#include "engine/dry_reader.h"
#include "engine/messages.h"
#include "engine/script_check.h"

#include "article/artikel.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "regex/perlre.h"
#include "settings/einstellungen.h"

namespace tavrin {
namespace {


std::string IncludeReadError(const std::string& path) {
  return "Fehler beim Einlesen der Include-Datei \"" + path + "\"";
}

// Why an include file could not be read, after the message's ": ".
std::string IncludeReadReason(int error) {
  switch (error) {
    case ENOENT: return "die Datei gibt es nicht";
    case EACCES:
    case EPERM: return "keine Leserechte";
    case EISDIR: return "ein Ordner, keine Datei";
    default: return std::strerror(error);
  }
}
const std::string kIncludeNameMissing = R"(Nach "Do Include" muß noch der gewünschte Dateiname folgen)";
const std::string kNoMatchingIf(messages::kNoMatchingIf);

// The text after a keyword, for the "Do Include" test on a trimmed line.
bool StartsWithInclude(std::string_view line, std::string_view& rest) {
  rest = TrimView(line);
  return TakeKeyword("Do", rest) && TakeKeyword("Include", rest);
}

}  // namespace

Interpreter::Interpreter(UserInterface& ui, TArtikel& article, RegexContext& regex, const ProgramPaths& paths,
                         RunHost& host, std::string& article_lines, std::uint32_t random_seed)
    : Engine(ui, article, regex, &paths,
             [this](const std::string& m, const std::string& r) { ReportFromReaders(m, r); },
             random_seed),
      ui_(ui),
      article_(article),
      regex_(regex),
      paths_(paths),
      host_(host),
      article_lines_(article_lines),
      compiled_(Engine, article) {
  RegisterArticleFunctions();
}

std::string Interpreter::ExpandPath(std::string_view name) const { return paths_.InHome(name); }

// ---- Trace ----

void Interpreter::SetTrace(ScriptTrace* trace) {
  trace_ = trace;
  Engine.Cond.SetObserver(trace);
  Engine.Vars.SetObserver(trace);
}

const std::string& Interpreter::TraceFileName(int index) {
  const std::string& path = Skript.FileNameOf(index);
  if (path != trace_path_) {
    trace_path_ = path;
    const std::string& home = paths_.Home();
    const bool in_home = home != "/" && path.size() > home.size() + 1 && path.compare(0, home.size(), home) == 0 &&
                         path[home.size()] == '/';
    trace_file_ = in_home ? path.substr(home.size() + 1) : path;
  }
  return trace_file_;
}

void Interpreter::TraceLine(std::string_view text, bool listed) {
  const int index = Skript.Current - 1;
  if (index < 0 || index >= Skript.Count()) return;
  trace_->Line(LoopStack.size(), TraceFileName(index), Skript.LineNoOf(index), text, listed);
}

void Interpreter::TraceLoopIteration(std::size_t base, int header) {
  if (header < 1 || header > Skript.Count()) return;
  trace_->LoopIteration(base, TraceFileName(header - 1), Skript.LineNoOf(header - 1));
}

// ---- Loading ----

std::uint64_t Interpreter::Generation(const std::string& path) {
  try {
    const ScriptText* text = files_.Read(path);
    return text == nullptr ? 0 : text->generation;
  } catch (const EFileError&) {
    return ~std::uint64_t{0};  // unreadable: never the same as before
  }
}

bool Interpreter::LoadedFilesUnchanged() {
  for (const LoadedFile& f : loaded_files_) {
    if (Generation(f.path) != f.generation) return false;
  }
  return true;
}

bool Interpreter::LoadScript() {
  if (load_reusable_ && LoadedFilesUnchanged()) return false;
  loading_ = true;
  load_reports_ = 0;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{loading_};
  const std::string path = paths_.ScriptFile();
  loaded_files_.assign(1, {path, Generation(path)});
  const ScriptText* text = files_.Read(path);
  if (text == nullptr) {
    Skript.Clear();
  } else {
    if (text->lines.size() > kMaxScriptLines) throw EScriptLimit(path, "mehr als 100000 Zeilen");
    WarnUnmappable(path, *text);
    Skript.LoadFromStrings(path, text->lines);
    ExpandIncludes(text->bytes);
  }
  load_reusable_ = load_reports_ == 0;
  return true;
}

void Interpreter::WarnUnmappable(const std::string& path, const ScriptText& text) {
  if (text.unmappable == 0) return;
  std::string lines;
  for (const int line : text.unmappable_lines) lines += (lines.empty() ? "" : ", ") + std::to_string(line);
  // Once for these lines of the file: the script is read again before
  // every posting and after every edit, and the same lines need saying once.
  if (!warned_.insert(path + '\n' + lines).second) return;
  const bool one = text.unmappable_lines.size() == 1;
  ui_.ShowInfo(path + ":" + std::to_string(text.unmappable_lines.front()) + ": " + std::to_string(text.unmappable) +
                   " Zeichen, die es in Windows-1252 nicht gibt, " + (one ? "in Zeile " : "in den Zeilen ") + lines +
                   "; sie wurden durch \"?\" ersetzt.",
               "Zeichen außerhalb von Windows-1252");
}

void Interpreter::ExpandIncludes(std::size_t bytes) {
  TSkript::IncludeWalk walk(Skript);
  // A report shows the script as it stands at the position.
  struct Open {
    TSkript::IncludeWalk*& slot;
    ~Open() { slot = nullptr; }
  } open{include_walk_ = &walk};
  int expansions = 0;
  while (!walk.AtEnd()) {
    Skript.Current = walk.Position() + 1;
    std::string_view rest;
    // A copy: the line itself is replaced while it is read.
    const std::string line = walk.Here().Text;
    if (expansions >= kMaxIncludeExpansions || walk.Here().Kind != lkStatement || !StartsWithInclude(line, rest)) {
      walk.Advance();
      expansions = 0;
      continue;
    }
    std::string name;
    bool named = false;
    try {
      named = Engine.Str.EvalStr(rest, name);
    } catch (const TavrinError& e) {
      if (e.EndsRun()) throw;
      ScriptError(e.ScriptErrorText(), std::string(TrimView(line)));
      walk.Advance();
      expansions = 0;
      continue;
    }
    if (!named) {
      ScriptError(kIncludeNameMissing, std::string(TrimView(line)));
    } else {
      const std::string path = ExpandPath(name);
      walk.Blank();
      try {
        const ScriptText* included = files_.Read(path);
        if (included == nullptr) throw EFileError("no such file", ENOENT);
        loaded_files_.push_back({path, included->generation});
        // Twenty levels of two includes each would be a million lines.
        if (walk.Size() - 1 + included->lines.size() > kMaxScriptLines) {
          throw EScriptLimit(path, "das Skript hätte mit ihr mehr als 100000 Zeilen");
        }
        if ((bytes += included->bytes) > kMaxScriptSize) {
          throw EScriptLimit(path, "das Skript wäre mit ihr größer als 64 MiB");
        }
        WarnUnmappable(path, *included);
        // Copied: a self-include reads the same cache entry again.
        const std::vector<std::string> lines = included->lines;
        walk.Include(path, lines);
      } catch (const EScriptLimit& e) {
        ScriptError(IncludeReadError(path) + ": " + e.Reason(), std::string(TrimView(line)));
      } catch (const EFileError& e) {
        ScriptError(IncludeReadError(path) + ": " + IncludeReadReason(e.SystemError() != 0 ? e.SystemError() : EIO),
                    std::string(TrimView(line)));
      }
    }
    ++expansions;
  }
}

void Interpreter::CheckScript() {
  ResetForRun();
  LoadScript();
  for (const ScriptFinding& finding : CheckScript(Skript)) {
    Skript.Current = finding.line + 1;
    ScriptError(finding.message, "");
  }
}

// ---- The run ----

void Interpreter::ResetForPosting() {
  article_.ArticleChanged = false;
  article_.Intro.clear();
  Engine.Vars.ClearVars();
  LoopStack.clear();
}

void Interpreter::ResetForRun() {
  Engine.If.Reset();
  State = RunState::Running;
  Skript.Current = 1;
}

void Interpreter::ProcessArticle(std::string& article_lines, TEinstellungen& settings) {
  if (article_lines.empty()) return;
  // Every action composes the lines afresh from the model; until then the
  // model alone holds the posting, so that a large one is not held twice.
  std::string text;
  text.swap(article_lines);
  article_.SetText(std::move(text));
  RunOnArticle(settings);
}

void Interpreter::ProcessParsedArticle(TArtikel& article, TEinstellungen& settings) {
  std::swap(article_, article);
  RunOnArticle(settings);
}

void Interpreter::RunOnArticle(TEinstellungen& settings) {
  settings_ = &settings;
  posting_had_error_ = false;
  if (line_depth_ == 0) retired_lines_.clear();
  struct TracedPosting {
    ScriptTrace* trace;
    ~TracedPosting() {
      if (trace != nullptr) trace->EndPosting();
    }
  } traced{trace_};
  if (trace_ != nullptr) trace_->BeginPosting(host_.PostingName());
  LoadScript();
  // Its files were just looked at: RunScript need not look again.
  files_checked_ = true;
  RunScript();
}

bool Interpreter::RunScript() {
  article_.ArticleChanged = false;
  if (!(files_checked_ && load_reusable_)) LoadScript();
  files_checked_ = false;
  ResetForPosting();
  if (!SetOptionNames.empty() && settings_ != nullptr) {
    // The previous posting's script set options: back to the INI values.
    settings_->OptionNames = nullptr;
    settings_->OptionValues = nullptr;
    settings_->Load();
  }
  SetOptionNames.clear();
  SetOptionValues.clear();
  RunLoop();
  return article_.ArticleChanged;
}

void Interpreter::RunLoop() {
  ResetForRun();
  while (Skript.Current <= Skript.Count() && State != RunState::Ended) {
    // Comment lines have nothing to run and nothing to show.
    const TZeile& line = Skript.Line(Skript.Current - 1);
    if (line.Kind == lkComment && !line.Continued && State == RunState::Running) {
      ++Skript.Current;
      continue;
    }
    ExecuteLine();
  }
}

void Interpreter::ExecuteLine() {
  const int index = Skript.Current - 1;
  const TZeile& source = Skript.Line(index);
  const LineKind kind = source.Kind;
  const bool continued = source.Continued;
  if (kind == lkComment && !continued && State == RunState::Running) {
    ++Skript.Current;  // nothing to run, nothing to show
    return;
  }
  // The compiled form stays whole while the line runs, even when a report
  // reloads the script under it.
  const CompiledLine& line = CompiledAt(index);
  struct Level {
    std::size_t& depth;
    ~Level() { --depth; }
  } level{++line_depth_};
  // A line run again after an edit must find the blocks as it found them:
  // an If that failed may have opened its block already.
  const IfLevel before = IfLevel::Of(Engine.If);
  int extra = 0;
  try {
    if (kind == lkStatement && !continued) {
      RunStatementLine(line);
    } else if (!continued) {
      RunLine(line.text, kind, &line);
    } else {
      // A line continued with "_" is joined anew each time, into a copy.
      // One buffer per nesting level (a Sub runs its lines inside the GoSub
      // line) keeps the copy free of allocations once the buffers have grown.
      while (line_buffers_.size() < line_depth_) line_buffers_.emplace_back();
      std::string& text = line_buffers_[line_depth_ - 1];
      text.assign(line.text);
      ExecuteContinuedLine(text, kind, extra);
    }
  } catch (const TavrinError& e) {
    if (e.EndsRun()) throw;
    // A failure inside the line (arithmetic, a pattern, a file the script
    // names) belongs to this line and this posting: reported like any
    // script error, so that the run can skip it and go on.
    ScriptError(e.ScriptErrorText(), "");
    LeaveFailedLine(extra, before);
    return;
  } catch (const LineSkipped&) {
    LeaveFailedLine(extra, before);
    return;
  } catch (const EAbort&) {
    switch (State) {
      case RunState::Retry:
        State = RunState::Running;
        before.RestoreTo(Engine.If);
        break;
      case RunState::Step:
        Skript.Current += extra + 1;
        break;
      case RunState::Continue:
        Skript.Current += extra + 1;
        State = RunState::Running;
        break;
      case RunState::Ended:
      case RunState::Running:
        break;
    }
    return;
  }
  switch (State) {
    case RunState::Retry:
      State = RunState::Running;
      before.RestoreTo(Engine.If);
      break;
    case RunState::Step: {
      // The state after this line, then the next choice; the run goes on
      // to the next line whatever it is.
      const int next = Skript.Current + extra + 1;
      ScriptError("", "");
      Skript.Current = next;
      break;
    }
    default:
      Skript.Current += extra + 1;
      break;
  }
}

void Interpreter::LeaveFailedLine(int extra, const IfLevel& before) {
  // The line cannot go on after the failure: it runs again (after an edit)
  // or the run goes on after it.
  if (State == RunState::Retry) {
    State = RunState::Running;
    before.RestoreTo(Engine.If);
    return;
  }
  Skript.Current += extra + 1;
  if (State == RunState::Continue) State = RunState::Running;
}

bool Interpreter::FailedCondition(const TavrinError& e, bool on_failure) {
  if (e.EndsRun()) throw;
  ScriptError(e.ScriptErrorText(), "");
  return ConditionAfterReport(on_failure);
}

void Interpreter::ReportFromReaders(const std::string& message, const std::string& rest) {
  // Not inside a report (the debugger's reload), a load or the evaluations
  // outside a line (--eval): those go on as they are.
  const bool in_line = line_depth_ > 0 && error_depth_ == 0 && !loading_;
  ScriptError(message, rest);
  if (in_line && State == RunState::Continue && ui_.Unattended()) throw LineSkipped();
}

bool Interpreter::ConditionAfterReport(bool on_failure) {
  // Run again: the line starts afresh, from the If state it found.
  if (State == RunState::Retry) throw EAbort();
  if (State == RunState::Continue) State = RunState::Running;
  if (trace_ != nullptr) [[unlikely]] trace_->Note(std::string("the condition counts as ") + (on_failure ? "true" : "false"));
  return on_failure;
}

void Interpreter::ExecuteContinuedLine(std::string& text, LineKind kind, int& extra) {
  extra = Skript.JoinedLine(Skript.Current - 1, text);
  RunLine(text, kind, nullptr);
}

void Interpreter::RunLine(std::string_view text, LineKind kind, const CompiledLine* line) {
  if (text.empty() || text.front() == '#' || text.front() == ':' || text.front() == ';') return;
  const bool runs = Engine.If.ExecFlag(Engine.If.IfDepth);
  if (trace_ != nullptr && kind != lkStatement) [[unlikely]] {
    // A Sub's definition is skipped where the run comes to it; its End Sub
    // returns from a call whatever the branch.
    TraceLine(text, kind == lkEndSub || (runs && kind != lkSub && kind != lkComment && kind != lkLabel));
  }
  switch (kind) {
    case lkStatement:
      if (line != nullptr) {
        RunStatementLine(*line);
      } else {
        RunStatementLine(*CompileLine(text, /*expressions=*/false));
      }
      break;
    case lkSub:
      SkipSubDefinition(text);
      break;
    case lkEndSub:
      ReturnFromSub();
      break;
    case lkFor:
    case lkForDo:
      if (runs) ForStatement(text);
      break;
    case lkNext:
      if (runs) NextStep();
      break;
    case lkWhile:
      if (runs) WhileStatement(text);
      break;
    case lkWend:
      if (runs) WendStep();
      break;
    case lkRepeat:
      if (runs) RepeatStart();
      break;
    case lkUntil:
      if (runs) UntilStep();
      break;
    case lkEndless:
      if (runs) EndlessStart();
      break;
    case lkLoop:
      if (runs) LoopStep();
      break;
    case lkComment:
    case lkLabel:
      break;
  }
}

void Interpreter::SkipSubDefinition(std::string_view text) {
  text = AfterKindKeyword(text, "Sub");
  const int header = Skript.Current;
  do {
    ++Skript.Current;
    if (Skript.Current > Skript.Count()) {
      // Reported at the Sub line, not past the end of the script, so that
      // the report names a file and line; the run ends after it.
      Skript.Current = header;
      ScriptError(messages::NoEndSub(text), "");
      Skript.Current = Skript.Count();
      return;
    }
  } while (Skript.Line(Skript.Current - 1).Kind != lkEndSub);
}

void Interpreter::StopScript() {
  State = RunState::Ended;
  throw EAbort();
}

// ---- Errors ----

std::vector<ScriptFinding> Interpreter::CheckScript(const TSkript& script) const {
  DryReader dry(Engine);
  const LineReader lines = [this](std::string_view text, bool expressions) { return CompileLine(text, expressions); };
  return CheckScriptText(script, dry, lines);
}

void Interpreter::ShowFindingsOfReload() {
  const std::vector<ScriptFinding> findings = CheckScript(Skript);
  if (findings.empty()) return;
  // What --check would say of the edited script, before its lines run.
  std::string text = "Das neu geladene Skript enthält Fehler:";
  for (const ScriptFinding& f : findings) {
    text += "\n" + Skript.FileNameOf(f.line) + ":" + std::to_string(Skript.LineNoOf(f.line)) + ": " + f.message;
  }
  ui_.ShowMessage(text);
}

std::shared_ptr<const std::vector<std::string>> Interpreter::WholeScript() {
  // While includes are expanded, the lines shown are those of the moment.
  if (include_walk_ == nullptr && whole_script_ && whole_script_version_ == Skript.Version()) return whole_script_;
  auto lines = std::make_shared<std::vector<std::string>>();
  lines->reserve(static_cast<std::size_t>(Skript.Count()));
  for (const TZeile& z : Skript.AllLines()) lines->push_back(z.Text);
  if (include_walk_ != nullptr) return lines;
  whole_script_ = std::move(lines);
  whole_script_version_ = Skript.Version();
  return whole_script_;
}

void Interpreter::ScriptError(const std::string& message, const std::string& rest) {
  // A report while the debugger's own reload reports (a missing include,
  // say) would open the debugger again and again; it was reported once.
  if (loading_) ++load_reports_;
  if (!message.empty()) {
    ++ErrorsReported;
    if (!posting_had_error_) host_.NoteScriptErrorInPosting();
    posting_had_error_ = true;
  }
  if (error_depth_ > 0) return;
  ++error_depth_;
  // While includes are expanded, the report sees the script as it stands.
  struct Shown {
    TSkript::IncludeWalk* walk;
    explicit Shown(TSkript::IncludeWalk* w) : walk(w) {
      if (walk != nullptr) walk->Show();
    }
    ~Shown() {
      if (walk != nullptr) walk->Hide();
    }
  } shown{include_walk_};
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{error_depth_};
  DebuggerView view;
  view.message = message;
  view.posting = host_.PostingName();
  view.rest = rest;
  if (Skript.Count() >= Skript.Current && Skript.Current >= 1) {
    const int i = Skript.Current - 1;
    view.line_number = Skript.LineNoOf(i);
    view.line_text = Skript.Line(i).Text;
    view.script_file = Skript.FileNameOf(i);
  }
  view.whole_script = WholeScript();
  view.state_dump = StateDump();
  view.article_text = article_.ForDisplay(article_.GetText());
  view.vocabulary = &Vocabulary();
  if (trace_ != nullptr && !message.empty()) {
    trace_->Error(view.script_file.empty() ? "-" : TraceFileName(Skript.Current - 1), view.line_number, message);
    trace_->Flush();
  }
  State = ui_.ShowDebugger(view);
  if (trace_ != nullptr && !message.empty()) TraceErrorOutcome();
  // Edits made in the debugger take effect now; a report of the loader
  // itself goes on with the load in progress instead, which would
  // otherwise lose the reports of the lines after this one.
  if (!loading_) {
    const std::int32_t current = Skript.Current;
    // Only an edit is worth the list: a script whose last load reported is
    // loaded again each time, and its findings were told already.
    const bool edited = !LoadedFilesUnchanged();
    if (LoadScript() && edited) ShowFindingsOfReload();
    Skript.Current = current;
  }
  if (State == RunState::Ended) {
    // An unattended run that ends on an error has failed; a user who chose
    // to end has not.
    throw EProgramEnd(!message.empty() && ui_.Unattended() ? 1 : 0);
  }
}

void Interpreter::TraceErrorOutcome() {
  switch (State) {
    case RunState::Ended:
      trace_->AfterError("the run ends");
      trace_->Flush();
      break;
    case RunState::Retry:
      trace_->AfterError("the line runs again");
      break;
    case RunState::Step:
      trace_->AfterError("one line at a time");
      break;
    case RunState::Running:
    case RunState::Continue:
      trace_->AfterError("going on after the line");
      break;
  }
}

std::string Interpreter::StackFrameLabel(std::size_t& i) const {
  const LoopEntry& head = StackEntry(i);
  const std::size_t left = LoopStack.size() - i;
  const std::string line = head.Number >= 1 && head.Number <= Skript.Count()
                               ? " (Zeile " + std::to_string(Skript.LineNoOf(head.Number - 1)) + ")"
                               : "";
  if (head.Text == messages::kForFrame && left >= 5) {
    const std::string label = "For %" + StackEntry(i + 1).Text + "%: " + StackEntry(i + 2).Text + " bis " +
                              StackEntry(i + 3).Text + ", Schritt " + StackEntry(i + 4).Text + line;
    i += 5;
    return label;
  }
  if (head.Text == messages::kWhileFrame && left >= 2) {
    const std::string label = "While " + StackEntry(i + 1).Text + line;
    i += 2;
    return label;
  }
  if (head.Text == messages::kRepeatFrame && left >= 2) {
    const std::string& until = StackEntry(i + 1).Text;
    const std::string label = "Repeat" + line + (until.empty() ? "" : ", Until " + until);
    i += 2;
    return label;
  }
  if (head.Text == messages::kEndlessFrame) {
    ++i;
    return "Endless" + line;
  }
  ++i;
  return head.Text + (head.Text.starts_with("Sub ") && !line.empty() ? ", GoSub" + line : "");
}

std::vector<std::string> Interpreter::StateDump() const {
  std::vector<std::string> dump;
  std::int32_t line_number = 0;
  std::string line_text;
  if (Skript.Count() >= Skript.Current && Skript.Current >= 1) {
    line_number = Skript.LineNoOf(Skript.Current - 1);
    line_text = Skript.Line(Skript.Current - 1).Text;
  }
  dump.push_back("Zeile " + std::to_string(line_number) + "/" + std::to_string(Skript.Count()) + ": " + line_text);
  const IfState& s = Engine.If;
  if (s.IfDepth >= 1) {
    dump.emplace_back();
    dump.emplace_back("Bedingte Ausführung:");
    for (int d = 1; d <= s.IfDepth; ++d) {
      dump.push_back("  " + std::string(static_cast<std::size_t>(d - 1), ' ') +
                     (s.ExecFlag(d) ? "Wird ausgeführt" : "Wird ignoriert"));
    }
  }
  if (!LoopStack.empty()) {
    dump.emplace_back();
    dump.emplace_back("Stack:");
    for (std::size_t i = 0; i < LoopStack.size();) dump.push_back("  " + StackFrameLabel(i));
  }
  const VariableStore& vars = Engine.Vars;
  if (vars.Count() > 0) {
    dump.emplace_back();
    dump.emplace_back("Variablen:");
    const auto with_lines = [&dump](const std::string& head, const std::string& value) {
      const std::vector<std::string> lines = SplitLines(value);
      dump.push_back(head + (lines.empty() ? "" : lines.front()) + "\"");
      for (std::size_t k = 1; k < lines.size(); ++k) dump.push_back("       <CRLF>" + lines[k]);
    };
    for (std::size_t i = 0; i < vars.Count(); ++i) {
      const VarEntry& e = vars.Entry(i);
      switch (e.Kind) {
        case VarKind::vkVariable:
          with_lines("  Global %" + e.Name + "%=\"", e.Value);
          break;
        case VarKind::vkParam:
          with_lines("      Parameter %" + e.Name + "%=\"", e.Value);
          break;
        case VarKind::vkVarParam:
          dump.push_back("      Var-Parameter %" + e.Name + "% entspricht/ändert %" + e.Value + "%");
          break;
        case VarKind::vkFrameTop:
          dump.push_back("  Ausführung von Sub " + e.Value);
          break;
        case VarKind::vkFrameBottom:
          break;
      }
    }
  }
  if (!SetOptionNames.empty()) {
    dump.emplace_back();
    dump.emplace_back("Neu gesetzte Optionen:");
    for (std::size_t i = 0; i < SetOptionNames.size(); ++i) {
      dump.push_back("  " + SetOptionNames[i] + "=" + SetOptionValues[i]);
    }
  }
  if (!article_.Intro.empty()) {
    dump.emplace_back();
    dump.emplace_back(R"(Einleitungszeile(n) "Intro":)");
    for (const std::string_view line : article_.Intro) dump.push_back("  " + std::string(line));
  }
  return dump;
}

}  // namespace tavrin
