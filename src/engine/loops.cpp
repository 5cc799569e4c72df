// Loops, Subs and jumps. Every construct works on the loop stack and moves
// Skript.Current to the line after which execution goes on (the run loop
// adds one after every line).
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "engine/line_readers.h"
#include "engine/compiled_line.h"
#include "engine/interpreter.h"
#include "engine/messages.h"
#include "expr/number_format.h"
#include "expr/parenthesized.h"
#include "expr/string_utils.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {
namespace {


const std::string kForSyntax(messages::kForSyntax);
const std::string kBadParameters = "Ungültige Parameterliste";

// A number as the loop stack and the loop variable keep it.
double ParseStoredNumber(const std::string& text) {
  // from_chars starts at the very first character and stops where the number ends; text it cannot
  // read leaves the 0 in place. The decimal sign is a point whatever the locale.
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// How many loop stack entries the closing kind's frame has.
int FrameSize(LineKind kind) {
  // The sizes repeat what the opening statements push: 5 entries for For, 2 for While and Repeat,
  // 1 for Endless. A frame that changes its size needs the new number here, in GotoCheck and at
  // its PopEntries call. 0 stands for a line that closes no loop.
  switch (kind) {
    case lkNext: return 5;
    case lkWend: case lkUntil: return 2;
    case lkLoop: return 1;
    default: return 0;
  }
}

// Case counts, and a text shorter than the prefix is merely unequal. The frames on the loop stack
// are told apart by how their text begins.
bool StartsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

LoopPartner FindLoopPartner(const TSkript& script, int opener, LineKind opening, LineKind closing) {
  LoopPartner partner;
  int depth = 1;
  for (int i = opener + 1; i < script.Count(); ++i) {
    const LineKind kind = script.Line(i).Kind;
    if (kind == opening) ++depth;
    if (kind == closing && --depth == 0) {
      partner.line = i;
      return partner;
    }
    if (kind == lkSub || kind == lkEndSub) partner.crossed.push_back(kind);
  }
  return partner;
}

int Interpreter::ForwardScan(int header, LineKind opening, LineKind closing, const ScanMessages& messages) {
  // A partner found without a report depends on the script's lines alone:
  // kept for the script's version, a loop that ends again does not scan.
  if (partners_version_ != Skript.Version()) {
    partners_.clear();
    partners_version_ = Skript.Version();
  }
  const std::uint64_t key = (static_cast<std::uint64_t>(header) << 8) | closing;
  if (const auto found = partners_.find(key); found != partners_.end()) return found->second;
  const LoopPartner partner = FindLoopPartner(Skript, header - 1, opening, closing);
  for (const LineKind crossed : partner.crossed) {
    ScriptError(crossed == lkSub ? messages.before_sub : messages.in_procedure, "");
  }
  if (partner.line < 0) {
    ScriptError(messages.missing, "");
    return 0;
  }
  if (partner.crossed.empty()) partners_.emplace(key, partner.line + 1);
  return partner.line + 1;
}

namespace {

// ForwardScan gets its messages through c_str(), which a string_view does not have; as constants
// of the file these strings outlive the calls.
const std::string kNextBeforeSub(messages::kNextBeforeSub);
const std::string kNextInProcedure(messages::kNextInProcedure);
const std::string kNextMissing(messages::kNextMissing);
const std::string kWendBeforeSub(messages::kWendBeforeSub);
const std::string kWendInProcedure(messages::kWendInProcedure);
const std::string kWendMissing(messages::kWendMissing);
const std::string kUntilBeforeSub(messages::kUntilBeforeSub);
const std::string kUntilInProcedure(messages::kUntilInProcedure);
const std::string kUntilMissing(messages::kUntilMissing);

}  // namespace

// ---- For ----

ForHead::Form ReadForHead(EngineState& engine, std::string_view& text, ForHead& head) {
  // The reads eat text from left to right, so after a failure it is left where reading stopped,
  // for the caller to show. "For %i% = 1 to 9 Step 2 do X" gives start 1, end 9, step 2 and leaves
  // X. A variable that does not exist yet is accepted, as just kNone counts as bad.
  TakeKeyword("For", text);
  if (engine.Vars.ParseVarRef(text, head.variable) == VarRef::kNone || !TakeKeyword("=", text) ||
      !engine.Num.EvalNum(text, head.start) || !TakeKeyword("to", text) || !engine.Num.EvalNum(text, head.end)) {
    return ForHead::Form::kBad;
  }
  if (TakeKeyword("Step", text)) engine.Num.EvalNum(text, head.step);
  if (TakeKeyword("do", text)) return ForHead::Form::kSingleLine;
  return TrimView(text).empty() ? ForHead::Form::kBlock : ForHead::Form::kTrailing;
}

void Interpreter::ForStatement(std::string_view text) {
  ForHead head;
  const ForHead::Form form = ReadForHead(Engine, text, head);
  if (form == ForHead::Form::kBad) {
    ScriptError(kForSyntax, std::string(text));
    return;
  }
  if (form == ForHead::Form::kSingleLine) {
    ForSingleLine(head.variable, head.start, head.end, head.step, text);
    return;
  }
  if (std::fabs(head.step) < 1e-10) ScriptError(std::string(messages::kZeroStep), "");
  if (form == ForHead::Form::kTrailing) {
    ScriptError(kForSyntax, std::string(text));
    return;
  }
  const double step = head.step, end = head.end, start = head.start;
  const std::string& variable = head.variable;
  for (const double number : {step, end, start - step}) {
    std::string text = FormatNumber(number);
    const double value = ParseStoredNumber(text);
    LoopStack.push_back({std::move(text), 0, value});
  }
  LoopStack.push_back({variable, 0});
  LoopStack.push_back({std::string(messages::kForFrame), Skript.Current});
  Engine.Vars.SetVar(variable, FormatNumber(start));
  NextStep();
}

// Runs the statement in place, without a frame on the loop stack. The count goes by v, so a
// statement that assigns the variable does not change how often it runs.
void Interpreter::ForSingleLine(const std::string& variable, double start, double end, double step,
                                std::string_view body) {
  // A step that leads away from the end runs nothing and leaves the variable as it was. Equal
  // bounds pass whatever the sign: 3 to 3 with step -1 runs once, then 2 ends it.
  if (start != end && (end - start > 0) != (step > 0)) return;
  // A step of 0 would never pass the end: the statement runs once.
  const bool once = step == 0;
  const std::string statement(body);
  for (double v = start; step >= 0 ? v <= end : v >= end; v += step) {
    if (trace_ != nullptr) [[unlikely]] TraceLoopIteration(LoopStack.size(), Skript.Current);
    Engine.Vars.SetVar(variable, FormatNumber(v));
    DispatchStatement(statement);
    // Without the test for Ended the remaining rounds would still run after a statement had ended
    // the run.
    if (once || State == RunState::Ended) break;
  }
}

bool Interpreter::ReadLoopNumbers(std::size_t first, double& last, double& end, double& step) const {
  // first is the frame's distance from the top, 0 for the innermost loop. A stack too short for
  // the 5 entries is refused before StackEntry could reach below it.
  if (LoopStack.size() < first + 5) return false;
  last = StackEntry(first + 2).Value;
  end = StackEntry(first + 3).Value;
  step = StackEntry(first + 4).Value;
  return true;
}

void Interpreter::NextStep() {
  if (LoopStack.empty()) {
    ScriptError(std::string(messages::kNextWithoutFor), "");
    return;
  }
  double last = 0, end = 0, step = 0;
  if (!StartsWith(StackEntry(0).Text, "For") || !ReadLoopNumbers(0, last, end, step)) {
    ScriptError(std::string(messages::kNextNotMatching), "");
    return;
  }
  const double next = last + step;
  const int header = StackEntry(0).Number;
  if ((step > 0 && next <= end) || (step < 0 && next >= end)) {
    if (trace_ != nullptr) [[unlikely]] TraceLoopIteration(LoopStack.size() - 5, header);
    Skript.Current = header;
    // Through the text form, as the loop variable holds it.
    std::string& next_text = StackEntry(2).Text;
    FormatNumberInto(next, next_text);
    Engine.Vars.AssignVar(StackEntry(1).Text, next_text, StackEntry(1).Slot);
    // A whole number is written as its digits and reads back as itself.
    StackEntry(2).Value = std::trunc(next) == next && std::fabs(next) < 1e15 ? next : ParseStoredNumber(next_text);
    return;
  }
  PopEntries(5);
  if (const int line = ForwardScan(header, lkFor, lkNext, {kNextBeforeSub.c_str(), kNextInProcedure.c_str(),
                                                            kNextMissing.c_str()});
      line > 0) {
    Skript.Current = line;
  }
}

// ---- While, Repeat, Endless ----

void Interpreter::WhileStatement(std::string_view text) {
  text = AfterKindKeyword(text, "While");
  if (TrimView(text).empty()) {
    ScriptError(std::string(messages::kWhileSyntax), std::string(text));
    return;
  }
  LoopStack.push_back({std::string(TrimView(text)), 0});
  LoopStack.push_back({std::string(messages::kWhileFrame), Skript.Current});
  try {
    WendStep();
  } catch (const EAbort&) {
    // The line runs again after an edit and opens its loop anew.
    if (State == RunState::Retry) PopEntries(2);
    throw;
  }
}

void Interpreter::WendStep() {
  if (LoopStack.empty()) {
    ScriptError(std::string(messages::kWendWithoutWhile), "");
    return;
  }
  if (!StartsWith(StackEntry(0).Text, "While") || LoopStack.size() < 2) {
    ScriptError(std::string(messages::kWendNotMatching), "");
    return;
  }
  const int header = StackEntry(0).Number;
  const std::string& condition = StackEntry(1).Text;
  // The While line's condition as compiled, while the line is the one that
  // opened the loop (an edit may have changed it since).
  const CompiledLine* opener = header >= 1 && header <= Skript.Count() ? &CompileAt(header - 1) : nullptr;
  bool again = false;
  if (opener != nullptr && opener->loop_condition && opener->loop_condition_text == condition &&
      compiled_.Ready(opener->loop_condition->guards)) {
    again = GuardedCondition([&] { return compiled_.Condition(*opener->loop_condition); }, false);
  } else {
    std::string text_copy = condition;
    std::string_view text = text_copy;
    again = GuardedCondition([&] { return Engine.Cond.EvalCondition(text); }, false);
  }
  if (trace_ != nullptr) [[unlikely]] trace_->ConditionValue(again);
  if (again) {
    if (trace_ != nullptr) [[unlikely]] TraceLoopIteration(LoopStack.size() - 2, header);
    Skript.Current = header;
    return;
  }
  PopEntries(2);
  if (const int line = ForwardScan(header, lkWhile, lkWend, {kWendBeforeSub.c_str(), kWendInProcedure.c_str(),
                                                              kWendMissing.c_str()});
      line > 0) {
    Skript.Current = line;
  }
}

void Interpreter::RepeatStart() {
  LoopStack.push_back({"", 0});
  LoopStack.push_back({std::string(messages::kRepeatFrame), Skript.Current});
  if (trace_ != nullptr) [[unlikely]] TraceLoopIteration(LoopStack.size() - 2, Skript.Current);
}

void Interpreter::UntilStep() {
  if (LoopStack.empty()) {
    ScriptError(std::string(messages::kUntilWithoutRepeat), "");
    return;
  }
  if (!StartsWith(StackEntry(0).Text, "Repeat") || LoopStack.size() < 2) {
    ScriptError(std::string(messages::kUntilNotMatching), "");
    return;
  }
  const int header = StackEntry(0).Number;
  if (StackEntry(1).Number == 0) {
    const int line = ForwardScan(header, lkRepeat, lkUntil, {kUntilBeforeSub.c_str(), kUntilInProcedure.c_str(),
                                                               kUntilMissing.c_str()});
    if (line == 0) return;
    const std::string_view until = AfterKindKeyword(TrimView(Skript.Line(line - 1).Text), "Until");
    // The frame may have moved if a report above changed the stack.
    if (LoopStack.size() < 2 || !StartsWith(StackEntry(0).Text, "Repeat")) return;
    StackEntry(1) = {std::string(until), line};
  }
  const std::string condition = StackEntry(1).Text;
  const int until_line = StackEntry(1).Number;
  std::string_view text = condition;
  // A failing Until ends its loop rather than repeat the error without end.
  const bool done = GuardedCondition([&] { return Engine.Cond.EvalCondition(text); }, true);
  if (trace_ != nullptr) [[unlikely]] trace_->ConditionValue(done);
  if (!done) {
    if (trace_ != nullptr) [[unlikely]] TraceLoopIteration(LoopStack.size() - 2, header);
    Skript.Current = header;
    return;
  }
  Skript.Current = until_line;
  PopEntries(2);
}

void Interpreter::EndlessStart() {
  LoopStack.push_back({std::string(messages::kEndlessFrame), Skript.Current});
  if (trace_ != nullptr) [[unlikely]] TraceLoopIteration(LoopStack.size() - 1, Skript.Current);
}

void Interpreter::LoopStep() {
  if (LoopStack.empty() || !StartsWith(StackEntry(0).Text, "Endless")) {
    ScriptError(std::string(messages::kLoopNotMatching), "");
    if (LoopStack.empty()) return;
  }
  if (trace_ != nullptr) [[unlikely]] TraceLoopIteration(LoopStack.size() - 1, StackEntry(0).Number);
  Skript.Current = StackEntry(0).Number;
}

// ---- Break and Continue ----

void Interpreter::BreakLoop() {
  for (int i = Skript.Current; i < Skript.Count(); ++i) {
    const LineKind kind = Skript.Line(i).Kind;
    if (kind == lkEndSub) {
      ScriptError(R"(Break ohne passende Schleife, Prozeduren beendet man mit "Return"!)", "");
      continue;
    }
    // The kind of the closing line decides how many entries go: 5 at Next, 2 at Wend or Until, 1
    // at Loop. Current lands on that line, so execution goes on below it.
    if (const int size = FrameSize(kind); size > 0) {
      Skript.Current = i + 1;
      PopEntries(static_cast<std::size_t>(size));
      return;
    }
  }
  ScriptError("Break ohne passende Schleife!", "");
}

// Takes the step that belongs to the frame on top of the stack; going back to the header or
// leaving the loop both skip the rest of the body. In a Sub called from a loop the top entry is
// the Sub's, so Continue reports there and does not reach the caller's loop.
void Interpreter::ContinueLoop() {
  if (LoopStack.empty()) {
    ScriptError("Continue ohne passende Schleife", "");
    return;
  }
  const std::string& top = StackEntry(0).Text;
  if (StartsWith(top, "For")) {
    NextStep();
  } else if (StartsWith(top, "While")) {
    WendStep();
  } else if (StartsWith(top, "Repeat")) {
    UntilStep();
  } else if (StartsWith(top, "Endless")) {
    LoopStep();
  } else {
    ScriptError("Auf das Konstrukt \"" + top + "\" kann \"Continue\" nicht angewendet werden!", "");
  }
}

// ---- Subs ----

bool ReadSubCall(EngineState& engine, const std::string& name, std::string_view params_text, std::string_view text,
                 SubCall& call) {
  const std::string rest_text(text);
  auto& formals = call.formals;
  auto& actuals = call.actuals;
  auto& is_var = call.is_var;
  // Formal parameters: at most 20; a list that is not "[Var] %name%, ..."
  // is reported once and the call goes no further.
  int n = 0;
  std::string_view params = params_text;
  while (!TrimView(params).empty()) {
    if (n == VariableStore::kFrameSlots) {
      engine.Report(kBadParameters + " (höchstens " + std::to_string(VariableStore::kFrameSlots) + " Parameter)",
                    rest_text);
      return false;
    }
    is_var[static_cast<std::size_t>(n)] = TakeKeyword("Var", params);
    std::string formal;
    // A comma at the end of the list passes: it is taken, and the loop then finds nothing more.
    // The same holds for the actual parameters.
    if (engine.Vars.ParseVarRef(params, formal) == VarRef::kNone ||
        (!TrimView(params).empty() && !TakeKeyword(",", params))) {
      engine.Report(kBadParameters, rest_text);
      return false;
    }
    formals[static_cast<std::size_t>(n++)] = formal;
  }
  // Actual parameters.
  std::string_view args = text;
  std::string_view inner;
  std::string_view probe = TrimView(args);
  if (!probe.empty() && probe.front() == '(' && TakeParenthesized(probe, inner, true)) args = inner;
  int m = 0;
  while (!TrimView(args).empty()) {
    ++m;
    // Stopping here keeps slot within the arrays and still makes the counts differ below. With 2
    // formals and 4 actuals m ends at 3, and the last two actuals are not evaluated.
    if (m > n) break;
    const auto slot = static_cast<std::size_t>(m - 1);
    if (is_var[slot]) {
      std::string ref;
      const VarRef found = engine.Vars.ParseVarRef(args, ref);
      if (found == VarRef::kNone) {
        engine.Report("Als " + std::to_string(m) + ". Parameter wird ein Variablenname erwartet", rest_text);
        return false;
      }
      if (found == VarRef::kMissing) engine.Vars.SetVar(ref, "");
      actuals[slot] = ref;
    } else if (!engine.Str.EvalStr(args, actuals[slot])) {
      engine.Report(kBadParameters, rest_text);
      return false;
    }
    if (!TrimView(args).empty() && !TakeKeyword(",", args)) {
      engine.Report(kBadParameters, rest_text);
      return false;
    }
  }
  // When too few were given, the missing actuals stay empty strings.
  if (m != n) engine.Report("Anzahl der Parameter für Sub \"" + name + "\" stimmt nicht!", rest_text);
  return true;
}

// Name, Sub, depth and parameters are settled before the variable frame and the stack entry are
// pushed, so a refused call leaves neither behind. The actuals are evaluated before PushFrame and
// thus with the caller's variables.
void Interpreter::CallSub(std::string_view text) {
  std::string name;
  if (!ReadName(text, name)) {
    ScriptError(R"(Hinter "GoSub" muß noch der Name der gewünschten Sub-Routine folgen!)",
                std::string(text));
    return;
  }
  int header = 0;
  std::string params_text;
  if (!Skript.FindSub(name, header, params_text)) {
    ScriptError(messages::NoSub(name), std::string(text));
    return;
  }
  int sub_frames = 0;
  for (const LoopEntry& e : LoopStack) sub_frames += StartsWith(e.Text, "Sub ");
  if (sub_frames >= kMaxSubDepth) {
    // Recursion without end would eat the memory; no script needs this depth.
    ScriptError("Zu viele verschachtelte Aufrufe (mehr als " + std::to_string(kMaxSubDepth) + ") beim Aufruf von \"Sub " +
                    name + "\"",
                std::string(text));
    return;
  }
  SubCall call;
  if (!ReadSubCall(Engine, name, params_text, text, call)) return;
  Engine.Vars.PushFrame(name, call.formals, call.is_var, call.actuals);
  if (trace_ != nullptr) [[unlikely]] TraceSubCall(name, call);
  LoopStack.push_back({"Sub " + name, Skript.Current});
  Skript.Current = header + 1;
}

void Interpreter::TraceSubCall(const std::string& name, const SubCall& call) {
  std::string text = "Sub " + name + "(";
  // An unused slot has an empty formal, which ends the list.
  for (std::size_t k = 0; k < call.formals.size() && !call.formals[k].empty(); ++k) {
    if (k > 0) text += ", ";
    text += call.is_var[k] ? "Var %" + ToUpperAscii(call.formals[k]) + "% = %" + ToUpperAscii(call.actuals[k]) + "%"
                           : "%" + ToUpperAscii(call.formals[k]) + "% = " + ScriptTrace::Quoted(call.actuals[k]);
  }
  trace_->Note(text + ")");
}

void Interpreter::ReturnFromSub() {
  if (LoopStack.empty()) {
    ScriptError(std::string(messages::kReturnWithoutGoSub), "");
    return;
  }
  if (!StartsWith(StackEntry(0).Text, "Sub")) {
    ScriptError(messages::SubLeftInLoop(StackEntry(0).Text), "");
    // The loops still open inside the Sub end with it, so that the stack
    // and the variable frames stay in step.
    while (!LoopStack.empty() && !StartsWith(StackEntry(0).Text, "Sub")) PopEntries(1);
    if (LoopStack.empty()) return;
  }
  Skript.Current = StackEntry(0).Number;
  PopEntries(1);
  Engine.Vars.PopFrame();
}

// ---- Goto ----

void Interpreter::GotoLabel(std::string_view text) {
  std::string name;
  if (!ReadName(text, name)) {
    ScriptError(R"(Hinter "GoTo" muß noch der Name des gewünschten Labels (ohne ":" davor) folgen!)",
                std::string(text));
    return;
  }
  int label = 0;
  if (!Skript.FindLabel(name, label)) {
    ScriptError(messages::NoLabel(name), std::string(text));
    return;
  }
  // Has to run while Current still names the Goto line. The label's index counts from 0, hence the
  // 1 added.
  GotoCheck(Skript.Current, label + 1);
  Skript.Current = label + 1;
}

// Adds up the stack entries opened and closed on the lines strictly between the two. For a jump
// down the sum is negated, so either way a positive result is the number of entries to leave and a
// negative one means a loop is entered. Goto on 5, Next on 8, label on 10: -5 becomes 5 and the
// For frame goes. Label on 2, For on 4, Goto on 6 gives 5 as well.
void Interpreter::GotoCheck(int from, int to) {
  int loops = 0, subs = 0;
  const int low = std::min(from, to), high = std::max(from, to);
  for (int line = low + 1; line < high; ++line) {
    switch (Skript.Line(line - 1).Kind) {
      case lkFor: loops += 5; break;
      case lkNext: loops -= 5; break;
      case lkWhile: case lkRepeat: loops += 2; break;
      case lkWend: case lkUntil: loops -= 2; break;
      case lkEndless: loops += 1; break;
      case lkLoop: loops -= 1; break;
      case lkSub: subs += 1; break;
      case lkEndSub: subs -= 1; break;
      default: break;
    }
  }
  if (from < to) loops = -loops;
  if (subs != 0) {
    ScriptError("Goto würde aktuelle Prozedur verlassen - solche Sprünge sind unzulässig!", "");
  } else if (loops < 0) {
    ScriptError("Goto würde in das Innere einer Schleife springen - solche Sprünge sind unzulässig!", "");
  } else {
    // loops is 0 or more here, so the cast cannot wrap.
    PopEntries(static_cast<std::size_t>(loops));
  }
}

std::string TextBlockLines::Take(std::string_view line) {
  std::string text;
  if (raw_) {
    std::size_t blanks = 0;
    while (blanks < line.size() && line[blanks] == ' ') ++blanks;
    if (indent_ == std::string::npos) indent_ = blanks;
    text.assign(line.substr(std::min(blanks, indent_)));
  } else {
    text = Trim(std::string(line));
  }
  // "-" in front, then trimmed: leading blanks left on a raw line keep an
  // End from ending the block.
  ended_ = ToLowerAscii(Trim("-" + text)) == "-end";
  return text;
}

}  // namespace tavrin
