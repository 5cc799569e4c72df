// Expressions and conditions read once into trees, for the forms whose
// meaning the text alone fixes: literals, variables, calls with their
// parameters in parentheses, "+" chains, numbers with + - * / ^, and the
// comparisons joined by "or", "and", "xor". The compiler follows the text
// readers step by step and gives up (nothing compiled) wherever they would
// report, read their own rest, or take a path that depends on the run;
// such a text is evaluated from its text, as before.
//
// A compiled form is evaluated only once its variables all exist (a
// missing one is reported, or read as empty, by the text path alone) and
// every variable that Val reads is shallow enough that the nesting bound
// cannot be reached; otherwise the caller takes the text path. The
// evaluation opens the same nesting levels, calls the same routines with
// the same parameters and rest, and combines numbers in the same order as
// the text readers, so that values, reports and failures are the same.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/variables.h"
#include "expr/condition.h"
#include "expr/functions.h"

namespace tavrin {

class EngineState;
class TArtikel;

struct CompiledArg;

struct CompiledStrTerm {
  // kStr: Str(n [, w [, d]]), whose numbers are its args.
  enum class Kind : std::uint8_t { kVariable, kLiteral, kCall, kStr };
  Kind kind = Kind::kLiteral;
  // A call whose work is done here: Bodyline, read in place.
  enum class Builtin : std::uint8_t { kNone, kBodyline };
  Builtin builtin = Builtin::kNone;
  std::string text;  // the variable's name in capitals, or the literal's value
  int function = -1;
  bool parenthesized = false;
  std::vector<CompiledArg> args;
  std::string_view rest;  // the text after the call, as its routine gets it
  mutable VarSlot slot;   // of a variable
};

// Terms joined by "+" (one term: no join).
struct CompiledStr {
  std::vector<CompiledStrTerm> terms;
};

struct CompiledNumOperand {
  double sign = 1;
  double current = 0;  // a number's digits, and its divisor for decimals
  double divisor = 1;
  int function = -1;  // -1: a number
  bool with_params = false;
  // Built-ins whose work is done here on the value in place: Val of a
  // number in digits, and Length.
  enum class Builtin : std::uint8_t { kNone, kVal, kLength };
  Builtin builtin = Builtin::kNone;
  std::vector<CompiledArg> args;
  int op = 0;  // the operator after the operand (num_scan::Op)
};

struct CompiledNum {
  std::vector<CompiledNumOperand> operands;
};

struct CompiledArg {
  bool is_string = false;
  CompiledStr str;
  CompiledNum num;
};

struct CompiledTerm {
  enum class Kind : std::uint8_t { kTrue, kFalse, kChangedIntro, kChanged, kString, kNumber };
  enum class Join : std::uint8_t { kFirst, kOr, kAnd, kXor };
  Kind kind = Kind::kTrue;
  Join join = Join::kFirst;
  bool negate = false;
  StrOp str_op = StrOp::kEquals;
  NumOp num_op = NumOp::kEquals;
  CompiledStr left_str, right_str;
  CompiledNum left_num, right_num;
};

// What each compiled form keeps beside its tree: the variables to test
// before it runs, and the text it leaves unread.
struct CompiledGuards {
  struct Variable {
    std::string name;  // in capitals
    mutable VarSlot slot;
  };
  std::vector<Variable> variables;
  std::vector<Variable> val_variables;  // read by Val as a formula
};

struct CompiledCondition {
  std::vector<CompiledTerm> terms;
  CompiledGuards guards;
  std::string_view rest;
};

struct CompiledString {
  CompiledStr expr;
  CompiledGuards guards;
  std::string_view rest;
};

// Reads expressions into trees with the engine's function tables. Views in
// the trees point into the text compiled, which the caller keeps.
class ExpressionCompiler {
 public:
  explicit ExpressionCompiler(const EngineState& engine) : engine_(engine) {}

  // Null when the text path must read the text.
  std::unique_ptr<CompiledCondition> Condition(std::string_view text);
  std::unique_ptr<CompiledString> String(std::string_view text);

 private:
  bool Cond(std::string_view& text, CompiledCondition& out);
  bool Term(std::string_view& text, CompiledTerm& term);
  // Whether the string reader surely finds no expression at the text.
  bool NoString(std::string_view text) const;
  bool Str(std::string_view& text, CompiledStr& out, int depth);
  bool StrCall(std::string_view& text, int function, CompiledStrTerm& term, int depth);
  bool StrOfNumbersCall(std::string_view& text, int function, CompiledStrTerm& term, int depth);
  bool Num(std::string_view& text, CompiledNum& out, int depth);
  bool NumCall(std::string_view& text, CompiledNumOperand& operand, std::string_view upper_name, int depth);

  const EngineState& engine_;
  CompiledGuards* guards_ = nullptr;
};

// Runs compiled forms over the engine's state.
class CompiledEvaluator {
 public:
  CompiledEvaluator(EngineState& engine, const TArtikel& article) : engine_(engine), article_(article) {}

  // Whether the compiled form may run now (see above).
  bool Ready(const CompiledGuards& guards) const;
  bool Condition(const CompiledCondition& condition);
  void String(const CompiledString& expression, std::string& value);
  // The value in place where it is a lone variable, literal or Bodyline,
  // else evaluated into buffer. The view holds until the next change of
  // the variables.
  std::string_view StringView(const CompiledString& expression, std::string& buffer);

 private:
  // kObserved: the terms are told to the conditions' observer; the run
  // without one takes the other instance, which has no test for it.
  template <bool kObserved>
  bool Terms(const CompiledCondition& condition);
  template <bool kObserved>
  bool Term(const CompiledTerm& term);
  void Chain(const CompiledStr& chain, std::size_t from, std::string& value);
  // The chain's value: a lone variable or literal in place, anything else
  // evaluated into buffer.
  std::string_view View(const CompiledStr& chain, std::string& buffer);
  void StrTerm(const CompiledStrTerm& term, std::string& value);
  // Bodyline's value: the stored line itself, or decoded into buffer.
  std::string_view Bodyline(const CompiledStrTerm& term, std::string& buffer);
  double Num(const CompiledNum& expression);
  double NumCall(const CompiledNumOperand& operand);

  // The parameters of the calls in progress, one block per nesting level,
  // kept from call to call so that a call allocates nothing for them.
  class Parameters {
   public:
    Parameters(CompiledEvaluator& evaluator, std::int32_t index);
    ~Parameters() { --evaluator_.blocks_used_; }
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;
    TParameterBlock& operator*() const { return block_; }
    TParameterBlock* operator->() const { return &block_; }

   private:
    CompiledEvaluator& evaluator_;
    TParameterBlock& block_;
  };

  EngineState& engine_;
  const TArtikel& article_;
  std::vector<std::unique_ptr<TParameterBlock>> blocks_;
  std::size_t blocks_used_ = 0;
};

}  // namespace tavrin
