/*
 * Computes numeric expressions while reading them, without building a tree. EvalNum feeds Step one
 * position at a time; Step gathers an operand, and each operator that follows folds it into the
 * accumulator through Apply. Parentheses and numeric parameters call EvalNum again on the same
 * view, so each nested read leaves the text where its caller goes on. Syntax errors go to the
 * error hook and reading continues, while arithmetic failures throw. Both hooks must be set before
 * anything is evaluated.
 */
#include "expr/num_expr.h"

#include <cmath>

#include "expr/math_error.h"
#include "expr/num_scan.h"
#include "expr/parenthesized.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {
using namespace num_scan;

// Working state of one (nested) evaluation.
struct NumEvaluator::Scan : Accumulator {
  // In capitals and without blanks; meaningful only in state kName, since the next name's first
  // letter overwrites it.
  std::string name;
};

NumEvaluator::NumEvaluator(NestingBudget& budget, std::uint32_t seed) : budget_(budget), random_(seed) {
  RegisterBuiltins();
}

// index reaches the routine as p.Index and is not the table position: Length and Len share 10, so
// Ord has index 11 but sits at position 12.
void NumEvaluator::RegisterNumFunction(const std::string& name, const std::string& signature, Routine routine,
                                       std::int32_t index) {
  table_.push_back({name, signature, index, false, false, std::move(routine)});
}

void NumEvaluator::SetNumHooks(StrHook string_hook, ErrorHook error_hook) {
  string_hook_ = std::move(string_hook);
  error_hook_ = std::move(error_hook);
}

void NumEvaluator::Report(const std::string& message, std::string_view rest) const {
  if (budget_.Mutes(message)) return;
  if (error_hook_) error_hook_(message, std::string(rest));
}

// The pointer goes into table_, so a later registration may invalidate it; no routine may register
// functions while a call is running.
const TNumFunctiondef* NumEvaluator::Find(std::string_view upper_name, bool with_params) const {
  const int i = FindIndex(upper_name, with_params);
  return i < 0 ? nullptr : &table_[static_cast<std::size_t>(i)];
}

// A name can be registered both with and without parameters: "pi" has an empty signature and is
// found only for a call without "(".
int NumEvaluator::FindIndex(std::string_view upper_name, bool with_params) const {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const auto& f = table_[i];
    if (f.Params.empty() != with_params && EqualsIgnoringAsciiCase(f.Name, upper_name)) return static_cast<int>(i);
  }
  return -1;
}

bool NumEvaluator::EvalNum(std::string& text, double& value) {
  std::string_view view = text;
  const bool ok = EvalNum(view, value);
  // Not reached when an EMathError is thrown, so text then keeps its full content.
  text.assign(view);
  return ok;
}

bool NumEvaluator::EvalNum(std::string_view& text, double& value) {
  value = 0;
  if (!string_hook_ || !error_hook_) return false;
  NestingBudget::Guard guard(budget_);
  if (guard.JustExceeded()) Report(kTooDeep, text);
  // Returns true with value 0, so callers need no check of their own and unwind quickly. The flag
  // is cleared when the next outermost evaluation starts.
  if (budget_.Exceeded()) return true;
  Scan s;
  while (s.state != kEnd) {
    if (budget_.Exceeded()) return true;
    if (text.empty()) {
      // A name at the very end, as in "2*pi", has no following character to trigger its call, so
      // it is made here before the last Apply.
      if (s.state == kName) CallFunction(s, text, false);
      s.Apply(kEndOp);
      break;
    }
    const char u = UpperAscii(text.front());
    // A ")" or "," stops a nested read here and is left for the caller. After a finished operand a
    // digit or letter stops it too: "3 4" yields 3 and leaves "4". Names are exempt because Step
    // must first make their call.
    if (s.state != kName && (!InExpression(u) || (s.state == kOperand && (IsDigit(u) || IsLetter(u))))) {
      s.Apply(kEndOp);
      s.state = kEnd;
      break;
    }
    Step(s, text);
  }
  // kEndOp has the lowest priority, so Apply has folded all levels into the first. For "2+3*4", 2
  // waits on level 1 and 3 on level 2; the end makes 12 there, then 14 here.
  value = s.acc[1];
  return true;
}

void NumEvaluator::Step(Scan& s, std::string_view& text) {
  const char u = UpperAscii(text.front());
  const auto formula_error = [&] {
    Report("Fehler in Formel, ab \"" + std::string(text) + "\" keine sinnvolle Interpretation möglich", text);
    // Dropping the character keeps the loop in EvalNum moving; otherwise it would report the same
    // place forever.
    text.remove_prefix(1);
  };
  switch (s.state) {
    case kStart:
    case kAfterOperator:
    case kAfterSign:
      if (u == ' ') {
        text.remove_prefix(1);
      } else if (u == '(') {
        text.remove_prefix(1);
        double inner = 0;
        EvalNum(text, inner);
        if (!text.empty()) text.remove_prefix(1);  // whatever stopped it closes the parenthesis
        s.current = inner;
        s.state = kOperand;
      } else if ((u == '+' || u == '-') && s.state != kAfterSign) {
        // The sign belongs to the operand, which allows "2*-3". Only one is accepted; a second
        // goes to formula_error.
        if (u == '-') s.sign = -1;
        s.state = kAfterSign;
        text.remove_prefix(1);
      } else if (IsDigit(u)) {
        s.current = u - '0';
        s.state = kDigits;
        text.remove_prefix(1);
      } else if (IsLetter(u)) {
        s.name.assign(1, u);
        s.state = kName;
        text.remove_prefix(1);
      } else {
        formula_error();
      }
      return;
    case kDigits:
    case kDecimals:
    case kOperand:
      if (const int op = OperatorOf(u); op >= 0) {
        text.remove_prefix(1);
        return s.Apply(op);
      }
      switch (u) {
        case ' ':
          s.state = kOperand;
          text.remove_prefix(1);
          return;
        case '!': {
          const double operand = s.current / s.divisor;
          // The state test rejects "3.0!" although its value is whole. Accepted factorials are
          // only counted and applied one after another in Apply, so "3!!" is 720.
          if (s.state == kDecimals || operand != std::trunc(operand) || operand < 0) {
            Report("Fakultät ist nur bei ganzen und positiven Zahlen zulässig", text);
          } else {
            ++s.factorials;
          }
          text.remove_prefix(1);
          return;
        }
        case '.':
          if (s.state == kDecimals) return formula_error();
          s.state = kDecimals;
          text.remove_prefix(1);
          return;
        default:
          if (IsDigit(u) && s.state != kOperand) {
            // Decimals extend the same integer and scale the divisor: "3.25" becomes 325 with
            // divisor 100, divided in Apply.
            s.current = s.current * 10 + (u - '0');
            if (s.state == kDecimals) s.divisor *= 10;
            text.remove_prefix(1);
            return;
          }
          return formula_error();
      }
    // Blanks are skipped until the name is a function without parameters, so "Max (1,2)" still
    // reaches its "(".
    case kName:
      if (IsLetter(u)) {
        s.name.push_back(u);
        text.remove_prefix(1);
      } else if (u == ' ' && Find(s.name, false) == nullptr) {
        text.remove_prefix(1);  // "P I" reads as one name "PI"
      } else {
        CallFunction(s, text, u == '(');
      }
      return;
    default:
      return;
  }
}

void NumEvaluator::CallFunction(Scan& s, std::string_view& text, bool with_params) {
  const TNumFunctiondef* f = Find(s.name, with_params);
  // Set before the lookup, so that an unknown function counts as the operand 0 and the expression
  // goes on behind it.
  s.state = kOperand;
  s.current = 0;
  if (f == nullptr) {
    Report(UnknownNumFunction(s.name), text);
    // Skip an argument list, so that the expression goes on after it.
    if (with_params) {
      std::string_view inner;
      TakeParenthesized(text, inner, true);
    }
    return;
  }
  TNumParameter p;
  p.Index = f->Index;
  if (with_params) {
    if (f->Params == "*") {
      text.remove_prefix(1);
      p.Rest = text;
      s.current = f->Fn(p);
      // The routine consumed from its own copy of the view; without this its arguments would be
      // read again.
      text = p.Rest;
    } else {
      ReadParameters(*f, p, text);
      p.ParamCount = p.NumParamCount + p.StrParamCount;
      s.current = f->Fn(p);
    }
    if (!text.empty()) text.remove_prefix(1);  // normally the ")"
  } else {
    s.current = f->Fn(p);
  }
}

// Takes one value per signature character, "$" through the string hook and anything else through
// EvalNum. Strings and numbers are stored separately, so for "$#" both are at index 0. A missing
// number reads as 0, and values beyond kMaxEach are read but not stored.
void NumEvaluator::ReadParameters(const TNumFunctiondef& f, TNumParameter& p, std::string_view& text) {
  const int n = static_cast<int>(f.Params.size());
  for (int k = 1; k <= n; ++k) {
    // The "(" before the first parameter, the "," before the others. After a
    // missing parameter the ")" stays, so the call still ends there.
    if (!text.empty() && (k == 1 || text.front() == ',')) text.remove_prefix(1);
    if (f.Params[static_cast<std::size_t>(k - 1)] == '$') {
      std::string value;
      string_hook_(text, value);
      if (p.StrParamCount < TParameterBlock::kMaxEach) p.StrParam[static_cast<std::size_t>(p.StrParamCount++)] = value;
    } else {
      double value = 0;
      EvalNum(text, value);
      if (p.NumParamCount < TParameterBlock::kMaxEach) p.NumParam[static_cast<std::size_t>(p.NumParamCount++)] = value;
    }
    const bool more = !text.empty() && text.front() == ',';
    if (!more && k < n) {
      Report(TooFewParameters(f.Name, n, k), text);
    }
  }
  if (!text.empty() && text.front() == ',') {
    Report(TooManyParameters(f.Name, n), text);
  }
}

// Leaves the ")" in Rest for CallFunction to drop. Every round removes a comma, so the loop ends
// even when EvalNum consumes nothing.
double NumEvaluator::MaxMin(TNumParameter& p, bool max) {
  double result = 0;
  EvalNum(p.Rest, result);
  while (!p.Rest.empty() && p.Rest.front() == ',') {
    p.Rest.remove_prefix(1);
    double next = 0;
    EvalNum(p.Rest, next);
    if (max ? next > result : next < result) result = next;
  }
  return result;
}

void NumEvaluator::RegisterBuiltins() {
  const auto num = [](const TNumParameter& p) { return p.NumParam[0]; };
  const auto str = [](const TNumParameter& p, int i) -> const std::string& { return p.StrParam[static_cast<std::size_t>(i)]; };
  RegisterNumFunction("Trunc", "#", [num](TNumParameter& p) { return static_cast<double>(CheckedTrunc(num(p))); }, 0);
  RegisterNumFunction("Random", "#", [this, num](TNumParameter& p) {
    const std::int32_t n = CheckedTrunc(num(p));
    // The distribution requires a range that is not empty. Random(2.9) truncates to 2 and gives 0
    // or 1.
    if (n <= 0) return 0.0;
    return static_cast<double>(std::uniform_int_distribution<std::int32_t>(0, n - 1)(random_));
  }, 1);
  RegisterNumFunction("Abs", "#", [num](TNumParameter& p) { return std::fabs(num(p)); }, 2);
  RegisterNumFunction("Sqrt", "#", [num](TNumParameter& p) {
    if (num(p) < 0) throw EMathError(EMathError::Fault::kInvalidOp);
    return std::sqrt(num(p));
  }, 3);
  RegisterNumFunction("Max", "*", [this](TNumParameter& p) { return MaxMin(p, true); }, 4);
  RegisterNumFunction("Min", "*", [this](TNumParameter& p) { return MaxMin(p, false); }, 5);
  RegisterNumFunction("SGN", "#", [num](TNumParameter& p) { return num(p) > 0 ? 1.0 : (num(p) < 0 ? -1.0 : 0.0); }, 6);
  RegisterNumFunction("Val", "$", [this, str](TNumParameter& p) {
    std::string_view text = str(p, 0);
    double value = 0;
    EvalNum(text, value);
    // A leftover is reported, but the value read so far is still returned: "12;" gives 12.
    if (!text.empty()) Report("Ungültiger numerischer Ausdruck \"" + str(p, 0) + "\"", str(p, 0));
    return value;
  }, 7);
  RegisterNumFunction("Count", "$$", [str](TNumParameter& p) {
    const std::string& what = str(p, 0);
    const std::string& in = str(p, 1);
    if (what.empty()) return static_cast<double>(in.size() + 1);
    double count = 0;
    // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
    for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++count;
    return count;
  }, 8);
  RegisterNumFunction("Pos", "$$", [str](TNumParameter& p) {
    if (str(p, 0).empty()) return 0.0;
    const std::size_t at = str(p, 1).find(str(p, 0));
    return at == std::string::npos ? 0.0 : static_cast<double>(at + 1);
  }, 9);
  const auto length = [str](TNumParameter& p) { return static_cast<double>(str(p, 0).size()); };
  RegisterNumFunction("Length", "$", length, 10);
  RegisterNumFunction("Len", "$", length, 10);
  RegisterNumFunction("Ord", "$", [str](TNumParameter& p) {
    // Without the unsigned cast, bytes from 128 up could come out negative.
    return str(p, 0).empty() ? 0.0 : static_cast<double>(static_cast<unsigned char>(str(p, 0)[0]));
  }, 11);
  // The constant as the language always had it, not M_PI.
  RegisterNumFunction("pi", "", [](TNumParameter&) { return 3.14159265358979; }, 12);
}

}  // namespace tavrin
