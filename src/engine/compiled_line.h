// One script line as the run executes it, read once per script version:
// what kind of If line it is, its condition, and its statement with the
// handler already chosen. Views point into the line's own text, so that a
// compiled line stays whole while it runs, even when a report reloads the
// script under it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compiled_expr.h"

namespace tavrin {

struct CompiledStatement {
  int row = -1;           // the statement row (the last: a header assignment)
  std::string_view rest;  // what the row's handler reads
  // "Set %X% = expression" with a compiled value: the name in capitals.
  std::string variable;
  mutable VarSlot slot;
  std::unique_ptr<CompiledString> value;
  // "Do ...": the command's row, -1 for none, and what it reads.
  int do_row = -1;
  std::string_view do_rest;
  // "Do Inc Counter" and "Do Define Counter" with compiled values: the
  // steps in the order the command takes them.
  struct CounterStep {
    enum class Kind : std::uint8_t { kIncrement, kDefine, kSeparator } kind;
    std::unique_ptr<CompiledString> name;
    std::unique_ptr<CompiledString> sub_name;  // kIncrement: none when not given
  };
  std::vector<CounterStep> counter_steps;
};

struct CompiledLine {
  enum class Form : std::uint8_t { kOther, kIf, kElseIf, kElse, kEndIf, kStatement };
  std::string text;  // the line, trimmed
  Form form = Form::kOther;
  std::string_view condition_text;  // after "If" or "ElseIf"
  std::unique_ptr<CompiledCondition> condition;
  // An If line with a compiled condition: what follows the condition, and
  // the statement after "then" or the text that is neither.
  enum class After : std::uint8_t { kThen, kBlock, kOther };
  After after = After::kOther;
  std::string_view after_text;
  // The line's statement, or for "If ... then" the one after "then" once
  // the condition is compiled (its text then ends where it ends).
  std::optional<CompiledStatement> statement;
  // A While line whose whole text after "While" is a condition that
  // compiles: that text (trimmed, as the loop keeps it) and the condition,
  // which every Wend tests again.
  std::string_view loop_condition_text;
  std::unique_ptr<CompiledCondition> loop_condition;
};

// What follows an If's condition, as the run reads it: "then" and a
// statement (rest: the statement), nothing or "then" alone (a block), or
// anything else (rest: that text).
CompiledLine::After ReadIfEnd(std::string_view& rest);
// The form of an If line whose condition failed somewhere inside, where
// the reader's place in it is lost: "then" outside quotes and variable
// names ends the condition; without one the line opens a block.
CompiledLine::After IfEndAfterFailure(std::string_view& condition_text);

}  // namespace tavrin
