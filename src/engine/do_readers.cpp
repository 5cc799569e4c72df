/*
 * Turns the text after a script command's keywords into typed arguments. The readers share one
 * method: a string_view is eaten from the front by keyword tests and the engine's evaluators,
 * chained with && so that the first mismatch stops the reading. Expressions are evaluated as they
 * are read, so the engine must be fully wired first. Some fields are written only when their part
 * is present, and a failed reading can leave structs partly filled, so callers should pass fresh
 * ones.
 */
#include "engine/do_readers.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_state.h"
#include "engine/messages.h"
#include "platform/process.h"
#include "platform/text.h"

namespace tavrin {
namespace {

// Copies the unread remainder because the hook takes a std::string. The hook may throw, as the one
// in the check's sandbox does, so code after a report runs only if it returns.
void Report(EngineState& engine, const std::string& message, std::string_view rest) {
  engine.Report(message, std::string(rest));
}

// The arguments are split from the pieces, not from the joined text, which no longer shows where
// one piece ended. If the evaluation fails, parameters keep their earlier content.
bool ReadProgramParameters(EngineState& engine, std::string_view& text, ProgramParameters& parameters) {
  std::vector<ArgumentPiece> pieces;
  if (!engine.Str.EvalStrPieces(text, pieces)) return false;
  parameters.text.clear();
  for (const ArgumentPiece& piece : pieces) parameters.text += piece.text;
  parameters.arguments = SplitArguments(pieces);
  return true;
}

}  // namespace

bool ReadShowInfo(EngineState& engine, std::string_view text, ShowInfoArgs& args) {
  std::string_view rest = text;
  if (!TakeKeyword("Info", rest)) {
    Report(engine, "Unbekannter \"Do Show\"-Befehl \"" + std::string(text) + "\" (z.Z. nur \"Info\" erlaubt)", text);
    return false;
  }
  // Each step eats from rest, so the order here is the syntax: "a" passes and leaves the caption
  // untouched, "a", "b" fills both, "a" "b" fails at the missing comma.
  const bool ok = engine.Str.EvalStr(rest, args.message) &&
                  (TrimView(rest).empty() ||
                   (TakeKeyword(",", rest) && engine.Str.EvalStr(rest, args.caption) && TrimView(rest).empty()));
  if (!ok) {
    Report(engine, "Falsche Show-Info-Syntax, korrekt wäre: \"Do Show Info <Text> [, <Überschrift> ]\")", rest);
    return false;
  }
  return true;
}

// ini is set for IniStr but never reset for Textfile, so it must arrive false. Textfile fills file
// and value and leaves section and key alone.
bool ReadWrite(EngineState& engine, std::string_view text, WriteArgs& args) {
  std::string_view rest = text;
  if (TakeKeyword("IniStr", rest)) {
    args.ini = true;
    if (!(engine.Str.EvalStr(rest, args.file) && TakeKeyword(",", rest) && engine.Str.EvalStr(rest, args.section) &&
          TakeKeyword(",", rest) && engine.Str.EvalStr(rest, args.key) && TakeKeyword(",", rest) &&
          engine.Str.EvalStr(rest, args.value))) {
      Report(engine, "Falsche Syntax, richtig wäre \"Do Write IniStr Datei, Abschnitt, Key, Wert", rest);
      return false;
    }
    return true;
  }
  rest = text;
  if (TakeKeyword("Textfile", rest)) {
    if (!(engine.Str.EvalStr(rest, args.file) && TakeKeyword(",", rest) && engine.Str.EvalStr(rest, args.value) &&
          TrimView(rest).empty())) {
      Report(engine, "Falsche Syntax, richtig wäre \"Do Write Textfile Datei, String", rest);
      return false;
    }
    return true;
  }
  Report(engine,
         "Unbekannter \"Do Write\"-Befehl \"" + std::string(text) + "\" (z.Z. nur \"IniStr\" und \"Textfile\" erlaubt)",
         text);
  return false;
}

bool ReadExportPattern(EngineState& engine, std::string_view& text, std::string& pattern) {
  if (engine.Str.EvalStr(text, pattern)) return true;
  Report(engine, "Nach \"Do Export as\" muss noch ein Dateiname mit \"*\" kommen.", text);
  return false;
}

bool ReadCopyGroup(EngineState& engine, std::string_view text, std::string& group) {
  if (engine.Str.EvalStr(text, group)) return true;
  Report(engine, "Nach \"Do Copy to group\" muss noch der Gruppenname in Anführungsstrichen folgen.", text);
  return false;
}

bool ReadTouchPattern(EngineState& engine, std::string_view& text, std::string& pattern) {
  if (engine.Str.EvalStr(text, pattern) && TrimView(text).empty()) return true;
  Report(engine,
         "Korrekte Syntax: \"Do Touch <Gruppenauswahl>\", wobei <Gruppenauswahl> als regulärer Ausdruck "
         "interpretiert wird.",
         text);
  return false;
}

// Only the first name is required. "A",,"B" gives A, an empty place and B: the if takes the first
// comma, the while the second. A comma at the end is accepted, so "A", gives just A. Entries are
// appended to what names already holds.
bool ReadCounterNames(EngineState& engine, std::string_view text, std::vector<std::optional<std::string>>& names) {
  std::string name;
  if (!engine.Str.EvalStr(text, name)) {
    Report(engine, "Nach \"Do Def[ine] Counter\" muss noch der Name des Zählers kommen.", text);
    return false;
  }
  for (;;) {
    names.push_back(std::move(name));
    if (!TakeKeyword(",", text)) return true;
    while (TakeKeyword(",", text)) names.emplace_back(std::nullopt);
    name.clear();
    if (!engine.Str.EvalStr(text, name)) return true;
  }
}

bool ReadCounterIncrement(EngineState& engine, std::string_view text, std::string& name, std::string& sub_name) {
  if (!engine.Str.EvalStr(text, name)) {
    Report(engine, "Nach \"Do Inc Counter\" muss noch der Name des Zählers kommen.", text);
    return false;
  }
  // A comma with no string after it gives an empty sub-name; without a comma, sub_name keeps what
  // the caller passed in.
  if (TakeKeyword(",", text) && !engine.Str.EvalStr(text, sub_name)) sub_name.clear();
  return true;
}

// fields is a view into the caller's text, so it must not outlive that buffer. It is set before
// the keyword test and changes even on failure.
bool ReadSortHeader(EngineState& engine, std::string_view text, std::string_view& fields) {
  fields = text;
  if (TakeKeyword("Header", fields)) return true;
  Report(engine, "Unbekannter \"Do Sort\"-Befehl \"" + std::string(text) + "\" (z.Z. nur \"Header\" erlaubt)", text);
  return false;
}

bool ReadRepair(EngineState& engine, std::string_view text) {
  std::string_view rest = text;
  if (TakeKeyword("OEQuotings", rest)) return true;
  Report(engine, "Unbekannter \"Do Repair\"-Befehl \"" + std::string(text) + "\" (z.Z. nur \"OEQuotings\" erlaubt)",
         text);
  return false;
}

bool ReadConvert(EngineState& engine, std::string_view text, ConvertArgs& args) {
  using Kind = ConvertArgs::Kind;
  static const std::pair<const char*, Kind> kPlain[] = {{"QPHeader", Kind::kQPHeader},
                                                        {"QPBody", Kind::kQPBody},
                                                        {"OEBeginBug", Kind::kOEBeginBug},
                                                        {"OEKillFalseReBug", Kind::kOEKillFalseReBug}};
  for (const auto& [word, kind] : kPlain) {
    // Each word is tested on a fresh copy, so one failed test cannot affect the next.
    std::string_view rest = text;
    if (TakeKeyword(word, rest)) {
      args.kind = kind;
      return true;
    }
  }
  std::string_view rest = text;
  if (TakeKeyword("BoxQuotes", rest)) {
    args.kind = Kind::kBoxQuotes;
    // Empty text is turned down before the evaluator is asked, and nothing may follow the number.
    // kind is already kBoxQuotes when this fails.
    if (TrimView(rest).empty() || !engine.Num.EvalNum(rest, args.box_quote) || !TrimView(rest).empty()) {
      Report(engine, "Nach \"Do Convert Boxquotes\" muß noch die Boxquote-Definitions-Nr folgen!", rest);
      return false;
    }
    return true;
  }
  Report(engine,
         "Zur Zeit sind nur die Konvertierungsbefehle \"Do Convert QPHeader\", \"Do Convert QPBody\", \"Do Convert "
         "OEBeginBug\" und \"Do Convert BoxQuotes <Nummer>\" zulässig.",
         text);
  return false;
}

// The parts are read in a fixed order: all "a" with "b" in Header from 2 to 5 gives kAll, a, b,
// area 3, from 2, to 5. Only a missing search string or a missing "with" returns false; after
// other reports, if the hook returns, the reading goes on with a fallback value.
bool ReadReplace(EngineState& engine, std::string_view text, ReplaceArgs& args) {
  if (TakeKeyword("all", text)) {
    args.mode = ReplaceMode::kAll;
  } else if (TakeKeyword("first", text)) {
    args.mode = ReplaceMode::kFirst;
  } else if (TakeKeyword("last", text)) {
    args.mode = ReplaceMode::kLast;
  } else {
    Report(engine, "Unbekannter \"Do Replace\"-Typ, nur \"All\", \"Last\" oder \"First\" erlaubt", text);
  }
  if (!engine.Str.EvalStr(text, args.search)) {
    Report(engine, "Nach \"Do Replace\" muß noch \"<Suchausdruck> with <Ersatz>\" kommen", text);
    return false;
  }
  if (!TakeKeyword("with", text)) {
    Report(engine, "Nach \"Do Replace <Suchausdruck>\" muß noch \"with <Ersatz>\" kommen", text);
    return false;
  }
  if (!engine.Str.EvalStr(text, args.replacement)) args.replacement.clear();
  if (TakeKeyword("in", text)) {
    // "Header2" before "Header": the keyword test lets a digit follow.
    static const std::pair<const char*, int> kAreas[] = {{"Body", 0},  {"Sig", 1},     {"Lines", 2},
                                                         {"Intro", 5}, {"Header2", 4}, {"Header", 3}};
    bool found = false;
    for (const auto& [word, number] : kAreas) {
      if (TakeKeyword(word, text)) {
        args.area = number;
        found = true;
        break;
      }
    }
    // A variable is tried only when no area word matched, so those words win. Area 6 says that the
    // target is the one named in args.variable.
    if (!found && engine.Vars.ParseVarRef(text, args.variable) == VarRef::kExists) {
      args.area = 6;
      found = true;
    }
    if (!found) {
      Report(engine,
             "Nach \"Do Replace <Suchausdruck> with <Ersatz> in\" muß noch \"Body\", \"Sig\", \"Lines\", \"Intro\", "
             "\"Header\", \"Header2\" oder ein Variablenname kommen.",
             text);
      args.area = 0;
    }
  }
  // Leaves -1 both when the keyword is absent and when no valid number follows it.
  const auto limit = [&](const char* keyword, int& value) {
    value = -1;
    if (!TakeKeyword(keyword, text)) return;
    double n = 0;
    if (TrimView(text).empty() || !engine.Num.EvalNum(text, n)) {
      Report(engine, std::string("Keine gültige Zahl nach \"") + keyword + "\" im \"Do Replace\"-Befehl.", text);
      return;
    }
    // Cuts toward zero, 3.9 to 3, and clamps before the cast, because converting a double outside
    // int's range is undefined: 1e12 becomes 2000000000. With 2e9 as the first argument of
    // std::min, a NaN ends there too.
    value = static_cast<int>(std::max(-2e9, std::min(2e9, std::trunc(n))));
  };
  limit("from", args.from);
  limit("to", args.to);
  return true;
}

// print only picks the wording of the report. parameters is emptied once the document has been
// read, so nothing from an earlier use remains when no parameters follow.
bool ReadDocument(EngineState& engine, std::string_view text, bool print, std::string& document,
                  ProgramParameters& parameters) {
  std::string_view rest = text;
  bool read = engine.Str.EvalStr(rest, document);
  if (read) {
    parameters = {};
    if (!TrimView(rest).empty()) {
      read = TakeKeyword(",", rest) && ReadProgramParameters(engine, rest, parameters) && TrimView(rest).empty();
    }
  }
  if (read) return true;
  Report(engine,
         print ? "Falsche Syntax, korrekt wäre: \"Do Print Dokument [, Parameter]\""
               : "Falsche Syntax, korrekt wäre: \"Do Open Dokument [, Parameter]\"",
         rest);
  return false;
}

bool ReadExec(EngineState& engine, std::string_view text, ExecArgs& args) {
  args.wait = TakeKeyword("and", text) && TakeKeyword("wait", text);
  if (!engine.Str.EvalStr(text, args.program)) return false;
  // The result is not tested here; text still left afterwards is what makes the command fail.
  if (TakeKeyword(",", text)) ReadProgramParameters(engine, text, args.parameters);
  if (!TrimView(text).empty()) {
    Report(engine, "Falsche Syntax, korrekt wäre: \"Do Exec Programm/Dokument, Parameter\"", text);
    return false;
  }
  return true;
}

bool ReadInsertBodyLine(EngineState& engine, std::string_view text, double& line, std::string& value) {
  if (TrimView(text).empty() || !engine.Num.EvalNum(text, line) || !TakeKeyword("=", text) ||
      !engine.Str.EvalStr(text, value)) {
    Report(engine, "Falsche Syntax, korrekt wäre: \"Insert BodyLine Zeile = Inhalt\"", text);
    return false;
  }
  return true;
}

bool ReadDeleteBodyLines(EngineState& engine, std::string_view text, double& first, double& last) {
  // The word is optional, so the result is dropped: "from 2 to 5" and "2 to 5" both give 2 and 5.
  // Which number is larger is not checked here.
  TakeKeyword("from", text);
  if (TrimView(text).empty() || !engine.Num.EvalNum(text, first) || !TakeKeyword("to", text) ||
      TrimView(text).empty() || !engine.Num.EvalNum(text, last) || !TrimView(text).empty()) {
    Report(engine, "Falsche Syntax, korrekt ist: \"Delete BodyLines from <Zeile> to <Zeile>", text);
    return false;
  }
  return true;
}

bool ReadDeleteBodyLine(EngineState& engine, std::string_view text, double& line) {
  if (TrimView(text).empty() || !engine.Num.EvalNum(text, line) || !TrimView(text).empty()) {
    Report(engine, "Falsche Syntax, korrekt ist: \"Delete BodyLine <Zeile>", text);
    return false;
  }
  return true;
}

bool ReadValue(EngineState& engine, std::string_view text, ValueArgs& args) {
  // An alias, so the caller finds what is left in args.rest on failure as well as success. It
  // points into the caller's text and must not outlive it.
  std::string_view& rest = args.rest;
  rest = text;
  if (TakeKeyword("from", rest)) {
    args.from = true;
    if (engine.Str.EvalStr(rest, args.value)) return true;
    Report(engine, "Nach \"from\" wird noch ein Dateiname erwartet.", rest);
    return false;
  }
  // Takes at most one separator, and none will do: : "x", = "x" and "x" all give x.
  if (!TakeKeyword(":", rest)) TakeKeyword("=", rest);
  if (engine.Str.EvalStr(rest, args.value)) return true;
  Report(engine, messages::BadStringExpression(rest), rest);
  return false;
}

bool ReadDeleteBetween(EngineState& engine, std::string_view text, DeleteBetweenArgs& args) {
  std::string_view& rest = args.rest;
  rest = text;
  args.first = TakeKeyword("first", rest);
  bool ok = args.first || TakeKeyword("last", rest);
  if (ok) {
    ok = engine.Str.EvalStr(rest, args.re1) && TakeKeyword(",", rest) && engine.Str.EvalStr(rest, args.re2) &&
         TakeKeyword(",", rest);
  }
  if (ok) {
    args.delimiters = engine.Cond.EvalCondition(rest);
    // Without this comma ok stays true and with_replacement is untouched. With it, both take the
    // result of reading the string, so a comma with no string after it is reported.
    if (TakeKeyword(",", rest)) args.with_replacement = ok = engine.Str.EvalStr(rest, args.replacement);
  }
  if (ok && TrimView(rest).empty()) return true;
  Report(engine, std::string(messages::kDeleteBetweenSyntax), rest);
  return false;
}

}  // namespace tavrin
