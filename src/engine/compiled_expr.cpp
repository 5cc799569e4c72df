/*
 * Turns conditions and string expressions into trees once, so that repeated runs need not read the
 * script text again. ExpressionCompiler walks the text with the engine's keyword and operator
 * helpers and gives nullptr for a form it does not cover, which then stays with the text path.
 * While compiling it notes in the guards which variables the tree depends on.
 * CompiledEvaluator::Ready tests these guards and has to come before a run, as variables change in
 * between. Condition, String and StringView then walk the tree and fetch variables, article lines
 * and function results anew each time.
 */
#include "engine/compiled_expr.h"

#include <cmath>

#include "article/artikel.h"
#include "engine/engine_state.h"
#include "expr/num_scan.h"
#include "expr/parenthesized.h"
#include "expr/value_limit.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {
namespace {

// Nesting levels a compiled form may span. With the levels that a formula
// read by Val may open (below), the evaluation stays far below the bound
// of NestingBudget, which the compiled path does not handle.
constexpr int kMaxCompileDepth = 30;
// Val reads a variable's value as a formula: each "(", "[" or "+" may open
// up to two levels.
constexpr std::size_t kMaxValOpenings = 40;
// The routine index of the built-in Length and Len.
constexpr std::int32_t kLengthIndex = 10;
// The index Str registers with; a script's own function of the name is another.
constexpr std::int32_t kStrIndex = 4;
// The routine index of the built-in Bodyline.
constexpr std::int32_t kBodylineIndex = 11;
// The room a parameter's text keeps from call to call.
constexpr std::size_t kKeptRoom = 64u << 10;

// Val of a text of digits alone: the value the formula reader gives it
// (digit by digit, in the same arithmetic); false for any other text.
bool DigitsValue(std::string_view text, double& value) {
  // Fifteen digits reach at most 999999999999999, below 2^53, so the conversion to double loses
  // nothing. A longer text is left to Val itself, even when it is all digits.
  if (text.size() > 15) return false;
  // In whole numbers: below 10^15 every step of the formula reader's
  // double arithmetic is exact, so the value is the same.
  std::int64_t v = 0;
  // value is written only after the whole text has passed. An empty text runs through without a
  // round and gives 0.
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = static_cast<double>(v);
  return true;
}

// Counts openings wherever they stand, without tracking what closes them, so the count can only be
// too high: forty "+" in a row pass, forty-one do not, even where the formula is flat.
bool FormulaShallow(std::string_view formula) {
  // A value as short as the bound cannot pass it: a counter is not scanned.
  if (formula.size() <= kMaxValOpenings) return true;
  std::size_t openings = 0;
  for (const char c : formula) {
    if (c == '(' || c == '[' || c == '+') ++openings;
  }
  return openings <= kMaxValOpenings;
}

// Compiled terms and guards hold the same upper-case spelling, so "%abc%" and "%ABC%" lead to one
// variable.
std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = num_scan::UpperAscii(c);
  return upper;
}

}  // namespace

// ---- Compiling ----

std::unique_ptr<CompiledCondition> ExpressionCompiler::Condition(std::string_view text) {
  auto compiled = std::make_unique<CompiledCondition>();
  // Str and NumCall write through guards_, so it has to point at the new object before any reading
  // starts. It is set again for every compilation.
  guards_ = &compiled->guards;
  if (!Cond(text, *compiled)) return nullptr;
  // Cond has moved text past what it read; the caller learns from rest where the condition ended.
  compiled->rest = text;
  return compiled;
}

std::unique_ptr<CompiledString> ExpressionCompiler::String(std::string_view text) {
  auto compiled = std::make_unique<CompiledString>();
  guards_ = &compiled->guards;
  // Depth counts from 1 here and grows with each argument that is read inside a call.
  if (!Str(text, compiled->expr, 1)) return nullptr;
  compiled->rest = text;
  return compiled;
}

// Reads a flat list of terms, each with the word that joins it to the result so far; there is no
// precedence. An empty text compiles to no terms, which Terms evaluates as true.
bool ExpressionCompiler::Cond(std::string_view& text, CompiledCondition& out) {
  text = TrimView(text);
  bool first = true;
  while (!text.empty()) {
    CompiledTerm term;
    if (!first) {
      if (TakeKeyword("or", text)) {
        term.join = CompiledTerm::Join::kOr;
      } else if (TakeKeyword("and", text)) {
        term.join = CompiledTerm::Join::kAnd;
      } else if (TakeKeyword("xor", text)) {
        term.join = CompiledTerm::Join::kXor;
      } else {
        // A word that joins nothing ends the condition without being taken, and becomes part of
        // rest.
        break;
      }
    }
    while (TakeKeyword("not", text)) term.negate = !term.negate;
    // After a joining word a term has to follow: "true or" fails here, because the empty text is
    // read as a number and has no digits.
    if (!Term(text, term)) return false;
    out.terms.push_back(std::move(term));
    first = false;
  }
  return true;
}

// The order of the tests matters: fixed words come first, then the comparison, whose type is
// chosen by its left side. Terms left to the text path are only looked at, not taken.
bool ExpressionCompiler::Term(std::string_view& text, CompiledTerm& term) {
  using Kind = CompiledTerm::Kind;
  // Parentheses and the terms that ask, convert or test a name: text path.
  if (!text.empty() && text.front() == '(') return false;
  if (text_detail::StartsWithKeyword("StrToBool", text)) return false;
  if (TakeKeyword("true", text)) return term.kind = Kind::kTrue, true;
  if (TakeKeyword("false", text)) return term.kind = Kind::kFalse, true;
  if (text_detail::StartsWithKeyword("Ask", text) || text_detail::StartsWithKeyword("Abort", text)) return false;
  if (TakeKeyword("ChangedIntroduction", text) || TakeKeyword("ChangedIntro", text)) {
    return term.kind = Kind::kChangedIntro, true;
  }
  if (TakeKeyword("Changed", text)) return term.kind = Kind::kChanged, true;
  if (text_detail::StartsWithKeyword("VarExists", text)) return false;
  // The left side decides for both: with a text on the left, the right side is read as a text too,
  // and with a number as a number.
  if (!NoString(text)) {
    term.kind = Kind::kString;
    if (!Str(text, term.left_str, 1)) return false;
    // A "not" in front of the operator flips the same flag as one in front of the term, so the two
    // together cancel out.
    if (TakeKeyword("not", text)) term.negate = !term.negate;
    const StrOp* op = TakeOperator(kStrOps, text);
    if (op == nullptr) return false;
    term.str_op = *op;
    // The test for emptiness has no right side. right_str stays without terms then and must not be
    // evaluated.
    return term.str_op == StrOp::kIsEmpty || Str(text, term.right_str, 1);
  }
  term.kind = Kind::kNumber;
  if (!Num(text, term.left_num, 1)) return false;
  // A number alone is not a condition; without an operator the whole compilation is given up.
  const NumOp* op = TakeOperator(kNumOps, text);
  if (op == nullptr) return false;
  term.num_op = *op;
  return Num(text, term.right_num, 1);
}

// Looks without taking anything. A variable, a quoted text or the name of a string function means
// text, which are the starts Str accepts; everything else, the empty text included, is tried as a
// number.
bool ExpressionCompiler::NoString(std::string_view text) const {
  text = TrimView(text);
  if (text.empty()) return true;
  if (text.front() == '%' || text.front() == '"' || text.front() == '\'') return false;
  return engine_.Str.MatchFunction(text) < 0;
}

// Reads a chain of terms joined by "+" and leaves text behind the last one. On false, text and out
// may be half changed, so the callers give up the whole expression.
bool ExpressionCompiler::Str(std::string_view& text, CompiledStr& out, int depth) {
  for (;;) {
    if (depth > kMaxCompileDepth) return false;
    // The variable test trims the text before anything else reads it.
    text = TrimView(text);
    CompiledStrTerm term;
    if (!text.empty() && text.front() == '%') {
      std::size_t i = 1;
      while (i < text.size() && VariableStore::IsNameChar(text[i])) ++i;
      // Refuses a name without its closing "%" and the empty name "%%".
      if (i >= text.size() || text[i] != '%' || i == 1) return false;
      term.kind = CompiledStrTerm::Kind::kVariable;
      term.text = UpperName(text.substr(1, i - 1));
      // At run time a missing variable would simply read as empty. The guard makes Ready refuse
      // the run instead.
      guards_->variables.push_back({term.text, {}});
      text = TrimView(text.substr(i + 1));
    } else if (const int function = engine_.Str.MatchFunction(text); function >= 0) {
      if (!StrCall(text, function, term, depth)) return false;
    } else if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
      // Only the quote that opened the literal closes it, so "it's" in double quotes keeps its
      // apostrophe. There is no escape character.
      const std::size_t close = text.find(text.front(), 1);
      if (close == std::string_view::npos) return false;
      term.kind = CompiledStrTerm::Kind::kLiteral;
      term.text.assign(text.substr(1, close - 1));
      text = TrimView(text.substr(close + 1));
    } else {
      return false;
    }
    // One character of a value ("[n]"): text path.
    if (text_detail::StartsWithKeyword("[", text)) return false;
    out.terms.push_back(std::move(term));
    // The look for "+" uses a trimmed copy, so text itself is moved on only when the chain
    // continues. After a "+" the next round must find a term, or the chain fails.
    const std::string_view trimmed = TrimView(text);
    if (trimmed.empty() || trimmed.front() != '+') return true;
    text = TrimLeftView(trimmed.substr(1));
  }
}

bool ExpressionCompiler::StrCall(std::string_view& text, int function, CompiledStrTerm& term, int depth) {
  const TStrFunctiondef& f = engine_.Str.Function(static_cast<std::size_t>(function));
  // Has to stand before the refusal of "*" below, as Str is itself registered with "*". Pattern
  // and index are compared besides the name, to leave out a script's own Str.
  if (f.Params == "*" && !f.ReadsRest && EqualsIgnoringAsciiCase(f.Name, "Str") && f.Index == kStrIndex) {
    return StrOfNumbersCall(text, function, term, depth);
  }
  // These functions read their text themselves while they run, so there are no arguments to
  // compile.
  if (f.Params == "*" || f.ReadsRest) return false;
  term.kind = CompiledStrTerm::Kind::kCall;
  term.function = function;
  if (!f.Params.empty()) {
    std::string_view inner;
    if (TakeParenthesized(text, inner, true)) {
      term.parenthesized = true;
      const std::size_t n = f.Params.size();
      for (std::size_t k = 0; k < n; ++k) {
        CompiledArg arg;
        arg.is_string = f.Params[k] == '$';
        if (!(arg.is_string ? Str(inner, arg.str, depth + 1) : Num(inner, arg.num, depth + 1))) return false;
        term.args.push_back(std::move(arg));
        // Too few arguments fail here for want of a comma; too many leave text in inner and fail
        // after the loop.
        if (k + 1 < n && !TakeKeyword(",", inner)) return false;
      }
      if (!inner.empty()) return false;
    } else {
      if (!f.BareParam) return false;
      CompiledArg arg;
      arg.is_string = true;
      // A bare argument is a whole chain: for a function F that may be written so, F %a% + "x"
      // passes both parts joined to F instead of appending "x" to its result.
      if (!Str(text, arg.str, depth + 1)) return false;
      term.args.push_back(std::move(arg));
    }
  }
  // Kept for the run, where StrTerm passes it to the function as Rest.
  term.rest = text;
  if (f.Params == "#" && EqualsIgnoringAsciiCase(f.Name, "Bodyline") && f.Index == kBodylineIndex) {
    term.builtin = CompiledStrTerm::Builtin::kBodyline;
  }
  return true;
}

bool ExpressionCompiler::StrOfNumbersCall(std::string_view& text, int function, CompiledStrTerm& term, int depth) {
  // As the function reads its parenthesis: one to three numbers.
  std::string_view inner;
  if (!TakeParenthesized(text, inner, true)) return false;
  term.kind = CompiledStrTerm::Kind::kStr;
  term.function = function;
  term.parenthesized = true;
  // The first round always reads, so empty parentheses fail in Num. Later rounds run while
  // something is left, and a fourth number remains in inner and fails below.
  for (int given = 0; given < 3 && !(given > 0 && inner.empty()); ++given) {
    if (given > 0 && !TakeKeyword(",", inner)) return false;
    CompiledArg arg;
    arg.is_string = false;
    if (!Num(inner, arg.num, depth + 1)) return false;
    term.args.push_back(std::move(arg));
  }
  if (!inner.empty()) return false;
  term.rest = text;
  return true;
}

// A state machine over single characters. Digits are gathered as a whole number, with the decimal
// places in divisor and the sign apart: "2 + -3.5" becomes the operand 2 with "+", then 35 with
// sign -1, divisor 10 and the end mark. Each operand carries the operator that follows it.
bool ExpressionCompiler::Num(std::string_view& text, CompiledNum& out, int depth) {
  using namespace num_scan;
  if (depth > kMaxCompileDepth) return false;
  CompiledNumOperand operand;
  int state = kStart;
  std::string name;
  // An expression may end only on a complete operand, so an empty text and a trailing operator or
  // sign are refused.
  const auto finish = [&] {
    if (state != kDigits && state != kDecimals && state != kOperand) return false;
    operand.op = kEndOp;
    out.operands.push_back(std::move(operand));
    return true;
  };
  for (;;) {
    if (text.empty()) {
      // A name at the very end has not been looked up yet; NumCall must do so before finish
      // accepts it.
      if (state == kName) {
        if (!NumCall(text, operand, name, depth)) return false;
        state = kOperand;
      }
      return finish();
    }
    const char u = UpperAscii(text.front());
    // Ends the number without taking the character. In "5 and" the blank closes the operand, and
    // the "a" then belongs to the caller. Inside a name the test is skipped, because the name has
    // to be resolved first.
    if (state != kName && (!InExpression(u) || (state == kOperand && (IsDigit(u) || IsLetter(u))))) {
      return finish();
    }
    switch (state) {
      case kStart:
      case kAfterOperator:
      case kAfterSign:
        if (u == ' ') {
          // Blanks are skipped before an operand, also between a sign and its number.
          text.remove_prefix(1);
        } else if ((u == '+' || u == '-') && state != kAfterSign) {
          if (u == '-') operand.sign = -1;
          state = kAfterSign;
          text.remove_prefix(1);
        } else if (IsDigit(u)) {
          operand.current = u - '0';
          state = kDigits;
          text.remove_prefix(1);
        } else if (IsLetter(u)) {
          name.assign(1, u);
          state = kName;
          text.remove_prefix(1);
        } else {
          return false;  // a parenthesis or a formula error: text path
        }
        break;
      case kDigits:
      case kDecimals:
      case kOperand:
        if (const int op = OperatorOf(u); op >= 0) {
          text.remove_prefix(1);
          operand.op = op;
          out.operands.push_back(std::move(operand));
          // A fresh operand brings back the default sign and divisor; the moved one must not be
          // reused.
          operand = CompiledNumOperand{};
          state = kAfterOperator;
        } else if (u == ' ') {
          // A blank closes a number for good: in "1 2" the 2 is not added to the 1 but ends the
          // expression.
          state = kOperand;
          text.remove_prefix(1);
        } else if (u == '.' && state == kDigits) {
          state = kDecimals;
          text.remove_prefix(1);
        } else if (IsDigit(u) && state != kOperand) {
          // "3.14" runs through 3, 31 and 314 while divisor grows to 100; the division happens
          // once, at run time.
          operand.current = operand.current * 10 + (u - '0');
          if (state == kDecimals) operand.divisor *= 10;
          text.remove_prefix(1);
        } else {
          return false;  // a factorial or a formula error: text path
        }
        break;
      case kName:
        if (IsLetter(u)) {
          name.push_back(u);
          text.remove_prefix(1);
        } else if (u == ' ' && engine_.Num.FindIndex(name, false) < 0) {
          text.remove_prefix(1);  // "P I" reads as one name "PI"
        } else {
          // The character that ended the name is not taken: a "(" is needed by NumCall, anything
          // else is read in the next round as what follows an operand.
          if (!NumCall(text, operand, name, depth)) return false;
          state = kOperand;
        }
        break;
      default:
        return false;
    }
  }
}

bool ExpressionCompiler::NumCall(std::string_view& text, CompiledNumOperand& operand, std::string_view upper_name,
                                 int depth) {
  const bool with_params = !text.empty() && text.front() == '(';
  // The parenthesis takes part in the lookup, so a name can be known in one form and not in the
  // other.
  const int function = engine_.Num.FindIndex(upper_name, with_params);
  if (function < 0) return false;
  const TNumFunctiondef& f = engine_.Num.Function(static_cast<std::size_t>(function));
  operand.function = function;
  operand.with_params = with_params;
  if (!with_params) return true;
  if (f.Params == "*") return false;
  const std::size_t n = f.Params.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Each round takes one character first: "(" before the first argument, and afterwards the
    // comma that the previous round only looked at.
    text.remove_prefix(1);  // the "(" or ","
    CompiledArg arg;
    arg.is_string = f.Params[k] == '$';
    if (!(arg.is_string ? Str(text, arg.str, depth + 1) : Num(text, arg.num, depth + 1))) return false;
    operand.args.push_back(std::move(arg));
    const bool more = !text.empty() && text.front() == ',';
    // A comma has to be there exactly when another parameter is due, which refuses too many
    // arguments as well as too few.
    if (more != (k + 1 < n)) return false;
  }
  if (text.empty() || text.front() != ')') return false;
  text.remove_prefix(1);
  // Name, pattern and index together single out the built-in function, whose result NumCall can
  // then take from the view's size without a call.
  if (f.Params == "$" && (EqualsIgnoringAsciiCase(f.Name, "Length") || EqualsIgnoringAsciiCase(f.Name, "Len")) &&
      f.Index == kLengthIndex) {
    operand.builtin = CompiledNumOperand::Builtin::kLength;
  }
  if (EqualsIgnoringAsciiCase(f.Name, "Val")) {
    operand.builtin = CompiledNumOperand::Builtin::kVal;
    // Val reads its value as a formula: a variable's depth is tested
    // before each run, a literal's now; anything else takes the text path.
    const CompiledStr& value = operand.args.front().str;
    if (value.terms.size() != 1) return false;
    const CompiledStrTerm& term = value.terms.front();
    // The value is unknown until the run and may change between runs, so only the name is noted
    // here.
    if (term.kind == CompiledStrTerm::Kind::kVariable) {
      guards_->val_variables.push_back({term.text, {}});
    } else if (term.kind != CompiledStrTerm::Kind::kLiteral || !FormulaShallow(term.text)) {
      return false;
    }
  }
  return true;
}

// ---- Running ----

bool CompiledEvaluator::Ready(const CompiledGuards& guards) const {
  // Existence comes first. Str has listed each Val variable here too, so the loop below looks only
  // at variables that exist.
  for (const CompiledGuards::Variable& v : guards.variables) {
    if (!engine_.Vars.HasName(v.name, v.slot)) return false;
  }
  for (const CompiledGuards::Variable& v : guards.val_variables) {
    if (!FormulaShallow(engine_.Vars.PeekVar(v.name, v.slot))) return false;
  }
  return true;
}

// The choice is made once for each condition, so the unobserved run carries no test in its
// comparisons. Observed results pass through Cond.Compared.
bool CompiledEvaluator::Condition(const CompiledCondition& condition) {
  return engine_.Cond.Observed() ? Terms<true>(condition) : Terms<false>(condition);
}

// Joins strictly from left to right: "true or true and false" is (true or true) and false, thus
// false.
template <bool kObserved>
bool CompiledEvaluator::Terms(const CompiledCondition& condition) {
  NestingBudget::Guard guard(engine_.Budget);
  bool result = true;
  for (const CompiledTerm& term : condition.terms) {
    // Evaluated before the join is looked at, so a term runs even when the result is already
    // settled. A function that asks the user, such as Input, is therefore still called after
    // "false and".
    bool value = Term<kObserved>(term);
    if (term.negate) value = !value;
    switch (term.join) {
      case CompiledTerm::Join::kFirst:
        result = value;
        break;
      case CompiledTerm::Join::kOr:
        result = result || value;
        break;
      case CompiledTerm::Join::kAnd:
        result = result && value;
        break;
      case CompiledTerm::Join::kXor:
        result = result != value;
        break;
    }
  }
  return result;
}

void CompiledEvaluator::String(const CompiledString& expression, std::string& value) {
  Chain(expression.expr, 0, value);
}

// Avoids a copy where it can: the view may point into the buffer, the compiled literal, a variable
// or the body. It holds only as long as its source is unchanged.
std::string_view CompiledEvaluator::StringView(const CompiledString& expression, std::string& buffer) {
  return View(expression.expr, buffer);
}

template <bool kObserved>
bool CompiledEvaluator::Term(const CompiledTerm& term) {
  using Kind = CompiledTerm::Kind;
  switch (term.kind) {
    case Kind::kTrue:
      return true;
    case Kind::kFalse:
      return false;
    case Kind::kChangedIntro:
      return !article_.Intro.empty();
    case Kind::kChanged:
      // An introduction counts as a change even when ArticleChanged is not set.
      return article_.ArticleChanged || !article_.Intro.empty();
    case Kind::kString: {
      std::string left_buffer;
      const std::string_view left = View(term.left_str, left_buffer);
      // Has to return before the right side is read: it has no terms here, and Chain takes the
      // first one untested.
      if (term.str_op == StrOp::kIsEmpty) {
        return kObserved ? engine_.Cond.Compared(term.str_op, left, "", left.empty()) : left.empty();
      }
      // Both views are needed at the same time, so each side has a buffer of its own.
      std::string right_buffer;
      const std::string_view right = View(term.right_str, right_buffer);
      // The right side is the pattern and the left side the text. This stands before the observed
      // branch, so Compared is not called here for it.
      if (term.str_op == StrOp::kLike) return engine_.Cond.RegexMatch(right, left);
      if constexpr (kObserved) {
        return engine_.Cond.Compared(term.str_op, left, right, CompareStrings(term.str_op, left, right));
      }
      return CompareStrings(term.str_op, left, right);
    }
    case Kind::kNumber: {
      const double left = Num(term.left_num);
      const double right = Num(term.right_num);
      if constexpr (kObserved) {
        return engine_.Cond.Compared(term.num_op, left, right, CompareNumbers(term.num_op, left, right));
      }
      return CompareNumbers(term.num_op, left, right);
    }
  }
  return false;
}

void CompiledEvaluator::Chain(const CompiledStr& chain, std::size_t from, std::string& value) {
  // One level for the whole chain, as the text reader counts it.
  NestingBudget::Guard guard(engine_.Budget);
  // The first term replaces what value held. A chain must have at least one term, which Str
  // ensures by adding one before it returns true.
  StrTerm(chain.terms[from], value);
  std::string term;
  for (std::size_t i = from + 1; i < chain.terms.size(); ++i) {
    term.clear();
    StrTerm(chain.terms[i], term);
    AppendBounded(value, term, "Verkettung mit \"+\"");
  }
}

std::string_view CompiledEvaluator::View(const CompiledStr& chain, std::string& buffer) {
  // A lone variable or literal reads nothing else and cannot report: the
  // nesting level the text reader opens for it has no effect.
  if (chain.terms.size() == 1) {
    const CompiledStrTerm& term = chain.terms.front();
    if (term.kind == CompiledStrTerm::Kind::kLiteral) return term.text;
    if (term.kind == CompiledStrTerm::Kind::kVariable) {
      const std::string* value = engine_.Vars.ValueOf(term.text, term.slot);
      // A variable that is not there reads as empty, as in StrTerm.
      return value == nullptr ? std::string_view() : std::string_view(*value);
    }
    // Keeps a plain Bodyline free of a parameter block and, when the body is not quoted-printable,
    // of a copy.
    if (term.builtin == CompiledStrTerm::Builtin::kBodyline) {
      // The level of the chain, which Chain would open.
      NestingBudget::Guard guard(engine_.Budget);
      return Bodyline(term, buffer);
    }
  }
  Chain(chain, 0, buffer);
  return buffer;
}

// The result points into the body, or into buffer when the line had to be decoded, so buffer must
// outlive it. The number is cut to a whole one, and outside 1 to the number of lines the line is
// empty.
std::string_view CompiledEvaluator::Bodyline(const CompiledStrTerm& term, std::string& buffer) {
  const double n = std::trunc(Num(term.args.front().num));
  std::string_view stored;
  if (n >= 1 && n <= static_cast<double>(article_.Body.size())) stored = article_.Body[static_cast<std::size_t>(n) - 1];
  std::string_view value = stored;
  if (article_.QuotedPrintable) {
    article_.BodyTextInto(stored, buffer);
    value = buffer;
  }
  // This way around the registered function must apply the same length check that StrTerm makes
  // after a call.
  CheckValueLength(static_cast<double>(value.size()), engine_.Str.Function(static_cast<std::size_t>(term.function)).Name);
  return value;
}

// Arguments are evaluated straight into the block of their call, so a nested call needs another
// one: in First(Last(%a%)) the outer call holds one block while the inner one takes the next. The
// blocks are held by pointer, so they stay in place when the list grows during a nested call.
CompiledEvaluator::Parameters::Parameters(CompiledEvaluator& evaluator, std::int32_t index)
    : evaluator_(evaluator),
      block_([&]() -> TParameterBlock& {
        if (evaluator.blocks_used_ == evaluator.blocks_.size()) {
          evaluator.blocks_.push_back(std::make_unique<TParameterBlock>());
        }
        return *evaluator.blocks_[evaluator.blocks_used_++];
      }()) {
  // As a block made afresh, but with the room its texts had.
  block_.ParamCount = 0;
  block_.NumParamCount = 0;
  block_.StrParamCount = 0;
  block_.Index = index;
  block_.NumParam.fill(0);
  for (std::string& text : block_.StrParam) {
    // The room of a large value is not kept for the rest of the run.
    if (text.capacity() > kKeptRoom) {
      std::string().swap(text);
    } else {
      text.clear();
    }
  }
  block_.Rest = {};
}

// Replaces value in every branch, which lets Chain and the parameter blocks hand in reused
// strings.
void CompiledEvaluator::StrTerm(const CompiledStrTerm& term, std::string& value) {
  switch (term.kind) {
    case CompiledStrTerm::Kind::kVariable:
      if (const std::string* v = engine_.Vars.ValueOf(term.text, term.slot)) {
        value.assign(*v);
      } else {
        value.clear();
      }
      return;
    case CompiledStrTerm::Kind::kLiteral:
      value.assign(term.text);
      return;
    case CompiledStrTerm::Kind::kStr: {
      // The values of numbers that were not given; the count goes along with them. Str(5) passes
      // 5, 0, -1 and the count 1.
      double values[3] = {0, 0, -1};
      for (std::size_t i = 0; i < term.args.size(); ++i) values[i] = Num(term.args[i].num);
      value = StrOfNumbers(values, static_cast<int>(term.args.size()));
      return;
    }
    case CompiledStrTerm::Kind::kCall:
      break;
  }
  if (term.builtin == CompiledStrTerm::Builtin::kBodyline) {
    const std::string_view line = Bodyline(term, value);
    // value served as the buffer, so a decoded line is already in it. A line taken from the body
    // still has to be copied.
    if (line.data() != value.data()) value.assign(line);
    return;
  }
  const TStrFunctiondef& f = engine_.Str.Function(static_cast<std::size_t>(term.function));
  Parameters p(*this, f.Index);
  for (const CompiledArg& arg : term.args) {
    if (arg.is_string) {
      // Texts and numbers are counted apart, each from 0: for the pattern "#$", Line(2, %t%) puts
      // 2 into NumParam[0] and the text into StrParam[0]. The registered functions rely on these
      // positions.
      Chain(arg.str, 0, p->StrParam[static_cast<std::size_t>(p->StrParamCount++)]);
    } else {
      p->NumParam[static_cast<std::size_t>(p->NumParamCount++)] = Num(arg.num);
    }
  }
  p->ParamCount = p->NumParamCount + p->StrParamCount;
  p->Rest = term.rest;
  value = f.Fn(*p);
  CheckValueLength(static_cast<double>(value.size()), f.Name);
}

double CompiledEvaluator::Num(const CompiledNum& expression) {
  NestingBudget::Guard guard(engine_.Budget);
  if (expression.operands.size() == 1) {
    // One operand and no operator: what the accumulator gives it, without
    // its levels.
    const CompiledNumOperand& operand = expression.operands.front();
    // A function result has sign and divisor applied like a literal. For "-3.14" this is 314 * -1
    // / 100.
    const double current = operand.function >= 0 ? NumCall(operand) : operand.current;
    // x / 1 is x: the division, slow as it is, only for decimals.
    return operand.divisor == 1 ? current * operand.sign : current * operand.sign / operand.divisor;
  }
  if (expression.operands.size() == 2) {
    // One operator: the accumulator combines the two when the second ends.
    const CompiledNumOperand& a = expression.operands[0];
    const CompiledNumOperand& b = expression.operands[1];
    // The left operand is finished before the right one starts, so functions run in written order.
    // For "2 + -3.5" x is 2 and y is -3.5, and Combine gets the operator stored with the first.
    double x = a.function >= 0 ? NumCall(a) : a.current;
    x = a.divisor == 1 ? x * a.sign : x * a.sign / a.divisor;
    double y = b.function >= 0 ? NumCall(b) : b.current;
    y = b.divisor == 1 ? y * b.sign : y * b.sign / b.divisor;
    return num_scan::Combine(x, a.op, y);
  }
  num_scan::Accumulator scan;
  for (const CompiledNumOperand& operand : expression.operands) {
    // Sign, divisor and value have to be in place before Apply, which receives the operator behind
    // this operand; the end mark on the last one closes the calculation.
    scan.sign = operand.sign;
    scan.divisor = operand.divisor;
    scan.current = operand.function >= 0 ? NumCall(operand) : operand.current;
    scan.Apply(operand.op);
  }
  return scan.Value();
}

double CompiledEvaluator::NumCall(const CompiledNumOperand& operand) {
  const TNumFunctiondef& f = engine_.Num.Function(static_cast<std::size_t>(operand.function));
  std::string buffer;
  std::string_view value;
  if (operand.builtin != CompiledNumOperand::Builtin::kNone) {
    // Length and Val need only a look at their text, so it is not copied into a block. Length
    // counts bytes.
    value = View(operand.args.front().str, buffer);
    if (operand.builtin == CompiledNumOperand::Builtin::kLength) return static_cast<double>(value.size());
    double number = 0;
    if (DigitsValue(value, number)) return number;
  }
  Parameters p(*this, f.Index);
  if (operand.builtin != CompiledNumOperand::Builtin::kNone) {
    // Only a Val whose text is not plain digits gets here. Its text has been fetched already and
    // is handed over as the single parameter, without evaluating the argument again.
    p->StrParam[0].assign(value);
    p->StrParamCount = 1;
    p->ParamCount = 1;
    return f.Fn(*p);
  }
  // A name written without parentheses is called with the empty block and all counts at 0.
  if (operand.with_params) {
    for (const CompiledArg& arg : operand.args) {
      if (arg.is_string) {
        Chain(arg.str, 0, p->StrParam[static_cast<std::size_t>(p->StrParamCount++)]);
      } else {
        p->NumParam[static_cast<std::size_t>(p->NumParamCount++)] = Num(arg.num);
      }
    }
    p->ParamCount = p->NumParamCount + p->StrParamCount;
  }
  return f.Fn(*p);
}

}  // namespace tavrin
