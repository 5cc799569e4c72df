// The "Do" commands, recognised by their keywords in a fixed order.
#include <algorithm>
#include <cmath>

#include "article/artikel.h"
#include "article/transformations.h"
#include "engine/do_readers.h"
#include "engine/interpreter.h"
#include "engine/messages.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "expr/string_utils.h"
#include "settings/counters.h"
#include "settings/einstellungen.h"

namespace tavrin {
struct Interpreter::DoRow {
  std::vector<const char*> keywords;  // all of them, in this order
  void (Interpreter::*run)(std::string_view);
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

void ReadStringOnly(EngineState& engine, std::string_view text, bool (*read)(EngineState&, std::string_view&, std::string&)) {
  std::string value;
  read(engine, text, value);
}

}  // namespace

template <typename Action>
void Interpreter::WithComposedOutput(Action action) {
  article_.ComposeOutput(article_lines_);
  ActionResult result;
  try {
    result = action();
  } catch (...) {
    article_.RestoreBody();
    throw;
  }
  article_.RestoreBody();
  if (!result.error.empty()) ScriptError(result.error, "");
  if (!result.go_on) StopScript();
}

const std::vector<Interpreter::DoRow>& Interpreter::DoRows() {
  static const std::vector<DoRow> kRows = {
      {{"Show"}, &Interpreter::ShowInfo, &ReadOnly<ShowInfoArgs, ReadShowInfo>},
      {{"Sort"}, &Interpreter::SortCommand,
       [](EngineState& e, std::string_view t) {
         std::string_view fields;
         ReadSortHeader(e, t, fields);
       }},
      {{"Repair"}, &Interpreter::RepairCommand, [](EngineState& e, std::string_view t) { ReadRepair(e, t); }},
      {{"Write"}, &Interpreter::WriteCommand, &ReadOnly<WriteArgs, ReadWrite>},
      {{"Open"}, &Interpreter::OpenCommand,
       [](EngineState& e, std::string_view t) {
         std::string document;
         ProgramParameters parameters;
         ReadDocument(e, t, false, document, parameters);
       }},
      {{"Print"}, &Interpreter::PrintCommand,
       [](EngineState& e, std::string_view t) {
         std::string document;
         ProgramParameters parameters;
         ReadDocument(e, t, true, document, parameters);
       }},
      {{"Exec"}, &Interpreter::ExecCommand, &ReadOnly<ExecArgs, ReadExec>},
      {{"Run"}, &Interpreter::ExecCommand, &ReadOnly<ExecArgs, ReadExec>},
      {{"Replace"}, &Interpreter::ReplaceCommand, &ReadOnly<ReplaceArgs, ReadReplace>},
      {{"Convert"}, &Interpreter::ConvertCommand, &ReadOnly<ConvertArgs, ReadConvert>},
      {{"Export", "as"}, &Interpreter::ExportAs,
       [](EngineState& e, std::string_view t) { ReadStringOnly(e, t, ReadExportPattern); }},
      {{"Copy", "to", "Group"}, &Interpreter::CopyCommand,
       [](EngineState& e, std::string_view t) {
         std::string group;
         ReadCopyGroup(e, t, group);
       }},
      {{"Define", "Counter"}, &Interpreter::DefineCounters, &ReadOnly<std::vector<std::optional<std::string>>, ReadCounterNames>},
      {{"Def", "Counter"}, &Interpreter::DefineCounters, &ReadOnly<std::vector<std::optional<std::string>>, ReadCounterNames>},
      {{"Inc", "Counter"}, &Interpreter::IncrementCounter,
       [](EngineState& e, std::string_view t) {
         std::string name, sub_name;
         ReadCounterIncrement(e, t, name, sub_name);
       }},
      {{"Save", "Changes"}, &Interpreter::SaveChanges},
      {{"Touch"}, &Interpreter::TouchCommand,
       [](EngineState& e, std::string_view t) { ReadStringOnly(e, t, ReadTouchPattern); }},
  };
  return kRows;
}

const Interpreter::DoRow* Interpreter::FindDoRow(std::string_view whole, std::string_view& rest) {
  for (const DoRow& row : DoRows()) {
    rest = whole;
    bool matched = true;
    for (const char* keyword : row.keywords) matched = matched && TakeKeyword(keyword, rest);
    if (matched) return &row;
  }
  return nullptr;
}

int Interpreter::FindDoIndex(std::string_view whole, std::string_view& rest) {
  const DoRow* row = FindDoRow(whole, rest);
  return row == nullptr ? -1 : static_cast<int>(row - DoRows().data());
}

void Interpreter::RunDoRow(int index, std::string_view rest) {
  (this->*DoRows()[static_cast<std::size_t>(index)].run)(rest);
}

void Interpreter::ReadDoCommand(EngineState& engine, std::string_view text) {
  std::string_view rest;
  const DoRow* row = FindDoRow(TrimView(text), rest);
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
    (this->*row->run)(rest);
    return;
  }
  ScriptError(messages::UnknownDo(whole), std::string(whole));
}

void Interpreter::ShowInfo(std::string_view text) {
  ShowInfoArgs args{"", kDefaultCaption};
  if (ReadShowInfo(Engine, text, args)) ui_.ShowInfo(args.message, args.caption);
}

void Interpreter::WriteCommand(std::string_view text) {
  WriteArgs args;
  if (!ReadWrite(Engine, text, args)) return;
  if (args.ini) {
    // A name without a folder lives in the per-user config folder.
    if (args.file.find('/') == std::string::npos) paths_.EnsureConfigFolder();
    IniFile ini(paths_.IniPath(args.file));
    ini.WriteString(args.section, args.key, args.value);
    return;
  }
  try {
    WriteFileAtomically(ExpandPath(args.file), JoinLines(SplitAtCrLf(args.value)), /*refuse_read_only=*/true);
  } catch (const EFileError& e) {
    ScriptError(e.what(), "");
  }
}

void Interpreter::ExportAs(std::string_view text) {
  std::string pattern;
  if (!ReadExportPattern(Engine, text, pattern)) return;
  if (pattern.find('*') == std::string::npos) {
    ScriptError("Nach \"Do Export as\" muss noch ein Dateiname mit \"*\" kommen.", std::string(text));
    return;
  }
  const std::string path = ExpandPath(pattern);
  if (settings_ != nullptr) WithComposedOutput([&] { return host_.ExportArticle(path, *settings_); });
}

void Interpreter::DefineCounters(std::string_view text) {
  std::vector<std::optional<std::string>> names;
  if (!ReadCounterNames(Engine, text, names) || settings_ == nullptr) return;
  TCounterList& counters = settings_->Counters;
  for (const auto& name : names) {
    if (name) {
      DefineCounter(counters, *name);
    } else {
      AddCounterSeparator(counters);
    }
  }
}

void Interpreter::IncrementCounter(std::string_view text) {
  std::string name, sub_name;
  if (!ReadCounterIncrement(Engine, text, name, sub_name)) return;
  if (settings_ != nullptr) IncCounter(settings_->Counters, name, sub_name);
}

void Interpreter::CompileCounterCommand(CompiledStatement& statement, ExpressionCompiler& expressions) const {
  using Step = CompiledStatement::CounterStep;
  const auto run = DoRows()[static_cast<std::size_t>(statement.do_row)].run;
  const bool increment = run == &Interpreter::IncrementCounter;
  if (!increment && run != &Interpreter::DefineCounters) return;
  // The steps of the command as its handler reads them; anything the
  // handler would read otherwise leaves the command to its text.
  std::vector<Step> steps;
  auto name = expressions.String(statement.do_rest);
  if (!name) return;
  std::string_view rest = name->rest;
  if (increment) {
    Step step{Step::Kind::kIncrement, std::move(name), nullptr};
    if (TakeKeyword(",", rest) && !TrimView(rest).empty() && !(step.sub_name = expressions.String(rest))) return;
    steps.push_back(std::move(step));
  } else {
    steps.push_back({Step::Kind::kDefine, std::move(name), nullptr});
    while (TakeKeyword(",", rest)) {
      while (TakeKeyword(",", rest)) steps.push_back({Step::Kind::kSeparator, nullptr, nullptr});
      if (TrimView(rest).empty()) break;
      auto next = expressions.String(rest);
      if (!next) return;
      rest = next->rest;
      steps.push_back({Step::Kind::kDefine, std::move(next), nullptr});
    }
  }
  statement.counter_steps = std::move(steps);
}

bool Interpreter::RunCompiledCounterCommand(const CompiledStatement& statement) {
  using Step = CompiledStatement::CounterStep;
  if (settings_ == nullptr) return false;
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
        if (step.sub_name) compiled_.String(*step.sub_name, sub_name);
        IncCounter(counters, name, sub_name);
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

void Interpreter::SortCommand(std::string_view text) {
  std::string_view fields;
  if (ReadSortHeader(Engine, text, fields)) SortHeader(article_, fields);
}

void Interpreter::RepairCommand(std::string_view text) {
  if (ReadRepair(Engine, text)) RepairOEQuotings(article_);
}

void Interpreter::ConvertCommand(std::string_view text) {
  using Kind = ConvertArgs::Kind;
  ConvertArgs args;
  if (!ReadConvert(Engine, text, args)) return;
  switch (args.kind) {
    case Kind::kQPHeader:
      ConvertQPHeader(article_);
      break;
    case Kind::kQPBody:
      ConvertQPBody(article_);
      break;
    case Kind::kOEBeginBug:
      FixOEBeginBug(article_);
      break;
    case Kind::kOEKillFalseReBug:
      FixOEKillFalseReBug(article_);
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

void Interpreter::ReplaceCommand(std::string_view text) {
  ReplaceArgs args;
  if (!ReadReplace(Engine, text, args)) return;
  ReplaceInList(args.search, args.replacement, args.mode, args.area, args.variable, args.from, args.to, Engine.Text);
}

void Interpreter::StartDocumentReported(bool print, const std::string& document, const ProgramParameters& parameters) {
  const int result = host_.StartDocument(print, document, parameters.arguments);
  if (result < 32) {
    ScriptError("Fehler #" + std::to_string(result) + " beim Aufruf von \"" + Trim(document + " " + parameters.text) +
                    "\"",
                "");
  }
}

void Interpreter::OpenCommand(std::string_view text) {
  std::string document;
  ProgramParameters parameters;
  if (ReadDocument(Engine, text, false, document, parameters)) StartDocumentReported(false, document, parameters);
}

void Interpreter::PrintCommand(std::string_view text) {
  std::string document;
  ProgramParameters parameters;
  if (ReadDocument(Engine, text, true, document, parameters)) StartDocumentReported(true, document, parameters);
}

void Interpreter::ExecCommand(std::string_view text) {
  ExecArgs args;
  if (!ReadExec(Engine, text, args)) return;
  const ProgramParameters& parameters = args.parameters;
  if (settings_ != nullptr && settings_->TestOnly) {
    if (!settings_->ShowFoundedPostingsWhenSimulate) return;
    const std::string caption = std::string(args.wait ? "Aufruf incl. Warten von \"" : "Aufruf ohne Warten von \"") +
                                args.program + "\" mit Parameter \"" + parameters.text + "\"";
    if (!ui_.ShowArticle(caption, article_.GetText(), [this] { ScriptError("", ""); })) StopScript();
    return;
  }
  if (!args.wait) {
    StartDocumentReported(false, args.program, parameters);
  } else if (!host_.RunAndWait(args.program, parameters.arguments)) {
    ScriptError("Fehler beim Ausführen von \"" + Trim(args.program + " " + parameters.text) + "\"", "");
  }
}

void Interpreter::CopyCommand(std::string_view text) {
  std::string group;
  if (!ReadCopyGroup(Engine, text, group) || settings_ == nullptr) return;
  WithComposedOutput([&] { return host_.CopyArticle(group, *settings_); });
}

void Interpreter::SaveChanges(std::string_view) {
  if (settings_ == nullptr || (!article_.ArticleChanged && article_.Intro.empty())) return;
  WithComposedOutput([&] { return host_.ReplaceArticle(*settings_); });
}

void Interpreter::TouchCommand(std::string_view text) {
  std::string pattern;
  if (!ReadTouchPattern(Engine, text, pattern)) return;
  if (pattern.empty()) {
    ScriptError("Korrekte Syntax: \"Do Touch <Gruppenauswahl>\", wobei <Gruppenauswahl> als regulärer Ausdruck "
                "interpretiert wird.",
                std::string(text));
    return;
  }
  host_.TouchGroups(pattern);
}

}  // namespace tavrin
