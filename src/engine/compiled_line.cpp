// Lines read once per script version, and the If lines run from that form.
#include "engine/compiled_line.h"

#include "engine/interpreter.h"
#include "engine/messages.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {

// Turns script lines into compiled forms on first use and runs them against the shared If state.
// CompileAt hands out the cached line of the current script version. CompileLine builds it by
// taking the leading keywords off and passing the expressions to the compiler. RunStatementLine
// then switches on the line's form, evaluates a condition from its tree when the guards allow it
// and from its text otherwise, and updates IfDepth, ExecFlag and DoneFlag. ReadIfEnd and
// IfEndAfterFailure settle whether an If governs one statement or opens a block.
const CompiledLine& Interpreter::CompileAt(int index) {
  if (compiled_version_ != Skript.Version() || compiled_lines_.size() != static_cast<std::size_t>(Skript.Count())) {
    for (auto& line : compiled_lines_) {
      // Moving the pointer keeps the line at its address, so a reference returned earlier still
      // holds while the cache is rebuilt around it.
      if (line) retired_lines_.push_back(std::move(line));
    }
    compiled_lines_.clear();
    compiled_lines_.resize(static_cast<std::size_t>(Skript.Count()));
    compiled_version_ = Skript.Version();
  }
  std::unique_ptr<const CompiledLine>& slot = compiled_lines_[static_cast<std::size_t>(index)];
  // Expressions of statements, and the condition of a While, which every
  // Wend tests again; a text block's lines and the like stay text.
  const auto kind = Skript.Line(index).Kind;
  if (!slot) slot = CompileLine(TrimView(Skript.Line(index).Text), kind == lkStatement || kind == lkWhile);
  return *slot;
}

std::unique_ptr<CompiledLine> Interpreter::CompileLine(std::string_view text, bool expressions) const {
  auto line = std::make_unique<CompiledLine>();
  // Copied before anything is read: the views stored below point into this string, not into the
  // caller's text, and the line stays at one heap address.
  line->text.assign(text);
  std::string_view t = line->text;
  if (t.empty() || t.front() == '#' || t.front() == ':' || t.front() == ';') return line;
  ExpressionCompiler compiler(Engine);
  if (TakeKeyword("if", t)) {
    line->form = CompiledLine::Form::kIf;
    line->condition_text = t;
    // Without a tree, after and statement keep their defaults; the run then finds the end of the
    // condition from the text.
    if (expressions && (line->condition = compiler.Condition(t))) {
      line->after_text = line->condition->rest;
      line->after = ReadIfEnd(line->after_text);
      if (line->after == CompiledLine::After::kThen) line->statement = CompileStatement(line->after_text, &compiler);
    }
    return line;
  }
  std::string_view rest = t;
  // The rest is reset before the second attempt, which also accepts "Else If" in two words. A
  // plain "Else" fails here but leaves t whole for the test below.
  if (TakeKeyword("elseif", rest) || (rest = t, TakeKeyword("else", rest) && TakeKeyword("if", rest))) {
    line->form = CompiledLine::Form::kElseIf;
    line->condition_text = rest;
    if (expressions) line->condition = compiler.Condition(rest);
    return line;
  }
  const std::string_view trimmed = TrimView(t);
  // "Else" must be the whole line, while "EndIf" is recognised by its first five letters, whatever
  // follows them.
  if (EqualsIgnoringAsciiCase(trimmed, "else")) {
    line->form = CompiledLine::Form::kElse;
  } else if (trimmed.size() >= 5 && EqualsIgnoringAsciiCase(trimmed.substr(0, 5), "endif")) {
    line->form = CompiledLine::Form::kEndIf;
  } else {
    line->form = CompiledLine::Form::kStatement;
    line->statement = CompileStatement(t, expressions ? &compiler : nullptr);
    std::string_view condition = t;
    if (expressions && TakeKeyword("while", condition)) {
      condition = TrimView(condition);
      auto compiled = compiler.Condition(condition);
      // A condition that stops before the end of the line leaves the loop without a tree.
      if (compiled && TrimView(compiled->rest).empty()) {
        line->loop_condition_text = condition;
        line->loop_condition = std::move(compiled);
      }
    }
  }
  return line;
}

// Moves rest only for kThen. In the other cases it stays as given, so that the caller can quote it
// in a report.
CompiledLine::After ReadIfEnd(std::string_view& rest) {
  std::string_view after = rest;
  if (!TakeKeyword("then", after)) return TrimView(rest).empty() ? CompiledLine::After::kBlock : CompiledLine::After::kOther;
  if (TrimView(after).empty()) return CompiledLine::After::kBlock;
  rest = after;
  return CompiledLine::After::kThen;
}

CompiledLine::After IfEndAfterFailure(std::string_view& condition_text) {
  char quote = 0;
  for (std::size_t i = 0; i < condition_text.size(); ++i) {
    const char c = condition_text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'' || c == '%') {
      quote = c;
    } else if ((c == 't' || c == 'T') && (i == 0 || !VariableStore::IsNameChar(condition_text[i - 1]))) {
      std::string_view rest = condition_text.substr(i);
      const CompiledLine::After after = ReadIfEnd(rest);
      // A word such as "true" also starts with t; ReadIfEnd answers kOther for it and the scan
      // goes on.
      if (after != CompiledLine::After::kOther) {
        condition_text = rest;
        return after;
      }
    }
  }
  return CompiledLine::After::kBlock;
}

namespace {

// Whether a line of the form runs in the If state it finds (an If line
// runs as soon as its level does, even when it opens a block that does not).
bool Runs(const IfState& s, CompiledLine::Form form) {
  const int d = s.IfDepth;
  switch (form) {
    case CompiledLine::Form::kIf:
    case CompiledLine::Form::kStatement:
      return s.ExecFlag(d);
    case CompiledLine::Form::kElseIf:
    case CompiledLine::Form::kElse:
      // A later branch runs when the enclosing level does and no earlier branch was taken. With no
      // If open the line counts as running, since it is then reported.
      return d < 1 || (s.ExecFlag(d - 1) && !s.DoneFlag(d));
    case CompiledLine::Form::kEndIf:
      return d < 1 || s.ExecFlag(d - 1);
    case CompiledLine::Form::kOther:
      break;
  }
  return false;
}

}  // namespace

void Interpreter::TraceStatementLine(const CompiledLine& line) { TraceLine(line.text, Runs(Engine.If, line.form)); }

void Interpreter::RunStatementLine(const CompiledLine& line) {
  IfState& s = Engine.If;
  const int d = s.IfDepth;
  // Traced before the switch, because Runs judges the If state as it stands before this line
  // changes it.
  if (trace_ != nullptr) [[unlikely]] TraceStatementLine(line);
  switch (line.form) {
    case CompiledLine::Form::kIf: {
      std::string_view text = line.condition_text;
      bool c = false;
      const bool compiled = line.condition && compiled_.Ready(line.condition->guards);
      CompiledLine::After after = CompiledLine::After::kOther;
      if (compiled) {
        c = GuardedCondition([&] { return compiled_.Condition(*line.condition); }, false);
        // The end of the condition comes from compiling it, so it is known even when the
        // evaluation fails.
        text = line.after_text;
        after = line.after;
      } else {
        bool failed = false;
        c = GuardedCondition([&] { return Engine.Cond.EvalCondition(text); }, false, &failed);
        if (!failed) {
          after = ReadIfEnd(text);
        } else if (line.condition) {
          // Where the condition ends is known from compiling it.
          text = line.after_text;
          after = line.after;
        } else {
          // Back to the start of the condition: after a failure the reader's position says nothing
          // about where the condition ends.
          text = line.condition_text;
          after = IfEndAfterFailure(text);
        }
      }
      if (trace_ != nullptr) [[unlikely]] trace_->ConditionValue(c);
      if (after == CompiledLine::After::kThen) {
        // An If with its statement on the same line leaves depth and flags alone, so no EndIf
        // belongs to it.
        if (!c || !s.ExecFlag(d)) return;
        if (compiled) {
          RunStatement(*line.statement);
        } else {
          DispatchStatement(text);
        }
        return;
      }
      if (after == CompiledLine::After::kOther) {
        ScriptError(messages::OnlyThenAfterIf(text), std::string(text));
        return;
      }
      // A limit of 30, not 31: the 31st nested If is reported with the number 30.
      if (d == IfState::kMaxDepth) {
        ScriptError(messages::IfTooDeep(d), std::string(text));
        return;
      }
      const int n = d + 1;
      s.IfDepth = n;
      s.ExecFlag(n) = s.ExecFlag(n - 1) && c;
      // Done also when the enclosing level is off, which keeps a later Else off: its ExecFlag
      // becomes !true. With the enclosing level on and c false, DoneFlag is false and the Else
      // runs.
      s.DoneFlag(n) = !s.ExecFlag(n - 1) || s.ExecFlag(n);
      return;
    }
    case CompiledLine::Form::kElseIf:
      if (d < 1) {
        ScriptError(std::string(messages::kNoMatchingIf), std::string(line.condition_text));
      } else if (s.DoneFlag(d)) {
        // The condition is not evaluated here, so its calls and reports do not happen once a
        // branch was taken.
        s.ExecFlag(d) = false;
      } else {
        if (line.condition && compiled_.Ready(line.condition->guards)) {
          s.ExecFlag(d) = GuardedCondition([&] { return compiled_.Condition(*line.condition); }, false);
        } else {
          std::string_view text = line.condition_text;
          s.ExecFlag(d) = GuardedCondition([&] { return Engine.Cond.EvalCondition(text); }, false);
        }
        if (trace_ != nullptr) [[unlikely]] trace_->ConditionValue(s.ExecFlag(d));
        if (s.ExecFlag(d)) s.DoneFlag(d) = true;
      }
      return;
    case CompiledLine::Form::kElse:
      if (d < 1) {
        ScriptError(std::string(messages::kNoMatchingIf), line.text);
      } else {
        s.ExecFlag(d) = !s.DoneFlag(d);
        s.DoneFlag(d) = true;
      }
      return;
    case CompiledLine::Form::kEndIf:
      if (d < 1) {
        ScriptError(std::string(messages::kNoMatchingIf), line.text);
      } else {
        // The flags of the level left behind may stay as they are; the next If at that depth sets
        // both anew.
        s.IfDepth = d - 1;
      }
      return;
    case CompiledLine::Form::kStatement:
      if (s.ExecFlag(d)) RunStatement(*line.statement);
      return;
    case CompiledLine::Form::kOther:
      return;
  }
}

}  // namespace tavrin
