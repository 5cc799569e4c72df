/*
 * Evaluates the conditions of the script language straight from their text, consuming what it
 * reads. EvalCondition loops over the terms and folds them into one result. Term recognises
 * parentheses, keywords and call-like terms; otherwise it reads a left value and hands over to
 * StringComparison or NumericComparison, which take an operator from the tables, read the right
 * value and compare. All of them advance the same string_view, so what is left in it shows the
 * caller where reading stopped. Mistakes in the text go through Report to the error hook, while a
 * bad pattern throws.
 */
#include "expr/condition.h"

#include <array>

#include "article/artikel.h"
#include "expr/parenthesized.h"
#include "platform/cp1252.h"
#include "platform/text.h"
#include "regex/perlre.h"
#include "ui/user_interface.h"

namespace tavrin {
namespace {

constexpr const char* kDefaultCaption = "Tavrin V3.2";

constexpr const char* kInternalOperation = "Interner Fehler, Vergleichsoperation #0 ist nicht programmiert";

// Kept beside Term, which reads each of them.
std::string MissingComparisonValue(std::string_view text) {
  return "Vergleichsausdruck \"" + std::string(text) + "\" fehlt bzw. muß mit '\"' geklammert werden";
}

// These are the terms that Term reads with an argument. A new one must be added both here and in
// Term, or IsTermFunction will not know it.
constexpr std::string_view kTermFunctions[] = {"StrToBool", "Ask", "Abort", "VarExists"};

}  // namespace

// Compares byte by byte, so case counts and "10" is less than "9".
bool CompareStrings(StrOp op, std::string_view left, std::string_view right) {
  switch (op) {
    case StrOp::kContains:
      // find succeeds at 0 for an empty string, so without the test every text would contain it.
      // kIn guards its left side for the same reason.
      return !right.empty() && left.find(right) != std::string_view::npos;
    case StrOp::kGreaterEqual:
      return left >= right;
    case StrOp::kLessEqual:
      return left <= right;
    case StrOp::kEquals:
      return left == right;
    case StrOp::kNotEqual:
      return left != right;
    case StrOp::kBeginsWith:
      // The first byte settles most lines without a call to compare.
      return left.size() >= right.size() &&
             (right.empty() || (left.front() == right.front() && left.compare(0, right.size(), right) == 0));
    case StrOp::kEndsWith:
      return left.size() >= right.size() &&
             (right.empty() || (left.back() == right.back() &&
                                left.compare(left.size() - right.size(), right.size(), right) == 0));
    case StrOp::kIn:
      return !left.empty() && right.find(left) != std::string_view::npos;
    case StrOp::kLess:
      return left < right;
    case StrOp::kGreater:
      return left > right;
    case StrOp::kIsEmpty:
      return left.empty();
    case StrOp::kLike:
      // Patterns are not handled here and would give false; StringComparison sends them to
      // RegexMatch.
      break;
  }
  return false;
}

// Compares doubles exactly, without a tolerance: 0.1 + 0.2 does not equal 0.3. With a NaN only
// kNotEqual is true.
bool CompareNumbers(NumOp op, double left, double right) {
  switch (op) {
    case NumOp::kLessEqual:
      return left <= right;
    case NumOp::kGreaterEqual:
      return left >= right;
    case NumOp::kEquals:
      return left == right;
    case NumOp::kNotEqual:
      return left != right;
    case NumOp::kLess:
      return left < right;
    case NumOp::kGreater:
      return left > right;
  }
  return false;
}

bool ConditionEvaluator::IsTermFunction(std::string_view name) {
  for (const std::string_view f : kTermFunctions) {
    if (EqualsIgnoringAsciiCase(f, name)) return true;
  }
  return false;
}

// The objects passed in are held by reference or pointer, not owned, and must outlive the
// evaluator.
ConditionEvaluator::ConditionEvaluator(NestingBudget& budget, StrEvaluator& strings, NumEvaluator& numbers,
                                       UserInterface& ui, const TArtikel& article, RegexCache* regex_cache)
    : budget_(budget), strings_(strings), numbers_(numbers), ui_(ui), article_(article), regex_cache_(regex_cache) {}

void ConditionEvaluator::SetHooks(VarParseHook parse_var_ref, std::function<bool()> line_executed,
                                  ErrorHook error_hook) {
  parse_var_ref_ = std::move(parse_var_ref);
  line_executed_ = std::move(line_executed);
  error_hook_ = std::move(error_hook);
}

// The message is dropped when the budget mutes it or no hook is set.
void ConditionEvaluator::Report(const std::string& message, std::string_view rest) const {
  if (budget_.Mutes(message)) return;
  if (error_hook_) error_hook_(message, std::string(rest));
}

// observer_ is used without a test, so callers must check it first, as Compared does.
void ConditionEvaluator::Tell(StrOp op, std::string_view left, std::string_view right, bool result) const {
  observer_->StringsCompared(op, left, right, result);
}

void ConditionEvaluator::Tell(NumOp op, double left, double right, bool result) const {
  observer_->NumbersCompared(op, left, right, result);
}

bool ConditionEvaluator::RegexMatch(std::string_view pattern, std::string_view text) const {
  TPerlre re(true, 0, regex_cache_);
  const bool matched = re.Match(pattern, text);
  // Reached only when Match returns, so a pattern that throws is not traced. The positions are
  // asked for only after a match; otherwise 0 and 0 are passed.
  if (observer_ != nullptr) [[unlikely]] {
    observer_->PatternSearched(pattern, text, matched, matched ? re.MatchStart() : 0, matched ? re.MatchEnd() : 0);
  }
  return matched;
}

bool ConditionEvaluator::EvalCondition(std::string& text) {
  std::string_view view = text;
  const bool result = EvalCondition(view);
  // view still points into text itself; assign copes with the overlap and leaves just the unread
  // rest.
  text.assign(view);
  return result;
}

// Terms are joined in reading order without precedence: "true or false and false" is (true or
// false) and false, hence false. A word that is no connective, such as "Then", ends the loop and
// stays in text for the caller.
bool ConditionEvaluator::EvalCondition(std::string_view& text) {
  NestingBudget::Guard guard(budget_);
  if (guard.JustExceeded()) Report(kTooDeep, text);
  // A condition nested too deeply is false and its text stays unread. The loop tests the budget
  // again because a term may itself have gone too deep.
  if (budget_.Exceeded()) return false;
  text = TrimView(text);
  bool result = true;
  bool first = true;
  while (!text.empty() && !budget_.Exceeded()) {
    enum { kFirst, kOr, kAnd, kXor } connective = kFirst;
    if (!first) {
      if (TakeKeyword("or", text)) {
        connective = kOr;
      } else if (TakeKeyword("and", text)) {
        connective = kAnd;
      } else if (TakeKeyword("xor", text)) {
        connective = kXor;
      } else {
        break;
      }
    }
    bool negate = false;
    while (TakeKeyword("not", text)) negate = !negate;
    // The term is read before the connective is looked at, even when the result is already
    // settled, because its text must be consumed. In a line that runs, "false and Ask(...)"
    // therefore still asks.
    bool term = Term(text, negate);
    if (negate) term = !term;
    switch (connective) {
      case kFirst:
        result = term;
        break;
      case kOr:
        result = result || term;
        break;
      case kAnd:
        result = result && term;
        break;
      case kXor:
        result = result != term;
        break;
    }
    first = false;
  }
  return result;
}

// negate is passed by reference because a "not" may also follow the left string: in "not %A% not
// contains %B%" the two cancel out.
bool ConditionEvaluator::Term(std::string_view& text, bool& negate) {
  std::string_view inner;
  if (TakeParenthesized(text, inner, true)) {
    const bool term = EvalCondition(inner);
    // "(true Foo)" leaves "Foo" here. It is reported, but the term still counts as true.
    if (!inner.empty()) {
      Report("Keine zulässige Verknüpfung in Bedingung: \"" + std::string(inner) +
                 "\", nur  \"Not\", \"or\", \"and\" und \"xor\" sind erlaubt.",
             inner);
    }
    return term;
  }
  if (TakeKeyword("StrToBool", text)) return StrToBoolTerm(text);
  if (TakeKeyword("true", text)) return true;
  if (TakeKeyword("false", text)) return false;
  if (TakeKeyword("Ask", text)) return AskTerm(text, false);
  if (TakeKeyword("Abort", text)) return AskTerm(text, true);
  // The longer names are tried first, since both begin with "Changed".
  if (TakeKeyword("ChangedIntroduction", text) || TakeKeyword("ChangedIntro", text)) return !article_.Intro.empty();
  if (TakeKeyword("Changed", text)) return article_.ArticleChanged || !article_.Intro.empty();
  if (TakeKeyword("VarExists", text)) return VarExistsTerm(text);
  std::string left;
  // A string is tried before a number, and the kind of the left value decides which operators are
  // allowed.
  if (strings_.EvalStr(text, left)) return StringComparison(text, left, negate);
  double x = 0;
  if (numbers_.EvalNum(text, x)) return NumericComparison(text, x);
  Report("Unbekannter Vergleichsausdruck \"" + std::string(text) + "\"", text);
  return false;
}

bool ConditionEvaluator::StrToBoolTerm(std::string_view& text) {
  std::string v;
  bool read = false;
  std::string_view inner;
  if (TakeParenthesized(text, inner, true)) {
    read = strings_.EvalStr(inner, v) && inner.empty();
  }
  if (!read) {
    v.clear();
    read = strings_.EvalStr(text, v);
  }
  if (!read) {
    Report("Nach StrToBool muß ein gültiger String-Ausdruck folgen!", text);
    return false;
  }
  // Only the listed words convert, in any ASCII case: "Ja" becomes "ja" and is true, while "2" is
  // in neither list, so it is reported and gives false.
  const std::string lower = ToLowerAscii(v);
  for (const char* f : {"", "0", "false", "falsch", "no", "nein"}) {
    if (lower == f) return false;
  }
  for (const char* t : {"1", "true", "wahr", "yes", "ja"}) {
    if (lower == t) return true;
  }
  Report("Der String \"" + v + "\" kann nicht in einen boolschen Ausdruck konvertiert werden", text);
  return false;
}

bool ConditionEvaluator::AskTerm(std::string_view& text, bool abort) {
  std::string_view inner;
  std::string question, caption = kDefaultCaption;
  bool syntax = TakeParenthesized(text, inner, true) && strings_.EvalStr(inner, question);
  // The second argument is optional; without a comma caption keeps its default.
  if (syntax && TakeKeyword(",", inner)) syntax = strings_.EvalStr(inner, caption);
  if (!syntax || !inner.empty()) {
    Report(abort ? "Falsche Syntax, die Syntax für Abort lautet: \"Abort ( Text [, Überschrift] )\""
                 : "Falsche Syntax, die Syntax für Ask lautet: \"Ask ( Text [, Überschrift] )\"",
           text);
    return false;
  }
  // Tested after the syntax, so mistakes are reported even in lines that do not run, while the
  // user is asked only in lines that do. With no hook set, every line counts as running.
  if (line_executed_ && !line_executed_()) return false;
  return abort ? ui_.Abort(question, caption) : ui_.Ask(question, caption);
}

bool ConditionEvaluator::VarExistsTerm(std::string_view& text) {
  std::string_view inner;
  constexpr const char* kSyntax = "Syntaxfehler, korrekt wäre \"VarExists (%Variablenname%)\"";
  if (!TakeParenthesized(text, inner, true)) {
    Report(kSyntax, text);
    return false;
  }
  // Copied first, because the hook moves inner past the reference and the message quotes the whole
  // content.
  const std::string content(inner);
  std::string name;
  const VarRef found = parse_var_ref_ ? parse_var_ref_(inner, name) : VarRef::kNone;
  if (found == VarRef::kNone) {
    Report("\"" + content + "\" ist kein zulässiger Variablenname", text);
    return false;
  }
  // Text after the reference is reported, but the answer still depends on the variable alone. A
  // missing one gives false without a message.
  if (!inner.empty()) Report(kSyntax, inner);
  return found == VarRef::kExists;
}

bool ConditionEvaluator::StringComparison(std::string_view& text, const std::string& left, bool& negate) {
  if (TakeKeyword("not", text)) negate = !negate;
  const StrOp* op = TakeOperator(kStrOps, text);
  if (op == nullptr) {
    Report("Unbekannte Vergleichsoperation \"" + std::string(text) +
               "\", unterstützt werden nur \"contains\", \"equals\"/\"=\", \"<>\", \"like\"/\"matches\", "
               "\"begins with\", \"ends with\", \"is empty\", \"in\", \"less than\"/\"<\", \"greater than\"/\">\", "
               "\">=\" und \"<=\"",
           text);
    std::string right;
    // A string standing in the operator's place, as in "a" "b", is taken from text as well and
    // brings a second message.
    if (strings_.EvalStr(text, right)) Report(kInternalOperation, text);
    return false;
  }
  // This operator has no right value, so it must be settled before one is read.
  if (*op == StrOp::kIsEmpty) return Compared(*op, left, "", left.empty());
  std::string right;
  // Must come before EvalStr, as DryPattern reads the right value itself, in pieces.
  if (*op == StrOp::kLike && dry_patterns_) [[unlikely]] return DryPattern(text);
  if (!strings_.EvalStr(text, right)) {
    Report(MissingComparisonValue(text), text);
    return false;
  }
  // The right value is the pattern, the left one the text searched. RegexMatch tells the observer
  // itself, so Compared is not used here.
  if (*op == StrOp::kLike) return RegexMatch(right, left);
  return Compared(*op, left, right, CompareStrings(*op, left, right));
}

bool ConditionEvaluator::DryPattern(std::string_view& text) {
  std::vector<ArgumentPiece> pieces;
  if (!strings_.EvalStrPieces(text, pieces)) {
    Report(MissingComparisonValue(text), text);
    return false;
  }
  // The result of the match is dropped: the call is made for the compiling, and an exception from
  // it passes on to the caller.
  if (pieces.size() == 1 && pieces.front().literal) TPerlre(true, 0, regex_cache_).Match(pieces.front().text, "");
  return false;
}

// Unlike in StringComparison, no "not" is taken between the left value and the operator.
bool ConditionEvaluator::NumericComparison(std::string_view& text, double left) {
  const NumOp* op = TakeOperator(kNumOps, text);
  double right = 0;
  if (op == nullptr) {
    Report("Unbekannte numerische Vergleichsoperation \"" + std::string(text) +
               "\", unterstützt werden nur \"=\", \"<>\", \"<\", \">\", \"<=\", \">=\"",
           text);
    if (numbers_.EvalNum(text, right)) Report(kInternalOperation, text);
    return false;
  }
  if (!numbers_.EvalNum(text, right)) {
    Report("Vergleichswert fehlt!", text);
    return false;
  }
  return Compared(*op, left, right, CompareNumbers(*op, left, right));
}

}  // namespace tavrin
