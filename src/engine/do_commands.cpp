// The "Do" commands, recognised by their keywords in a fixed order.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "article/artikel.h"
#include "article/transformations.h"
#include "engine/do_readers.h"
#include "engine/interpreter.h"
#include "engine/messages.h"
#include "expr/string_utils.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "settings/counters.h"
#include "settings/einstellungen.h"

namespace tavrin {
// Carries out the script's Do commands from one static table, whose rows pair a keyword sequence
// with an action and, where there is something to check, a reader that does not act. FindDoRow
// takes the first row that matches; DoCommand runs it straight from the text, while RunDoRow runs
// it by the index found earlier. The handlers in DoCommands read their parameters, return when the
// reader refuses them, and then work on the interpreter's article, settings, host or user
// interface. The counter commands have a second path, in which CompileCounterCommand prepares
// steps and RunCompiledCounterCommand executes them.
struct Interpreter::DoRow {
  std::vector<const char*> keywords;  // all of them, in this order
  void (*run)(Interpreter&, std::string_view);
  // What the command reads, without acting (the check of a script).
  void (*read)(EngineState&, std::string_view) = nullptr;
};

namespace {

// A reader as a row keeps it: what it reads is dropped.
template <typename Args, bool (*Read)(EngineState&, std::string_view, Args&)>
void ReadOnly(EngineState& engine, std::string_view text) {
  Args args;
  Read(engine, text, args);
}

// For readers that move the text they are given: text is a local copy of the view, so the caller's
// stays where it was.
void ReadStringOnly(EngineState& engine, std::string_view text,
                    bool (*read)(EngineState&, std::string_view&, std::string&)) {
  std::string value;
  read(engine, text, value);
}

// A program or document and its arguments as the trace shows them.
std::string ProgramText(const std::string& program, const ProgramParameters& parameters) {
  std::string text = ScriptTrace::Quoted(program);
  // Each argument is quoted by itself, so that one containing a space still shows as one argument.
  for (const std::string& argument : parameters.arguments) text += " " + ScriptTrace::Quoted(argument);
  return text;
}

}  // namespace

// The Do commands' actions, each reading its parameters with its reader
// (do_readers.h) first. A friend of the interpreter, so that the commands
// reach its services without the interpreter's header listing them.
struct DoCommands {
  // Runs an action on the composed output, puts the body back, reports its
  // error and stops the script when the user ended the viewer.
  template <typename Action>
  static void WithComposedOutput(Interpreter& self, Action action);
  // verb: how the trace names the start ("open ", "print ", "run ").
  static void StartDocumentReported(Interpreter& self, bool print, const std::string& document,
                                    const ProgramParameters& parameters, const char* verb);
  static void ShowInfo(Interpreter& self, std::string_view text);
  static void WriteCommand(Interpreter& self, std::string_view text);
  static void ExportAs(Interpreter& self, std::string_view text);
  static void DefineCounters(Interpreter& self, std::string_view text);
  static void IncrementCounter(Interpreter& self, std::string_view text);
  static void SortCommand(Interpreter& self, std::string_view text);
  static void RepairCommand(Interpreter& self, std::string_view text);
  static void ConvertCommand(Interpreter& self, std::string_view text);
  static void ReplaceCommand(Interpreter& self, std::string_view text);
  static void OpenCommand(Interpreter& self, std::string_view text);
  static void PrintCommand(Interpreter& self, std::string_view text);
  static void ExecCommand(Interpreter& self, std::string_view text);
  static void CopyCommand(Interpreter& self, std::string_view text);
  static void SaveChanges(Interpreter& self, std::string_view text);
  static void TouchCommand(Interpreter& self, std::string_view text);
};

template <typename Action>
void DoCommands::WithComposedOutput(Interpreter& self, Action action) {
  self.article_.ComposeOutput(self.article_lines_);
  ActionResult result;
  try {
    result = action();
  } catch (...) {
    // The composed output must not stay in the article when the action throws, as later statements
    // would then work on it.
    self.article_.RestoreBody();
    throw;
  }
  // Restored before the error is reported and the script stopped, so that both find the article's
  // own body. An error and a stop are independent; one action can cause both.
  self.article_.RestoreBody();
  if (!result.error.empty()) self.ScriptError(result.error, "");
  if (!result.go_on) self.StopScript();
}

void DoCommands::ShowInfo(Interpreter& self, std::string_view text) {
  // The caption is preset, so that a command that gives none still shows one.
  ShowInfoArgs args{"", Interpreter::kDefaultCaption};
  if (ReadShowInfo(self.Engine, text, args)) self.ui_.ShowInfo(args.message, args.caption);
}

// Writes either one entry of an ini file or a whole text file, as the reader decided. The
// parameters are read before the sandbox is asked about, so mistakes in them are reported there
// too.
void DoCommands::WriteCommand(Interpreter& self, std::string_view text) {
  WriteArgs args;
  if (!ReadWrite(self.Engine, text, args)) return;
  const bool sandboxed = self.host_.Sandboxed();
  if (self.trace_ != nullptr) [[unlikely]] {
    const std::string what = args.ini ? ScriptTrace::Quoted(args.key) + " = " + ScriptTrace::Quoted(args.value) +
                                            " into [" + args.section + "] of " + ScriptTrace::Quoted(args.file)
                                      : ScriptTrace::Quoted(args.value) + " into " + ScriptTrace::Quoted(args.file);
    // Traced before writing: the entry tells what was attempted, and a failure follows as a script
    // error.
    self.trace_->Action("write " + what + (sandboxed ? " (not written)" : ""));
  }
  if (sandboxed) return;
  if (args.ini) {
    // A name without a folder lives in the per-user config folder.
    if (args.file.find('/') == std::string::npos) self.paths_.EnsureConfigFolder();
    IniFile ini(self.paths_.IniPath(args.file));
    ini.WriteString(args.section, args.key, args.value);
    return;
  }
  try {
    // Splitting at CR LF and joining again gives the file the line ends of JoinLines. A file error
    // becomes a script error; other exceptions pass on to the caller.
    WriteFileAtomically(self.ExpandPath(args.file), JoinLines(SplitAtCrLf(args.value)), /*refuse_read_only=*/true);
  } catch (const EFileError& e) {
    self.ScriptError(e.what(), "");
  }
}

void DoCommands::ExportAs(Interpreter& self, std::string_view text) {
  std::string pattern;
  if (!ReadExportPattern(self.Engine, text, pattern)) return;
  if (pattern.find('*') == std::string::npos) {
    self.ScriptError("Nach \"Do Export as\" muss noch ein Dateiname mit \"*\" kommen.", std::string(text));
    return;
  }
  const std::string path = self.ExpandPath(pattern);
  // Without settings nothing is exported, though the pattern has been checked and reported on by
  // then.
  if (self.settings_ != nullptr)
    WithComposedOutput(self, [&] { return self.host_.ExportArticle(path, *self.settings_); });
}

void DoCommands::DefineCounters(Interpreter& self, std::string_view text) {
  std::vector<std::optional<std::string>> names;
  // The whole list is read before the first counter is defined, so a list the reader refuses
  // defines none of them.
  if (!ReadCounterNames(self.Engine, text, names) || self.settings_ == nullptr) return;
  TCounterList& counters = self.settings_->Counters;
  for (const auto& name : names) {
    // An entry without a name stands for a separator between counters.
    if (name) {
      DefineCounter(counters, *name);
    } else {
      AddCounterSeparator(counters);
    }
  }
}

void DoCommands::IncrementCounter(Interpreter& self, std::string_view text) {
  std::string name, sub_name;
  if (!ReadCounterIncrement(self.Engine, text, name, sub_name)) return;
  // Tested after reading, so that faulty parameters are reported even where there are no counters
  // to increment.
  if (self.settings_ == nullptr) return;
  IncCounter(self.settings_->Counters, name, sub_name);
  if (self.trace_ != nullptr) [[unlikely]] self.trace_->Counted(name, sub_name);
}

void DoCommands::SortCommand(Interpreter& self, std::string_view text) {
  std::string_view fields;
  if (ReadSortHeader(self.Engine, text, fields)) SortHeader(self.article_, fields);
}

void DoCommands::RepairCommand(Interpreter& self, std::string_view text) {
  if (ReadRepair(self.Engine, text)) RepairOEQuotings(self.article_);
}

void DoCommands::ConvertCommand(Interpreter& self, std::string_view text) {
  using Kind = ConvertArgs::Kind;
  ConvertArgs args;
  if (!ReadConvert(self.Engine, text, args)) return;
  switch (args.kind) {
    case Kind::kQPHeader:
      ConvertQPHeader(self.article_);
      break;
    case Kind::kQPBody:
      ConvertQPBody(self.article_);
      break;
    case Kind::kOEBeginBug:
      FixOEBeginBug(self.article_);
      break;
    case Kind::kOEKillFalseReBug:
      FixOEKillFalseReBug(self.article_);
      break;
    case Kind::kBoxQuotes:
      // No BoxQuote definition can be filled, so the posting stays as it
      // is; a number outside 1..9 is still refused as before.
      if (args.box_quote < 1 || args.box_quote >= 10) {
        throw EConvertError("Fehler bei Bereichsprüfung (BoxQuote-Definition " +
                            std::to_string(static_cast<long>(args.box_quote)) + ")");
      }
      break;
  }
}

void DoCommands::ReplaceCommand(Interpreter& self, std::string_view text) {
  ReplaceArgs args;
  if (!ReadReplace(self.Engine, text, args)) return;
  ReplaceInList(args.search, args.replacement, args.mode, args.area, args.variable, args.from, args.to,
                self.Engine.Text);
}

void DoCommands::StartDocumentReported(Interpreter& self, bool print, const std::string& document,
                                       const ProgramParameters& parameters, const char* verb) {
  // In the sandbox the start is traced but counts as no failure, so the script goes on without a
  // report.
  if (self.host_.Sandboxed()) {
    if (self.trace_ != nullptr) self.trace_->Action(verb + ProgramText(document, parameters) + " (not started)");
    return;
  }
  // A result below 32 is a failure: 2 is traced as " failed (2)" and reported as "Fehler #2",
  // while 32 passes without a report. The trace comes after the start because it includes this
  // result.
  const int result = self.host_.StartDocument(print, document, parameters.arguments);
  if (self.trace_ != nullptr) [[unlikely]] {
    self.trace_->Action(verb + ProgramText(document, parameters) +
                        (result < 32 ? " failed (" + std::to_string(result) + ")" : ""));
  }
  if (result < 32) {
    // Trim drops the space left behind the document's name when there are no parameters.
    self.ScriptError(
        "Fehler #" + std::to_string(result) + " beim Aufruf von \"" + Trim(document + " " + parameters.text) + "\"",
        "");
  }
}

// Differs from PrintCommand in the print flag, given to both the reader and the starter, and in
// the trace's verb. The two flags must agree.
void DoCommands::OpenCommand(Interpreter& self, std::string_view text) {
  std::string document;
  ProgramParameters parameters;
  if (ReadDocument(self.Engine, text, false, document, parameters))
    StartDocumentReported(self, false, document, parameters, "open ");
}

void DoCommands::PrintCommand(Interpreter& self, std::string_view text) {
  std::string document;
  ProgramParameters parameters;
  if (ReadDocument(self.Engine, text, true, document, parameters))
    StartDocumentReported(self, true, document, parameters, "print ");
}

// Serves both "Do Exec" and "Do Run". A test run shows the article instead of starting anything;
// otherwise the program is started and left alone, or run to its end when the command asks to
// wait.
void DoCommands::ExecCommand(Interpreter& self, std::string_view text) {
  ExecArgs args;
  if (!ReadExec(self.Engine, text, args)) return;
  const ProgramParameters& parameters = args.parameters;
  // Decided before any call to the host, so that a test run starts nothing, with or without
  // waiting.
  if (self.settings_ != nullptr && self.settings_->TestOnly) {
    if (self.trace_ != nullptr) [[unlikely]] {
      self.trace_->Action("run " + ProgramText(args.program, parameters) + (args.wait ? " and wait" : "") +
                          " (simulated)");
    }
    if (!self.settings_->ShowFoundedPostingsWhenSimulate) return;
    const std::string caption = std::string(args.wait ? "Aufruf incl. Warten von \"" : "Aufruf ohne Warten von \"") +
                                args.program + "\" mit Parameter \"" + parameters.text + "\"";
    const std::string shown = self.article_.ForDisplay(self.article_.GetText());
    // A false answer from the viewer ends the script, as go_on does after an action on the
    // composed output.
    if (!self.ui_.ShowArticle(caption, shown, [&self] { self.ScriptError("", ""); }))
      self.StopScript();
    return;
  }
  if (!args.wait) {
    // The sandbox, the trace and the error report of this case are handled by the shared starter.
    StartDocumentReported(self, false, args.program, parameters, "run ");
    return;
  }
  const bool ran = self.host_.RunAndWait(args.program, parameters.arguments);
  if (self.trace_ != nullptr) [[unlikely]] {
    self.trace_->Action("run " + ProgramText(args.program, parameters) + " and wait" + (ran ? "" : ": failed"));
  }
  // RunAndWait tells success or failure and no more, so this report carries no error number,
  // unlike the one for a plain start.
  if (!ran) {
    self.ScriptError("Fehler beim Ausführen von \"" + Trim(args.program + " " + parameters.text) + "\"", "");
  }
}

void DoCommands::CopyCommand(Interpreter& self, std::string_view text) {
  std::string group;
  // The group is read first, so its mistakes are reported even when missing settings prevent the
  // copy.
  if (!ReadCopyGroup(self.Engine, text, group) || self.settings_ == nullptr) return;
  WithComposedOutput(self, [&] { return self.host_.CopyArticle(group, *self.settings_); });
}

void DoCommands::SaveChanges(Interpreter& self, std::string_view) {
  // An Intro alone is reason enough to save, even when ArticleChanged is false; with neither, the
  // stored article is left alone.
  if (self.settings_ == nullptr || (!self.article_.ArticleChanged && self.article_.Intro.empty())) return;
  WithComposedOutput(self, [&] { return self.host_.ReplaceArticle(*self.settings_); });
}

void DoCommands::TouchCommand(Interpreter& self, std::string_view text) {
  std::string pattern;
  if (!ReadTouchPattern(self.Engine, text, pattern)) return;
  // The reader can succeed with an empty pattern, so it is caught here and answered with the
  // syntax before it reaches TouchGroups.
  if (pattern.empty()) {
    self.ScriptError(
        "Korrekte Syntax: \"Do Touch <Gruppenauswahl>\", wobei <Gruppenauswahl> als regulärer Ausdruck "
        "interpretiert wird.",
        std::string(text));
    return;
  }
  self.host_.TouchGroups(pattern);
}

// Built on the first call and not changed afterwards, so row addresses and indexes stay valid for
// compiled statements. The order matters because the first match wins: a row {"Copy"} placed ahead
// of {"Copy", "to", "Group"} would hide it.
const std::vector<Interpreter::DoRow>& Interpreter::DoRows() {
  static const std::vector<DoRow> kRows = {
      {{"Show"}, &DoCommands::ShowInfo, &ReadOnly<ShowInfoArgs, ReadShowInfo>},
      {{"Sort"},
       &DoCommands::SortCommand,
       [](EngineState& e, std::string_view t) {
         std::string_view fields;
         ReadSortHeader(e, t, fields);
       }},
      {{"Repair"}, &DoCommands::RepairCommand, [](EngineState& e, std::string_view t) { ReadRepair(e, t); }},
      {{"Write"}, &DoCommands::WriteCommand, &ReadOnly<WriteArgs, ReadWrite>},
      {{"Open"},
       &DoCommands::OpenCommand,
       [](EngineState& e, std::string_view t) {
         std::string document;
         ProgramParameters parameters;
         ReadDocument(e, t, false, document, parameters);
       }},
      {{"Print"},
       &DoCommands::PrintCommand,
       [](EngineState& e, std::string_view t) {
         std::string document;
         ProgramParameters parameters;
         ReadDocument(e, t, true, document, parameters);
       }},
      {{"Exec"}, &DoCommands::ExecCommand, &ReadOnly<ExecArgs, ReadExec>},
      {{"Run"}, &DoCommands::ExecCommand, &ReadOnly<ExecArgs, ReadExec>},
      {{"Replace"}, &DoCommands::ReplaceCommand, &ReadOnly<ReplaceArgs, ReadReplace>},
      {{"Convert"}, &DoCommands::ConvertCommand, &ReadOnly<ConvertArgs, ReadConvert>},
      {{"Export", "as"},
       &DoCommands::ExportAs,
       [](EngineState& e, std::string_view t) {
         // Taken before the reader runs, since the test below needs the parameter as the script
         // spells it, not its value.
         const std::string_view written = TrimView(t);
         std::string pattern;
         if (!ReadExportPattern(e, t, pattern) || e.Paths == nullptr) return;
         // A name written out in the script names its folder already: one
         // that is not there fails every export the run tries.
         const bool literal = written.size() >= 2 && written.front() == '"' &&
                              written.find('"', 1) == written.size() - 1 && pattern.find('*') != std::string::npos;
         if (!literal) return;
         const std::string folder = FolderOf(e.Paths->InHome(pattern));
         if (!std::filesystem::is_directory(folder)) e.Report("Der Ordner \"" + folder + "\" für den Export fehlt", std::string(t));
       }},
      {{"Copy", "to", "Group"},
       &DoCommands::CopyCommand,
       [](EngineState& e, std::string_view t) {
         std::string group;
         ReadCopyGroup(e, t, group);
       }},
      {{"Define", "Counter"},
       &DoCommands::DefineCounters,
       &ReadOnly<std::vector<std::optional<std::string>>, ReadCounterNames>},
      {{"Def", "Counter"},
       &DoCommands::DefineCounters,
       &ReadOnly<std::vector<std::optional<std::string>>, ReadCounterNames>},
      {{"Inc", "Counter"},
       &DoCommands::IncrementCounter,
       [](EngineState& e, std::string_view t) {
         std::string name, sub_name;
         ReadCounterIncrement(e, t, name, sub_name);
       }},
      {{"Save", "Changes"}, &DoCommands::SaveChanges},
      {{"Touch"},
       &DoCommands::TouchCommand,
       [](EngineState& e, std::string_view t) { ReadStringOnly(e, t, ReadTouchPattern); }},
  };
  return kRows;
}

// Keywords come in table order and repeat where rows share them: "Counter" appears three times.
// The views point to string literals and so stay valid.
std::vector<std::string_view> Interpreter::DoKeywords() {
  std::vector<std::string_view> keywords;
  for (const DoRow& row : DoRows()) {
    for (const char* keyword : row.keywords) keywords.emplace_back(keyword);
  }
  return keywords;
}

// Gives one form per row, its keywords joined by spaces: {"Copy", "to", "Group"} becomes "Copy to
// Group".
std::vector<std::string> Interpreter::DoForms() {
  std::vector<std::string> forms;
  for (const DoRow& row : DoRows()) {
    std::string form;
    for (const char* keyword : row.keywords) form += (form.empty() ? "" : " ") + std::string(keyword);
    forms.push_back(std::move(form));
  }
  return forms;
}

// On a match, rest is what follows the last keyword. On null it holds whatever the last row tried
// left there, so callers use it only after a match.
const Interpreter::DoRow* Interpreter::FindDoRow(std::string_view whole, std::string_view& rest) {
  for (const DoRow& row : DoRows()) {
    // Each row starts from the whole text again: "Export x" loses its first word to the "Export
    // as" row before that row fails on the second.
    rest = whole;
    bool matched = true;
    for (const char* keyword : row.keywords) matched = matched && TakeKeyword(keyword, rest);
    if (matched) return &row;
  }
  return nullptr;
}

int Interpreter::FindDoIndex(std::string_view whole, std::string_view& rest) {
  const DoRow* row = FindDoRow(whole, rest);
  // The rows lie contiguously in the vector, so the distance from the first one is the index that
  // RunDoRow takes.
  return row == nullptr ? -1 : static_cast<int>(row - DoRows().data());
}

// The index must come from FindDoIndex and must not be -1, as the subscript is not checked.
void Interpreter::RunDoRow(int index, std::string_view rest) {
  DoRows()[static_cast<std::size_t>(index)].run(*this, rest);
}

void Interpreter::ReadDoCommand(EngineState& engine, std::string_view text) {
  std::string_view rest;
  const DoRow* row = FindDoRow(TrimView(text), rest);
  // An unknown command and a row without a reader, such as "Save Changes", pass without a report
  // here; IsDoCommand tells whether the command exists.
  if (row != nullptr && row->read != nullptr) row->read(engine, rest);
}

bool Interpreter::IsDoCommand(std::string_view text) {
  std::string_view rest;
  return FindDoRow(TrimView(text), rest) != nullptr;
}

void Interpreter::DoCommand(std::string_view text) {
  const std::string_view whole = TrimView(text);
  std::string_view rest;
  if (const DoRow* row = FindDoRow(whole, rest)) {
    row->run(*this, rest);
    return;
  }
  // Reached when no row matched; the trimmed text serves both the message and the quoted source.
  ScriptError(messages::UnknownDo(whole), std::string(whole));
}

// Prepares the steps of "Inc Counter" and "Define Counter", and needs a valid do_row. The steps
// are stored at the very end, so each early return leaves the statement without them.
void Interpreter::CompileCounterCommand(CompiledStatement& statement, ExpressionCompiler& expressions) const {
  using Step = CompiledStatement::CounterStep;
  // Comparing handlers instead of row numbers covers "Define Counter" and "Def Counter" alike and
  // survives a reordering of the table.
  const auto run = DoRows()[static_cast<std::size_t>(statement.do_row)].run;
  const bool increment = run == &DoCommands::IncrementCounter;
  if (!increment && run != &DoCommands::DefineCounters) return;
  // The steps of the command as its handler reads them; anything the
  // handler would read otherwise leaves the command to its text.
  std::vector<Step> steps;
  auto name = expressions.String(statement.do_rest);
  if (!name) return;
  // Taken before name is moved into its step, after which the pointer is empty.
  std::string_view rest = name->rest;
  if (increment) {
    Step step{Step::Kind::kIncrement, std::move(name), nullptr};
    // A comma with nothing behind it counts as no second name; text that does not compile gives up
    // the whole command.
    if (TakeKeyword(",", rest) && !TrimView(rest).empty() && !(step.sub_name = expressions.String(rest))) return;
    steps.push_back(std::move(step));
  } else {
    steps.push_back({Step::Kind::kDefine, std::move(name), nullptr});
    // The outer loop takes the comma after a name, the inner one a separator for each further
    // comma: "A",,"B" gives define A, separator, define B. A trailing comma, as in "A", adds
    // nothing.
    while (TakeKeyword(",", rest)) {
      while (TakeKeyword(",", rest)) steps.push_back({Step::Kind::kSeparator, nullptr, nullptr});
      if (TrimView(rest).empty()) break;
      auto next = expressions.String(rest);
      // Steps already collected are dropped as well, because a command runs either wholly from its
      // steps or wholly from its text.
      if (!next) return;
      rest = next->rest;
      steps.push_back({Step::Kind::kDefine, std::move(next), nullptr});
    }
  }
  statement.counter_steps = std::move(steps);
}

// False means that nothing was done, which leaves the caller free to run the command from its
// text.
bool Interpreter::RunCompiledCounterCommand(const CompiledStatement& statement) {
  using Step = CompiledStatement::CounterStep;
  if (settings_ == nullptr) return false;
  // All guards are tested before the first step acts. Giving up halfway would let the text path
  // define or count the earlier names a second time.
  for (const Step& step : statement.counter_steps) {
    if (step.name && !compiled_.Ready(step.name->guards)) return false;
    if (step.sub_name && !compiled_.Ready(step.sub_name->guards)) return false;
  }
  TCounterList& counters = settings_->Counters;
  std::string name, sub_name;
  for (const Step& step : statement.counter_steps) {
    switch (step.kind) {
      case Step::Kind::kIncrement:
        compiled_.String(*step.name, name);
        // Without a second name sub_name is still empty here, since an increment is the only step
        // of its list.
        if (step.sub_name) compiled_.String(*step.sub_name, sub_name);
        IncCounter(counters, name, sub_name);
        if (trace_ != nullptr) [[unlikely]] trace_->Counted(name, step.sub_name ? sub_name : "");
        break;
      case Step::Kind::kDefine:
        compiled_.String(*step.name, name);
        DefineCounter(counters, name);
        break;
      case Step::Kind::kSeparator:
        AddCounterSeparator(counters);
        break;
    }
  }
  return true;
}

}  // namespace tavrin
