// The "Do" commands, recognised by their keywords in a fixed order.
#include <algorithm>
#include <cmath>

#include "article/artikel.h"
#include "article/transformations.h"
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
namespace {

const std::string Q = "\"";

}  // namespace

struct Interpreter::DoRow {
  std::vector<const char*> keywords;  // all of them, in this order
  void (Interpreter::*run)(std::string_view);
};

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
      {{"Show"}, &Interpreter::ShowInfo},
      {{"Sort"}, &Interpreter::SortCommand},
      {{"Repair"}, &Interpreter::RepairCommand},
      {{"Write"}, &Interpreter::WriteCommand},
      {{"Open"}, &Interpreter::OpenCommand},
      {{"Print"}, &Interpreter::PrintCommand},
      {{"Exec"}, &Interpreter::ExecCommand},
      {{"Run"}, &Interpreter::ExecCommand},
      {{"Replace"}, &Interpreter::ReplaceCommand},
      {{"Convert"}, &Interpreter::ConvertCommand},
      {{"Export", "as"}, &Interpreter::ExportAs},
      {{"Copy", "to", "Group"}, &Interpreter::CopyCommand},
      {{"Define", "Counter"}, &Interpreter::DefineCounters},
      {{"Def", "Counter"}, &Interpreter::DefineCounters},
      {{"Inc", "Counter"}, &Interpreter::IncrementCounter},
      {{"Save", "Changes"}, &Interpreter::SaveChanges},
      {{"Touch"}, &Interpreter::TouchCommand},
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
  std::string_view rest = text;
  if (!TakeKeyword("Info", rest)) {
    ScriptError("Unbekannter " + Q + "Do Show" + Q + "-Befehl " + Q + std::string(text) + Q + " (z.Z. nur " + Q +
                    "Info" + Q + " erlaubt)",
                std::string(text));
    return;
  }
  std::string message, caption = kDefaultCaption;
  const bool ok = Engine.Str.EvalStr(rest, message) &&
                  (TrimView(rest).empty() || (TakeKeyword(",", rest) && Engine.Str.EvalStr(rest, caption) &&
                                              TrimView(rest).empty()));
  if (!ok) {
    ScriptError("Falsche Show-Info-Syntax, korrekt wäre: " + Q + "Do Show Info <Text> [, <Überschrift> ]" + Q + ")",
                std::string(rest));
    return;
  }
  ui_.ShowInfo(message, caption);
}

void Interpreter::WriteCommand(std::string_view text) {
  std::string_view rest = text;
  if (TakeKeyword("IniStr", rest)) {
    std::string file, section, key, value;
    if (!(Engine.Str.EvalStr(rest, file) && TakeKeyword(",", rest) && Engine.Str.EvalStr(rest, section) &&
          TakeKeyword(",", rest) && Engine.Str.EvalStr(rest, key) && TakeKeyword(",", rest) &&
          Engine.Str.EvalStr(rest, value))) {
      ScriptError("Falsche Syntax, richtig wäre " + Q + "Do Write IniStr Datei, Abschnitt, Key, Wert",
                  std::string(rest));
      return;
    }
    // A name without a folder lives in the per-user config folder.
    if (file.find('/') == std::string::npos) paths_.EnsureConfigFolder();
    IniFile ini(paths_.IniPath(file));
    ini.WriteString(section, key, value);
    return;
  }
  rest = text;
  if (TakeKeyword("Textfile", rest)) {
    std::string file, content;
    if (!(Engine.Str.EvalStr(rest, file) && TakeKeyword(",", rest) && Engine.Str.EvalStr(rest, content) &&
          TrimView(rest).empty())) {
      ScriptError("Falsche Syntax, richtig wäre " + Q + "Do Write Textfile Datei, String", std::string(rest));
      return;
    }
    try {
      WriteFileAtomically(ExpandPath(file), JoinLines(SplitAtCrLf(content)), /*refuse_read_only=*/true);
    } catch (const EFileError& e) {
      ScriptError(e.what(), "");
    }
    return;
  }
  ScriptError("Unbekannter " + Q + "Do Write" + Q + "-Befehl " + Q + std::string(text) + Q + " (z.Z. nur " + Q +
                  "IniStr" + Q + " und " + Q + "Textfile" + Q + " erlaubt)",
              std::string(text));
}

void Interpreter::ExportAs(std::string_view text) {
  std::string pattern;
  if (!Engine.Str.EvalStr(text, pattern) || pattern.find('*') == std::string::npos) {
    ScriptError("Nach " + Q + "Do Export as" + Q + " muss noch ein Dateiname mit " + Q + "*" + Q + " kommen.",
                std::string(text));
    return;
  }
  const std::string path = ExpandPath(pattern);
  if (settings_ != nullptr) WithComposedOutput([&] { return host_.ExportArticle(path, *settings_); });
}

void Interpreter::DefineCounters(std::string_view text) {
  std::string name;
  if (!Engine.Str.EvalStr(text, name)) {
    ScriptError("Nach " + Q + "Do Def[ine] Counter" + Q + " muss noch der Name des Zählers kommen.", std::string(text));
    return;
  }
  if (settings_ == nullptr) return;
  TCounterList& counters = settings_->Counters;
  for (;;) {
    DefineCounter(counters, name);
    if (!TakeKeyword(",", text)) return;
    // Every further comma right after it is an empty place: a separator.
    while (TakeKeyword(",", text)) AddCounterSeparator(counters);
    if (!Engine.Str.EvalStr(text, name)) return;
  }
}

void Interpreter::IncrementCounter(std::string_view text) {
  std::string name, sub_name;
  if (!Engine.Str.EvalStr(text, name)) {
    ScriptError("Nach " + Q + "Do Inc Counter" + Q + " muss noch der Name des Zählers kommen.", std::string(text));
    return;
  }
  if (TakeKeyword(",", text) && !Engine.Str.EvalStr(text, sub_name)) sub_name.clear();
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
  std::string_view rest = text;
  if (!TakeKeyword("Header", rest)) {
    ScriptError("Unbekannter " + Q + "Do Sort" + Q + "-Befehl " + Q + std::string(text) + Q + " (z.Z. nur " + Q +
                    "Header" + Q + " erlaubt)",
                std::string(text));
    return;
  }
  SortHeader(article_, rest);
}

void Interpreter::RepairCommand(std::string_view text) {
  std::string_view rest = text;
  if (!TakeKeyword("OEQuotings", rest)) {
    ScriptError("Unbekannter " + Q + "Do Repair" + Q + "-Befehl " + Q + std::string(text) + Q + " (z.Z. nur " + Q +
                    "OEQuotings" + Q + " erlaubt)",
                std::string(text));
    return;
  }
  RepairOEQuotings(article_);
}

void Interpreter::ConvertCommand(std::string_view text) {
  std::string_view rest = text;
  if (TakeKeyword("QPHeader", rest)) {
    ConvertQPHeader(article_);
  } else if (rest = text, TakeKeyword("QPBody", rest)) {
    ConvertQPBody(article_);
  } else if (rest = text, TakeKeyword("OEBeginBug", rest)) {
    FixOEBeginBug(article_);
  } else if (rest = text, TakeKeyword("OEKillFalseReBug", rest)) {
    FixOEKillFalseReBug(article_);
  } else if (rest = text, TakeKeyword("BoxQuotes", rest)) {
    double n = 0;
    if (TrimView(rest).empty() || !Engine.Num.EvalNum(rest, n) || !TrimView(rest).empty()) {
      ScriptError("Nach " + Q + "Do Convert Boxquotes" + Q + " muß noch die Boxquote-Definitions-Nr folgen!",
                  std::string(rest));
      return;
    }
    // No BoxQuote definition can be filled, so the posting stays as it is;
    // a number outside 1..9 is still refused as before.
    if (n < 1 || n >= 10) throw EConvertError("Fehler bei Bereichsprüfung (BoxQuote-Definition " + std::to_string(static_cast<long>(n)) + ")");
  } else {
    ScriptError("Zur Zeit sind nur die Konvertierungsbefehle " + Q + "Do Convert QPHeader" + Q + ", " + Q +
                    "Do Convert QPBody" + Q + ", " + Q + "Do Convert OEBeginBug" + Q + " und " + Q +
                    "Do Convert BoxQuotes <Nummer>" + Q + " zulässig.",
                std::string(text));
  }
}

void Interpreter::ReplaceCommand(std::string_view text) {
  ReplaceMode mode = ReplaceMode::kAll;
  if (TakeKeyword("all", text)) {
    mode = ReplaceMode::kAll;
  } else if (TakeKeyword("first", text)) {
    mode = ReplaceMode::kFirst;
  } else if (TakeKeyword("last", text)) {
    mode = ReplaceMode::kLast;
  } else {
    ScriptError("Unbekannter " + Q + "Do Replace" + Q + "-Typ, nur " + Q + "All" + Q + ", " + Q + "Last" + Q +
                    " oder " + Q + "First" + Q + " erlaubt",
                std::string(text));
  }
  std::string search, replacement;
  if (!Engine.Str.EvalStr(text, search)) {
    ScriptError("Nach " + Q + "Do Replace" + Q + " muß noch " + Q + "<Suchausdruck> with <Ersatz>" + Q + " kommen",
                std::string(text));
    return;
  }
  if (!TakeKeyword("with", text)) {
    ScriptError("Nach " + Q + "Do Replace <Suchausdruck>" + Q + " muß noch " + Q + "with <Ersatz>" + Q + " kommen",
                std::string(text));
    return;
  }
  if (!Engine.Str.EvalStr(text, replacement)) replacement.clear();
  int area = 0;
  std::string variable;
  if (TakeKeyword("in", text)) {
    // "Header2" before "Header": the keyword test lets a digit follow.
    static const std::pair<const char*, int> kAreas[] = {{"Body", 0},    {"Sig", 1},     {"Lines", 2},
                                                         {"Intro", 5},   {"Header2", 4}, {"Header", 3}};
    bool found = false;
    for (const auto& [word, number] : kAreas) {
      if (TakeKeyword(word, text)) {
        area = number;
        found = true;
        break;
      }
    }
    if (!found && Engine.Vars.ParseVarRef(text, variable) == VarRef::kExists) {
      area = 6;
      found = true;
    }
    if (!found) {
      ScriptError("Nach " + Q + "Do Replace <Suchausdruck> with <Ersatz> in" + Q + " muß noch " + Q + "Body" + Q +
                      ", " + Q + "Sig" + Q + ", " + Q + "Lines" + Q + ", " + Q + "Intro" + Q + ", " + Q + "Header" +
                      Q + ", " + Q + "Header2" + Q + " oder ein Variablenname kommen.",
                  std::string(text));
      area = 0;
    }
  }
  const auto limit = [&](const char* keyword, int& value) {
    value = -1;
    if (!TakeKeyword(keyword, text)) return;
    double n = 0;
    if (TrimView(text).empty() || !Engine.Num.EvalNum(text, n)) {
      ScriptError("Keine gültige Zahl nach " + Q + keyword + Q + " im " + Q + "Do Replace" + Q + "-Befehl.",
                  std::string(text));
      return;
    }
    value = static_cast<int>(std::max(-2e9, std::min(2e9, std::trunc(n))));
  };
  int from = -1, to = -1;
  limit("from", from);
  limit("to", to);
  ReplaceInList(search, replacement, mode, area, variable, from, to, Engine.Text);
}

bool Interpreter::ReadDocumentArguments(std::string_view& text, std::string& document, ProgramParameters& parameters) {
  if (!Engine.Str.EvalStr(text, document)) return false;
  parameters = {};
  if (TrimView(text).empty()) return true;
  return TakeKeyword(",", text) && ReadProgramParameters(text, parameters) && TrimView(text).empty();
}

bool Interpreter::ReadProgramParameters(std::string_view& text, ProgramParameters& parameters) {
  std::vector<ArgumentPiece> pieces;
  if (!Engine.Str.EvalStrPieces(text, pieces)) return false;
  parameters.text.clear();
  for (const ArgumentPiece& piece : pieces) parameters.text += piece.text;
  parameters.arguments = SplitArguments(pieces);
  return true;
}

void Interpreter::StartDocumentReported(bool print, const std::string& document, const ProgramParameters& parameters) {
  const int result = host_.StartDocument(print, document, parameters.arguments);
  if (result < 32) {
    ScriptError("Fehler #" + std::to_string(result) + " beim Aufruf von " + Q +
                    Trim(document + " " + parameters.text) + Q,
                "");
  }
}

void Interpreter::OpenCommand(std::string_view text) {
  std::string document;
  ProgramParameters parameters;
  if (!ReadDocumentArguments(text, document, parameters)) {
    ScriptError("Falsche Syntax, korrekt wäre: " + Q + "Do Open Dokument [, Parameter]" + Q, std::string(text));
    return;
  }
  StartDocumentReported(false, document, parameters);
}

void Interpreter::PrintCommand(std::string_view text) {
  std::string document;
  ProgramParameters parameters;
  if (!ReadDocumentArguments(text, document, parameters)) {
    ScriptError("Falsche Syntax, korrekt wäre: " + Q + "Do Print Dokument [, Parameter]" + Q, std::string(text));
    return;
  }
  StartDocumentReported(true, document, parameters);
}

void Interpreter::ExecCommand(std::string_view text) {
  const bool wait = TakeKeyword("and", text) && TakeKeyword("wait", text);
  std::string program;
  ProgramParameters parameters;
  if (!Engine.Str.EvalStr(text, program)) return;
  if (TakeKeyword(",", text)) ReadProgramParameters(text, parameters);
  if (!TrimView(text).empty()) {
    ScriptError("Falsche Syntax, korrekt wäre: " + Q + "Do Exec Programm/Dokument, Parameter" + Q, std::string(text));
    return;
  }
  if (settings_ != nullptr && settings_->TestOnly) {
    if (!settings_->ShowFoundedPostingsWhenSimulate) return;
    const std::string caption = std::string(wait ? "Aufruf incl. Warten von " : "Aufruf ohne Warten von ") + Q +
                                program + Q + " mit Parameter " + Q + parameters.text + Q;
    if (!ui_.ShowArticle(caption, article_.GetText(), [this] { ScriptError("", ""); })) StopScript();
    return;
  }
  if (!wait) {
    StartDocumentReported(false, program, parameters);
  } else if (!host_.RunAndWait(program, parameters.arguments)) {
    ScriptError("Fehler beim Ausführen von " + Q + Trim(program + " " + parameters.text) + Q, "");
  }
}

void Interpreter::CopyCommand(std::string_view text) {
  std::string group;
  if (!Engine.Str.EvalStr(text, group)) {
    ScriptError("Nach " + Q + "Do Copy to group" + Q + " muss noch der Gruppenname in Anführungsstrichen folgen.",
                std::string(text));
    return;
  }
  if (settings_ == nullptr) return;
  WithComposedOutput([&] { return host_.CopyArticle(group, *settings_); });
}

void Interpreter::SaveChanges(std::string_view) {
  if (settings_ == nullptr || (!article_.ArticleChanged && article_.Intro.empty())) return;
  WithComposedOutput([&] { return host_.ReplaceArticle(*settings_); });
}

void Interpreter::TouchCommand(std::string_view text) {
  std::string pattern;
  if (!Engine.Str.EvalStr(text, pattern) || pattern.empty() || !TrimView(text).empty()) {
    ScriptError("Korrekte Syntax: " + Q + "Do Touch <Gruppenauswahl>" + Q +
                    ", wobei <Gruppenauswahl> als regulärer Ausdruck interpretiert wird.",
                std::string(text));
    return;
  }
  host_.TouchGroups(pattern);
}

}  // namespace tavrin
