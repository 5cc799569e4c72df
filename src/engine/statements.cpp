// The statement dispatcher: Set, Append, Insert, Delete, the jumps and
// loops it hands on, "Do", and the bare header assignment that every
// unrecognised line is taken for.
#include <cmath>

#include "article/artikel.h"
#include "article/mime_codec.h"
#include "engine/article_functions.h"
#include "engine/do_readers.h"
#include "engine/interpreter.h"
#include "engine/line_readers.h"
#include "engine/messages.h"
#include "engine/script_check.h"
#include "engine/variables.h"
#include "expr/string_utils.h"
#include "expr/value_limit.h"
#include "platform/cp1252.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "settings/einstellungen.h"

namespace tavrin {
namespace {

const std::string kCrLf = "\r\n";

// The break stands only between lines, so joining what SplitAtCrLfInto made drops one final CR LF.
// An empty list and a list of one empty line both give "".
template <typename Lines>
std::string JoinCrLf(const Lines& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += kCrLf;
    text += lines[i];
  }
  return text;
}

// The pieces of text between its CR LFs; a final CR LF ends the last piece.
void SplitAtCrLfInto(std::string_view text, LineList& lines) {
  lines.clear();
  // Empty text gives no line at all, "a" with or without a final CR LF gives one, and a lone CR LF
  // gives one empty line.
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
}

// A 1-based line number as statements take it: truncated towards zero.
long LineNumber(double value) {
  // 2.9 becomes 2 and -0.5 becomes 0. The limits are applied before the cast, because converting a
  // double that long cannot hold is undefined; they leave room for the callers to subtract 1 even
  // where long has 32 bits.
  const double t = std::trunc(value);
  if (t > 2e9) return 2000000000L;
  if (t < -2e9) return -2000000000L;
  return static_cast<long>(t);
}

bool Exact(std::string_view text, std::string_view word) {
  return EqualsIgnoringAsciiCase(TrimView(text), word);
}

}  // namespace

struct Interpreter::StatementRow {
  const char* keyword;  // none: the row that takes every line (the last)
  bool whole_line;  // the keyword alone, not a keyword in front of more
  void (*run)(Interpreter& self, std::string_view rest);
  // What the check reads of it (statement: the whole, rest: after the
  // keyword); none: nothing to read.
  void (*check)(StatementCheck& check, std::string_view statement, std::string_view rest) = nullptr;
  // Its parameters read as the action reads them, with the check's
  // sandbox engine; true when its value is the text block that follows.
  bool (*read)(EngineState& engine, std::string_view rest) = nullptr;
};

namespace {

// "raw" in front of a form of Set or Append.
std::string_view WithoutRaw(std::string_view text) {
  TakeKeyword("raw", text);
  return text;
}

// "%NAME%" at the front, as the variable store reads a reference.
bool StartsWithVariable(std::string_view text) {
  text = TrimView(text);
  std::size_t i = 1;
  while (i < text.size() && VariableStore::IsNameChar(text[i])) ++i;
  return !text.empty() && text.front() == '%' && i > 1 && i < text.size() && text[i] == '%';
}

// The expression of "Set %X% = expression"; none for the other forms.
std::string_view VariableValue(std::string_view rest) {
  rest = TrimView(rest);
  if (rest.size() < 3 || rest.front() != '%') return {};
  const std::size_t close = rest.find('%', 1);
  if (close == std::string_view::npos) return {};
  rest = TrimView(rest.substr(close + 1));
  if (rest.empty() || (rest.front() != '=' && rest.front() != ':')) return {};
  return rest.substr(1);
}

// Set and Append: a form of theirs or a variable (one that does not exist
// yet is refused by Append in the run; only the run knows), then what the
// form reads.
void CheckSetOrAppend(StatementCheck& check, bool set, std::string_view statement, std::string_view rest) {
  const std::string_view form = WithoutRaw(rest);
  if (!Interpreter::IsStatementForm(set ? "Set" : "Append", form) && !StartsWithVariable(form)) {
    check.Report(set ? messages::UnknownSet(form) : messages::UnknownAppend(form));
    return;
  }
  if (const std::string_view value = set ? VariableValue(rest) : std::string_view(); value.data() != nullptr) {
    check.ReadString(value);
  } else {
    check.Read(statement);
  }
}

}  // namespace

// The statements' actions. A friend of the interpreter, so that they reach
// its services without the interpreter's header listing them.
// A form of Set, Append or Delete: the keywords (any one of them), its
// action on the text after it (raw: the statement began with "raw"), and
// its reader for the check, which reads its parameters as the action does
// and tells whether its value is the text block of the lines that follow.
struct FormRow {
  std::vector<const char*> keywords;
  void (*run)(Interpreter& self, std::string_view rest, bool raw);
  bool (*read)(EngineState& engine, std::string_view rest) = nullptr;
};

namespace {

// What ReadValueText makes of text, in the check: the text block when
// there is no text, else the value read from it.
bool ReadsValueText(EngineState& engine, std::string_view text) {
  if (TrimView(text).empty()) return true;
  ValueArgs value;
  ReadValue(engine, text, value);
  return false;
}

}  // namespace

struct Statements {
  static const std::vector<FormRow>& SetForms();
  static const std::vector<FormRow>& AppendForms();
  static const std::vector<FormRow>& DeleteForms();
  static const FormRow* FindForm(const std::vector<FormRow>& rows, std::string_view text, std::string_view& rest);
  static void SetIntro(Interpreter& self, std::string_view rest, bool raw);
  static void SetHeader(Interpreter& self, std::string_view rest, bool raw);
  static void SetOptionForm(Interpreter& self, std::string_view rest, bool raw);
  static void SetVariable(Interpreter& self, const std::string& name, std::string_view rest, bool raw);
  static void DeleteHeader(Interpreter& self, std::string_view rest, bool raw);
  static void DeleteBodyLines(Interpreter& self, std::string_view rest, bool raw);
  static void DeleteBodyLine(Interpreter& self, std::string_view rest, bool raw);
  static void ReportBadStringExpression(Interpreter& self, std::string_view text);
  // The value of Set and Append: a string expression, "from" a file, or the
  // block of following lines up to "End".
  static void ReadValueText(Interpreter& self, LineList& list, std::string_view text, bool raw, bool replace,
                            bool body_text);
  static std::string ReadBlock(Interpreter& self, bool raw, bool body_text);
  static void SetStatement(Interpreter& self, std::string_view text);
  static void SetBodyline(Interpreter& self, std::string_view text, bool raw);
  static void AppendStatement(Interpreter& self, std::string_view text);
  static void InsertStatement(Interpreter& self, std::string_view text);
  static void DeleteStatement(Interpreter& self, std::string_view text);
  static void DeleteEmptyLinesAtEnd(Interpreter& self);
  static void DeleteBetweenStatement(Interpreter& self, std::string_view text);
  static void HeaderAssignment(Interpreter& self, std::string_view text, bool raw, bool append);
  static bool SetOption(Interpreter& self, std::string_view text);
  // Set or Append read as their forms read them, in the check: true when
  // the value is the text block of the lines that follow.
  static bool ReadSetOrAppend(EngineState& engine, bool set, std::string_view text);
};

void Statements::ReportBadStringExpression(Interpreter& self, std::string_view text) {
  self.ScriptError(messages::BadStringExpression(text), std::string(text));
}

namespace {
constexpr std::string_view kTextValue = "Text von Set/Append";
// The room a compiled Set's buffer keeps from value to value.
constexpr std::size_t kKeptSetRoom = 64u << 10;
}  // namespace

void Statements::ReadValueText(Interpreter& self, LineList& list, std::string_view text, bool raw, bool replace,
                               bool body_text) {
  std::string content;
  if (!replace) {
    for (const std::string_view line : list) content.append(line).append(kCrLf);
  }
  if (!TrimView(text).empty()) {
    ValueArgs value;
    if (!ReadValue(self.Engine, text, value)) {
      // reported
    } else if (value.from) {
      const std::string path = self.ExpandPath(value.value);
      const auto file = ReadFileIfExists(path);
      if (!file) {
        self.ScriptError("Datei \"" + path + "\" konnte nicht gefunden werden!", std::string(value.rest));
      } else {
        for (const std::string& line : SplitLines(*file)) {
          AppendBounded(content, ConvertLine(line, body_text, !raw, self.Engine.Text), kTextValue);
          content.append(kCrLf);
        }
      }
    } else {
      AppendBounded(content, ConvertLine(value.value, body_text, false, self.Engine.Text), kTextValue);
      content.append(kCrLf);
    }
  } else {
    AppendBounded(content, ReadBlock(self, raw, body_text), kTextValue);
  }
  SplitAtCrLfInto(content, list);
}

std::string Statements::ReadBlock(Interpreter& self, bool raw, bool body_text) {
  std::string content;
  TextBlockLines block(raw);
  // A line may name the variable the block sets: in a loop, each pass would
  // double it. Past the bound the block is still read to its End, so that
  // the run goes on after it.
  bool too_long = false;
  while (self.Skript.Current < self.Skript.Count()) {
    ++self.Skript.Current;
    const std::string line = block.Take(self.Skript.Line(self.Skript.Current - 1).Text);
    if (block.Ended()) break;
    if (too_long) continue;
    std::string text = ConvertLine(line, body_text, !raw, self.Engine.Text);
    too_long = content.size() + text.size() + 2 > kMaxValueLength;
    if (too_long) continue;
    content.append(text).append(kCrLf);
    self.article_.ArticleChanged = true;
  }
  if (too_long) throw EValueTooLong(kTextValue);
  return content;
}

// The forms of Set, Append and Delete in their recognition order: the
// first row with a keyword at the front of the text decides. A variable
// (Set, Append) is tried after them; nothing else is a form.
const std::vector<FormRow>& Statements::SetForms() {
  static const std::vector<FormRow> kRows = {
      {{"Introduction", "Intro"}, &SetIntro, &ReadsValueText},
      {{"Header", "H"}, &SetHeader, [](EngineState&, std::string_view rest) { return TrimView(rest).empty(); }},
      {{"Bodyline"}, [](Interpreter& self, std::string_view rest, bool raw) { SetBodyline(self, rest, raw); },
       [](EngineState& engine, std::string_view rest) {
         if (TrimView(rest).empty()) {
           engine.Report(std::string(messages::kSetBodylineNumber), std::string(rest));
           return false;
         }
         double n = 0;
         engine.Num.EvalNum(rest, n);
         return ReadsValueText(engine, rest);
       }},
      {{"Option", "Opt"}, &SetOptionForm,
       [](EngineState& engine, std::string_view rest) {
         if (rest.find('=') == std::string_view::npos) {
           engine.Report(std::string(messages::kSetOptionSyntax), std::string(rest));
         }
         return false;
       }},
  };
  return kRows;
}

const std::vector<FormRow>& Statements::AppendForms() {
  static const std::vector<FormRow> kRows = {
      {{"Introduction", "Intro"},
       [](Interpreter& self, std::string_view rest, bool raw) {
         ReadValueText(self, self.article_.Intro, rest, raw, false, true);
         if (self.trace_ != nullptr) [[unlikely]] self.trace_->Assigned("intro", JoinCrLf(self.article_.Intro));
       },
       &ReadsValueText},
      {{"Header", "H"},
       [](Interpreter& self, std::string_view rest, bool raw) { HeaderAssignment(self, rest, raw, true); },
       [](EngineState&, std::string_view) { return false; }},
  };
  return kRows;
}

const std::vector<FormRow>& Statements::DeleteForms() {
  static const std::vector<FormRow> kRows = {
      {{"Header"}, &DeleteHeader},
      {{"Intro", "Introduction"}, [](Interpreter& self, std::string_view, bool) { self.article_.Intro.clear(); }},
      {{"Bodylines"}, &DeleteBodyLines,
       [](EngineState& engine, std::string_view rest) {
         double first = 0, last = 0;
         ReadDeleteBodyLines(engine, rest, first, last);
         return false;
       }},
      {{"Bodyline"}, &DeleteBodyLine,
       [](EngineState& engine, std::string_view rest) {
         double line = 0;
         ReadDeleteBodyLine(engine, rest, line);
         return false;
       }},
      {{"between"}, [](Interpreter& self, std::string_view rest, bool) { DeleteBetweenStatement(self, rest); },
       [](EngineState& engine, std::string_view rest) {
         DeleteBetweenArgs args;
         ReadDeleteBetween(engine, rest, args);
         return false;
       }},
      {{"empty Lines at end"}, [](Interpreter& self, std::string_view, bool) { DeleteEmptyLinesAtEnd(self); }},
  };
  return kRows;
}

const FormRow* Statements::FindForm(const std::vector<FormRow>& rows, std::string_view text, std::string_view& rest) {
  for (const FormRow& row : rows) {
    for (const char* keyword : row.keywords) {
      // Each try starts from the whole text; rest is what follows the keyword on a match, and all
      // of text when no row fits.
      rest = text;
      if (TakeKeyword(keyword, rest)) return &row;
    }
  }
  rest = text;
  return nullptr;
}

// keyword must be "Set", "Append" or "Delete" in just this spelling; anything else is looked up
// among the Delete forms. It uses the tables the statements run from, so both agree on what a form
// is.
bool Interpreter::IsStatementForm(std::string_view keyword, std::string_view text) {
  const std::vector<FormRow>& rows = keyword == "Set"      ? Statements::SetForms()
                                     : keyword == "Append" ? Statements::AppendForms()
                                                           : Statements::DeleteForms();
  std::string_view rest;
  return Statements::FindForm(rows, text, rest) != nullptr;
}

void Statements::SetStatement(Interpreter& self, std::string_view text) {
  const bool raw = TakeKeyword("raw", text);
  std::string_view rest;
  if (const FormRow* row = FindForm(SetForms(), text, rest)) {
    row->run(self, rest, raw);
    return;
  }
  rest = text;
  std::string name;
  // Any result but kNone will do, so the variable need not exist yet; AppendStatement insists on
  // kExists.
  if (self.Engine.Vars.ParseVarRef(rest, name) != VarRef::kNone) {
    SetVariable(self, name, rest, raw);
    return;
  }
  self.ScriptError(messages::UnknownSet(text), std::string(text));
}

void Statements::SetIntro(Interpreter& self, std::string_view rest, bool raw) {
  ReadValueText(self, self.article_.Intro, rest, raw, true, true);
  if (self.trace_ != nullptr) [[unlikely]] self.trace_->Assigned("intro", JoinCrLf(self.article_.Intro));
}

void Statements::SetHeader(Interpreter& self, std::string_view rest, bool raw) {
  if (!TrimView(rest).empty()) {
    HeaderAssignment(self, rest, raw, false);
    return;
  }
  // With nothing after "Header", the following lines up to "End" are the assignment. ReadValueText
  // has substituted the variables already unless raw is set, so HeaderAssignment is told raw;
  // otherwise a percent sign that came out of a variable would be read as a variable again.
  LineList block;
  ReadValueText(self, block, "", raw, true, false);
  if (!block.empty()) HeaderAssignment(self, JoinCrLf(block), true, false);
}

void Statements::SetOptionForm(Interpreter& self, std::string_view rest, bool) {
  if (!SetOption(self, rest)) self.ScriptError(std::string(messages::kSetOptionSyntax), std::string(rest));
}

void Statements::SetVariable(Interpreter& self, const std::string& name, std::string_view rest, bool raw) {
  // A copy, as ReadValueText needs to find the word "from" still in rest.
  std::string_view probe = rest;
  if (!TrimView(rest).empty() && !TakeKeyword("from", probe)) {
    // The common "Set %X% = expression": the value as ReadValueText would
    // give it, split into lines and joined again, without doing so.
    if (!TakeKeyword(":", rest)) TakeKeyword("=", rest);
    std::string value;
    if (self.Engine.Str.EvalStr(rest, value)) {
      self.Engine.Vars.SetVar(name, ConvertLine(value, false, false, self.Engine.Text));
      return;
    }
    // If ScriptError returns, the variable becomes empty instead of keeping its old value, as it
    // would by way of ReadValueText.
    ReportBadStringExpression(self, rest);
    self.Engine.Vars.SetVar(name, "");
    return;
  }
  LineList value;
  ReadValueText(self, value, rest, raw, true, false);
  self.Engine.Vars.SetVar(name, JoinCrLf(value));
}

void Statements::SetBodyline(Interpreter& self, std::string_view text, bool raw) {
  if (TrimView(text).empty()) {
    self.ScriptError(std::string(messages::kSetBodylineNumber), std::string(text));
    return;
  }
  double n = 0;
  // Takes the line number off the front of text; what remains is the value, and if nothing remains
  // the value is a block.
  self.Engine.Num.EvalNum(text, n);
  LineList lines;
  // Read before the number is checked, so that a block is consumed even when the body has no such
  // line; otherwise its lines would be run as statements.
  ReadValueText(self, lines, text, raw, true, true);
  std::string value = JoinCrLf(lines);
  const long i = LineNumber(n) - 1;
  // A line that does not exist is reported; the body stays as it is.
  if (i < 0 || i >= static_cast<long>(self.article_.Body.size())) {
    self.ScriptError("Die Zeile " + std::to_string(LineNumber(n)) + " gibt es im Body nicht (" +
                    std::to_string(self.article_.Body.size()) + " Zeilen)",
                "");
    return;
  }
  if (self.trace_ != nullptr) [[unlikely]] self.trace_->Assigned("bodyline " + std::to_string(i + 1), value);
  // Compared first, so that setting a line to what it already holds does not mark the article as
  // changed.
  if (self.article_.Body[static_cast<std::size_t>(i)] != value) {
    self.article_.Body.Set(static_cast<std::size_t>(i), value);
    self.article_.ArticleChanged = true;
  }
}

void Statements::AppendStatement(Interpreter& self, std::string_view text) {
  const bool raw = TakeKeyword("raw", text);
  std::string_view rest;
  if (const FormRow* row = FindForm(AppendForms(), text, rest)) {
    row->run(self, rest, raw);
    return;
  }
  rest = text;
  std::string name;
  if (self.Engine.Vars.ParseVarRef(rest, name) == VarRef::kExists) {
    LineList value;
    // Reads the new text alone, with replace set, and the old value is put in front below. The CR
    // LF between them is always added: "a" and "b" give two lines, and an empty variable gets an
    // empty first line.
    ReadValueText(self, value, rest, raw, true, false);
    self.Engine.Vars.SetVar(name, self.Engine.Vars.GetVar(name) + kCrLf + JoinCrLf(value));
    return;
  }
  self.ScriptError(messages::UnknownAppend(text), std::string(text));
}

void Statements::InsertStatement(Interpreter& self, std::string_view text) {
  std::string_view rest = text;
  if (!TakeKeyword("BodyLine", rest)) {
    self.ScriptError(messages::UnknownInsert(text), std::string(text));
    return;
  }
  double n = 0;
  std::string value;
  if (!ReadInsertBodyLine(self.Engine, rest, n, value)) return;
  // A number below 1 means the first line, and one past the end means a new last line. In a body
  // of 3 lines, 2 inserts at index 1, 0 inserts in front of everything, and 10 appends.
  const long i = std::max(0L, LineNumber(n) - 1);
  value = ConvertLine(value, true, false, self.Engine.Text);
  auto& body = self.article_.Body;
  if (self.trace_ != nullptr) [[unlikely]] {
    // Shows where the line really lands: for 10 in a body of 3 lines, min(9, 3) + 1 gives 4. It
    // must come before value is moved into the body.
    self.trace_->Assigned("bodyline " + std::to_string(std::min(i, static_cast<long>(body.size())) + 1) + " (new)",
                          value);
  }
  if (i >= static_cast<long>(body.size())) {
    body.push_back(std::move(value));
  } else {
    body.insert(body.begin() + i, std::move(value));
  }
  self.article_.ArticleChanged = true;
}

void Statements::DeleteStatement(Interpreter& self, std::string_view text) {
  std::string_view rest;
  if (const FormRow* row = FindForm(DeleteForms(), text, rest)) {
    row->run(self, rest, false);
    return;
  }
  self.ScriptError(messages::UnknownDelete(text), std::string(text));
}

void Statements::DeleteHeader(Interpreter& self, std::string_view rest, bool) {
  const std::string name(TrimView(rest));
  // The loop goes on until SetValue with an empty value reports no change, so a field that occurs
  // several times goes entirely.
  bool deleted = false;
  while (self.article_.Header.SetValue(name, "")) deleted = self.article_.ArticleChanged = true;
  if (deleted && self.trace_ != nullptr) [[unlikely]] self.trace_->Note("header " + name + " deleted");
}

void Statements::DeleteBodyLines(Interpreter& self, std::string_view rest, bool) {
  auto& body = self.article_.Body;
  double a = 0, b = 0;
  if (!ReadDeleteBodyLines(self.Engine, rest, a, b)) return;
  // The range is cut to the lines that exist. In a body of 5 lines, 0 to 9 gives indexes 0 to 4,
  // while 4 to 2 gives 3 and 1 and deletes nothing. An empty body makes last -1, which also
  // deletes nothing.
  const long first = std::max(0L, LineNumber(a) - 1);
  const long last = std::min(static_cast<long>(body.size()) - 1, LineNumber(b) - 1);
  if (last >= first) {
    if (self.trace_ != nullptr) [[unlikely]] {
      self.trace_->Note("bodylines " + std::to_string(first + 1) + "-" + std::to_string(last + 1) + " deleted");
    }
    // erase stops before its second iterator, hence the + 1.
    body.erase(body.begin() + first, body.begin() + last + 1);
    self.article_.ArticleChanged = true;
  }
}

void Statements::DeleteBodyLine(Interpreter& self, std::string_view rest, bool) {
  auto& body = self.article_.Body;
  double n = 0;
  if (!ReadDeleteBodyLine(self.Engine, rest, n)) return;
  // A number below 1 deletes the first line. One past the end is passed over without a report,
  // unlike in SetBodyline.
  const long i = std::max(0L, LineNumber(n) - 1);
  if (i < static_cast<long>(body.size())) {
    if (self.trace_ != nullptr) [[unlikely]] self.trace_->Note("bodyline " + std::to_string(i + 1) + " deleted");
    body.erase(body.begin() + i);
    self.article_.ArticleChanged = true;
  }
}

void Statements::DeleteEmptyLinesAtEnd(Interpreter& self) {
  // When the article has a signature, only that is trimmed and the body is left alone.
  auto& lines = self.article_.SigFound ? self.article_.Sig : self.article_.Body;
  // The body keeps its first line; the signature may lose every line.
  const std::size_t keep = self.article_.SigFound ? 0 : 1;
  // Only lines of length zero count as empty; a line of blanks ends the loop.
  while (lines.size() > keep && lines.back().empty()) {
    lines.pop_back();
    self.article_.ArticleChanged = true;
  }
}

void Statements::DeleteBetweenStatement(Interpreter& self, std::string_view text) {
  DeleteBetweenArgs args;
  if (!ReadDeleteBetween(self.Engine, text, args)) return;
  // Which pattern must be given depends on args.first: re2 when it is set, re1 when it is not.
  if (args.first ? args.re2.empty() : args.re1.empty()) {
    self.ScriptError(std::string(messages::kDeleteBetweenSyntax), std::string(args.rest));
    return;
  }
  if (DeleteBetween(args.first, args.re1, args.re2, args.delimiters, args.with_replacement, args.replacement,
                    self.Engine.Text)) {
    self.article_.ArticleChanged = true;
  }
}

namespace {

// "Name: value" as a line of its own; false, after the report, when the line
// is none. report: the message and the rest of the line.
template <typename Report>
bool ReadHeaderAssignment(std::string_view text, std::string& name, std::string& value, Report report) {
  const std::string line(TrimView(text));
  if (!line.empty() && line.front() == '%') report(std::string(messages::kSetForVariables), line);
  if (!ParseHeaderAssignment(line, name, value)) {
    const std::string shown = line.size() >= 44 ? line.substr(0, 40) + "..." : line;
    report(messages::NoStatement(shown), shown);
    return false;
  }
  CheckHeaderName(name, report);
  return true;
}

}  // namespace

void Statements::HeaderAssignment(Interpreter& self, std::string_view text, bool raw, bool append) {
  std::string name, value;
  if (!ReadHeaderAssignment(text, name, value,
                            [&self](const std::string& m, const std::string& r) { self.ScriptError(m, r); })) {
    return;
  }
  if (!raw) value = SubstituteVars(value, self.Engine.Text);
  value = FieldText(EncodeHeaderLine(value));
  if (append) {
    const int i = self.article_.Header.IndexOf(name);
    const std::string field = THeader::NormalizeName(name) + value;
    if (i < 0) {
      self.article_.Header.Add(field);
    } else {
      self.article_.Header.Insert(i + 1, field);
    }
    if (self.trace_ != nullptr) [[unlikely]] self.trace_->Assigned("header " + name + " (added)", value);
    return;
  }
  if (self.trace_ != nullptr) [[unlikely]] self.trace_->Assigned("header " + name, value);
  if (self.article_.Header.SetValue(name, value)) self.article_.ArticleChanged = true;
}

bool Statements::SetOption(Interpreter& self, std::string_view text) {
  // The first "=" divides name and value; later ones belong to the value. Without one the caller
  // reports the syntax.
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string name = ToLowerAscii(TrimView(text.substr(0, eq)));
  std::string_view v = TrimView(text.substr(eq + 1));
  std::string value;
  // Text that is no valid expression is taken literally. It is cut from text afresh, because
  // EvalStr may have moved v.
  if (!self.Engine.Str.EvalStr(v, value)) value = std::string(TrimView(text.substr(eq + 1)));
  bool found = false;
  // Names and values are parallel lists, matched by index. The name is in lower case, so setting
  // "Foo" and then "foo" overwrites one entry instead of adding a second.
  for (std::size_t i = 0; i < self.SetOptionNames.size() && !found; ++i) {
    if (self.SetOptionNames[i] == name) {
      self.SetOptionValues[i] = value;
      found = true;
    }
  }
  if (!found) {
    self.SetOptionNames.push_back(name);
    self.SetOptionValues.push_back(value);
  }
  if (self.settings_ != nullptr) {
    self.settings_->OptionNames = &self.SetOptionNames;
    self.settings_->OptionValues = &self.SetOptionValues;
    // The settings borrow the two lists only while Load runs. The destructor takes the pointers
    // back even when Load throws, so that they cannot outlive the lists.
    struct Release {
      TEinstellungen& s;
      ~Release() {
        s.OptionNames = nullptr;
        s.OptionValues = nullptr;
      }
    } release{*self.settings_};
    // Loads with all the options set so far attached, not just the new one.
    self.settings_->Load();
  }
  return true;
}

const std::vector<Interpreter::StatementRow>& Interpreter::StatementRows() {
  // The recognition order; the first match decides, and the last row, the
  // header assignment, takes every line that no keyword matches.
  static const std::vector<StatementRow> kRows = {
      {"stop", false, [](Interpreter& self, std::string_view) { self.State = RunState::Step; }},
      {"quit", false, [](Interpreter& self, std::string_view) { self.State = RunState::Ended; }},
      {"Next", false, [](Interpreter& self, std::string_view) { self.NextStep(); }},
      {"gosub", false, [](Interpreter& self, std::string_view rest) { self.CallSub(rest); },
       [](StatementCheck& check, std::string_view, std::string_view rest) {
         std::string name, params;
         int index = 0;
         if (!ReadName(rest, name)) return;
         if (!check.Script().FindSub(name, index, params)) {
           check.Report(messages::NoSub(name));
         } else {
           check.ReadSubCall(name, params, rest);
         }
       }},
      {"return", true, [](Interpreter& self, std::string_view) { self.ReturnFromSub(); },
       [](StatementCheck& check, std::string_view, std::string_view) {
         if (!check.InSub()) check.Report(std::string(messages::kReturnWithoutGoSub));
       }},
      {"break", true, [](Interpreter& self, std::string_view) { self.BreakLoop(); }},
      {"cont", true, [](Interpreter& self, std::string_view) { self.ContinueLoop(); }},
      {"continue", true, [](Interpreter& self, std::string_view) { self.ContinueLoop(); }},
      {"goto", false, [](Interpreter& self, std::string_view rest) { self.GotoLabel(rest); },
       [](StatementCheck& check, std::string_view, std::string_view rest) {
         std::string name;
         int index = 0;
         if (ReadName(rest, name) && !check.Script().FindLabel(name, index)) check.Report(messages::NoLabel(name));
       }},
      {"Set", false, [](Interpreter& self, std::string_view rest) { Statements::SetStatement(self, rest); },
       [](StatementCheck& check, std::string_view statement, std::string_view rest) {
         CheckSetOrAppend(check, true, statement, rest);
       },
       [](EngineState& engine, std::string_view rest) { return Statements::ReadSetOrAppend(engine, true, rest); }},
      {"Append", false, [](Interpreter& self, std::string_view rest) { Statements::AppendStatement(self, rest); },
       [](StatementCheck& check, std::string_view statement, std::string_view rest) {
         CheckSetOrAppend(check, false, statement, rest);
       },
       [](EngineState& engine, std::string_view rest) { return Statements::ReadSetOrAppend(engine, false, rest); }},
      {"Insert", false, [](Interpreter& self, std::string_view rest) { Statements::InsertStatement(self, rest); },
       [](StatementCheck& check, std::string_view statement, std::string_view rest) {
         std::string_view form = rest;
         if (!TakeKeyword("BodyLine", form)) {
           check.Report(messages::UnknownInsert(rest));
         } else {
           check.Read(statement);
         }
       },
       [](EngineState& engine, std::string_view rest) {
         double line = 0;
         std::string value;
         if (TakeKeyword("BodyLine", rest)) ReadInsertBodyLine(engine, rest, line, value);
         return false;
       }},
      {"Delete", false, [](Interpreter& self, std::string_view rest) { Statements::DeleteStatement(self, rest); },
       [](StatementCheck& check, std::string_view statement, std::string_view rest) {
         if (!IsStatementForm("Delete", rest)) {
           check.Report(messages::UnknownDelete(rest));
         } else {
           check.Read(statement);
         }
       },
       [](EngineState& engine, std::string_view rest) {
         std::string_view form;
         if (const FormRow* row = Statements::FindForm(Statements::DeleteForms(), rest, form); row && row->read) {
           row->read(engine, form);
         }
         return false;
       }},
      {"Do", false, [](Interpreter& self, std::string_view rest) { self.DoCommand(rest); },
       [](StatementCheck& check, std::string_view statement, std::string_view rest) {
         if (!IsDoCommand(rest)) {
           check.Report(messages::UnknownDo(TrimView(rest)));
         } else {
           check.Read(statement);
         }
       },
       [](EngineState& engine, std::string_view rest) {
         ReadDoCommand(engine, rest);
         return false;
       }},
      // Every other line: "Name: value".
      {nullptr, false,
       [](Interpreter& self, std::string_view rest) {
         Statements::HeaderAssignment(self, rest, /*raw=*/false, /*append=*/false);
       },
       [](StatementCheck& check, std::string_view statement, std::string_view) {
         std::string name, value;
         ReadHeaderAssignment(statement, name, value,
                              [&check](const std::string& m, const std::string&) { check.Report(m); });
       }},
  };
  return kRows;
}

std::vector<std::string_view> Interpreter::StatementKeywords() {
  std::vector<std::string_view> keywords;
  for (const StatementRow& row : StatementRows()) {
    // The last row has no keyword, and a string_view must not be built from a null pointer.
    if (row.keyword != nullptr) keywords.emplace_back(row.keyword);
  }
  return keywords;
}

std::size_t Interpreter::StatementRowOf(std::string_view text, std::string_view& rest) {
  const std::vector<StatementRow>& rows = StatementRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rest = text;
    const char* keyword = rows[i].keyword;
    if (keyword == nullptr || (rows[i].whole_line ? Exact(text, keyword) : TakeKeyword(keyword, rest))) return i;
  }
  return rows.size() - 1;  // not reached: the last row takes every line
}

void Interpreter::CheckStatement(StatementCheck& check, std::string_view text) {
  text = TrimView(text);
  std::string_view rest;
  const StatementRow& row = StatementRows()[StatementRowOf(text, rest)];
  if (row.check != nullptr) row.check(check, text, rest);
}

bool Interpreter::TakesRawTextBlock(std::string_view statement) {
  std::string_view rest;
  StatementRowOf(TrimView(statement), rest);
  return TakeKeyword("raw", rest);
}

bool Statements::ReadSetOrAppend(EngineState& engine, bool set, std::string_view text) {
  TakeKeyword("raw", text);
  std::string_view rest;
  if (const FormRow* row = FindForm(set ? SetForms() : AppendForms(), text, rest)) return row->read(engine, rest);
  rest = text;
  std::string name;
  const VarRef ref = engine.Vars.ParseVarRef(rest, name);
  // Append takes a variable that exists; only the run knows which do.
  if (ref == VarRef::kNone || (!set && ref != VarRef::kExists)) return false;
  // "Set %X% = expression" is read by the check of expressions, as
  // SetVariable reads it: no text block.
  std::string_view probe = rest;
  if (set && !TrimView(rest).empty() && !TakeKeyword("from", probe)) return false;
  return ReadsValueText(engine, rest);
}

bool Interpreter::ReadStatementParameters(EngineState& engine, std::string_view text) {
  std::string_view rest;
  const StatementRow& row = StatementRows()[StatementRowOf(TrimView(text), rest)];
  return row.read != nullptr && row.read(engine, rest);
}

// Without an expression compiler no expression is compiled, so the statement runs from its text.
void Interpreter::DispatchStatement(std::string_view text) { RunStatement(CompileStatement(text, nullptr)); }

CompiledStatement Interpreter::CompileStatement(std::string_view text, ExpressionCompiler* expressions) const {
  CompiledStatement statement;
  text = TrimView(text);
  const std::vector<StatementRow>& rows = StatementRows();
  std::string_view after;
  statement.row = static_cast<int>(StatementRowOf(text, after));
  statement.rest = after;
  if (rows[static_cast<std::size_t>(statement.row)].keyword == nullptr) return statement;
  const std::string_view keyword = rows[static_cast<std::size_t>(statement.row)].keyword;
  if (keyword == "Do") {
    statement.do_row = FindDoIndex(TrimView(statement.rest), statement.do_rest);
    if (statement.do_row >= 0 && expressions != nullptr) CompileCounterCommand(statement, *expressions);
    return statement;
  }
  if (expressions == nullptr || keyword != "Set") return statement;
  // "Set %X% = expression" as SetStatement reads it; its other forms run
  // from the text.
  std::string_view rest = statement.rest;
  if (TakeKeyword("raw", rest) || IsStatementForm("Set", rest)) return statement;
  rest = TrimView(rest);
  std::size_t end = 1;
  while (end < rest.size() && VariableStore::IsNameChar(rest[end])) ++end;
  if (rest.empty() || rest.front() != '%' || end >= rest.size() || rest[end] != '%' || end == 1) return statement;
  const std::string name = ToUpperAscii(rest.substr(1, end - 1));
  rest = TrimView(rest.substr(end + 1));
  std::string_view probe = rest;
  if (rest.empty() || TakeKeyword("from", probe)) return statement;
  if (!TakeKeyword(":", rest)) TakeKeyword("=", rest);
  statement.value = expressions->String(rest);
  if (statement.value) statement.variable = name;
  return statement;
}

void Interpreter::RunStatement(const CompiledStatement& statement) {
  if (statement.value && compiled_.Ready(statement.value->guards)) {
    while (set_buffers_.size() <= line_depth_) set_buffers_.emplace_back();
    std::string& value = set_buffers_[line_depth_];
    value.clear();
    // ConvertLine without substitution and not for the body is the value
    // itself: a value in place is copied into the variable's room, one
    // made here is swapped in.
    const std::string_view in_place = compiled_.StringView(*statement.value, value);
    if (in_place.data() != value.data()) {
      Engine.Vars.AssignVar(statement.variable, in_place, statement.slot);
      return;
    }
    Engine.Vars.SwapIntoVar(statement.variable, value, statement.slot);
    // The room of a large value is not kept for the rest of the run.
    if (value.capacity() > kKeptSetRoom) std::string().swap(value);
    return;
  }
  if (statement.do_row >= 0) {
    if (!statement.counter_steps.empty() && RunCompiledCounterCommand(statement)) return;
    RunDoRow(statement.do_row, statement.do_rest);
    return;
  }
  StatementRows()[static_cast<std::size_t>(statement.row)].run(*this, statement.rest);
}

// ---- Values ----




// ---- Set, Append, Insert ----





// ---- Delete ----




// ---- Header assignment and options ----



}  // namespace tavrin
