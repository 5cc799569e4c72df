// EvalCondition: the conditions of If, ElseIf, While, Until and of the
// statements that take one - terms joined strictly from left to right by
// "or", "and", "xor", each optionally negated with "not".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "expr/hooks.h"
#include "expr/num_expr.h"
#include "expr/str_expr.h"
#include "platform/text.h"

namespace tavrin {

class RegexCache;
class TArtikel;
class UserInterface;

enum class StrOp { kContains, kGreaterEqual, kLessEqual, kEquals, kNotEqual, kLike, kBeginsWith, kEndsWith,
                   kIsEmpty, kIn, kLess, kGreater };

// Operators in the order they are tried: the two-character ones before
// "=", "<" and ">".
inline constexpr std::array<std::pair<std::string_view, StrOp>, 16> kStrOps = {{
    {"contains", StrOp::kContains}, {">=", StrOp::kGreaterEqual}, {"<=", StrOp::kLessEqual},
    {"equals", StrOp::kEquals},     {"=", StrOp::kEquals},        {"<>", StrOp::kNotEqual},
    {"like", StrOp::kLike},         {"matches", StrOp::kLike},    {"begins with", StrOp::kBeginsWith},
    {"ends with", StrOp::kEndsWith}, {"is empty", StrOp::kIsEmpty}, {"in", StrOp::kIn},
    {"less than", StrOp::kLess},    {"<", StrOp::kLess},          {"greater than", StrOp::kGreater},
    {">", StrOp::kGreater},
}};

enum class NumOp { kLessEqual, kGreaterEqual, kEquals, kNotEqual, kLess, kGreater };
inline constexpr std::array<std::pair<std::string_view, NumOp>, 6> kNumOps = {{
    {"<=", NumOp::kLessEqual}, {">=", NumOp::kGreaterEqual}, {"=", NumOp::kEquals},
    {"<>", NumOp::kNotEqual},  {"<", NumOp::kLess},          {">", NumOp::kGreater},
}};

// The operator of the table that begins text (the first in table order),
// taken from text; none, text unchanged, when none does.
template <typename Op, std::size_t N>
const Op* TakeOperator(const std::array<std::pair<std::string_view, Op>, N>& table, std::string_view& text) {
  for (const auto& [word, op] : table) {
    if (TakeKeyword(word, text)) return &op;
  }
  return nullptr;
}

// A comparison of two strings other than "like"/"matches", which needs
// the regular-expression engine; of two numbers.
bool CompareStrings(StrOp op, std::string_view left, std::string_view right);
bool CompareNumbers(NumOp op, double left, double right);

// What a trace of the run learns of each comparison a condition makes, as
// it is made. Outside a trace there is none, and a comparison costs one
// test of a pointer more.
class ComparisonObserver {
 public:
  virtual ~ComparisonObserver() = default;
  virtual void StringsCompared(StrOp op, std::string_view left, std::string_view right, bool result) = 0;
  // "like": where in text the pattern matched, [start, end), when it did.
  virtual void PatternSearched(std::string_view pattern, std::string_view text, bool matched, std::size_t start,
                               std::size_t end) = 0;
  virtual void NumbersCompared(NumOp op, double left, double right, bool result) = 0;
};

class ConditionEvaluator {
 public:
  ConditionEvaluator(NestingBudget& budget, StrEvaluator& strings, NumEvaluator& numbers, UserInterface& ui,
                     const TArtikel& article, RegexCache* regex_cache);
  ConditionEvaluator(const ConditionEvaluator&) = delete;
  ConditionEvaluator& operator=(const ConditionEvaluator&) = delete;

  // line_executed: whether the current line runs (Ask and Abort are silent
  // in lines that do not).
  void SetHooks(VarParseHook parse_var_ref, std::function<bool()> line_executed, ErrorHook error_hook);

  // Consumes one condition from the front of text; an empty text is true.
  bool EvalCondition(std::string_view& text);
  // The terms of a condition written as a call ("Ask(...)", "VarExists(...)"):
  // true for their names (A..Z case ignored).
  static bool IsTermFunction(std::string_view name);
  bool EvalCondition(std::string& text);

  // A case-sensitive regular-expression search; EPerlRe on a bad pattern.
  bool RegexMatch(std::string_view pattern, std::string_view text) const;
  // The result of a comparison made outside RegexMatch, told to the
  // observer when there is one.
  bool Compared(StrOp op, std::string_view left, std::string_view right, bool result) const {
    if (observer_ != nullptr) [[unlikely]] Tell(op, left, right, result);
    return result;
  }
  bool Compared(NumOp op, double left, double right, bool result) const {
    if (observer_ != nullptr) [[unlikely]] Tell(op, left, right, result);
    return result;
  }
  // The observer stays the caller's; null for none.
  void SetObserver(ComparisonObserver* observer) { observer_ = observer; }
  // For a reading of the text with stand-in values (the check's): a
  // pattern written out as one literal is compiled as in the run, and a
  // bad one fails as there; a pattern built from values is not compiled,
  // as its values are not the run's. No match is searched for.
  void SetDryPatterns(bool dry) { dry_patterns_ = dry; }
  bool Observed() const { return observer_ != nullptr; }

 private:
  bool Term(std::string_view& text, bool& negate);
  bool StrToBoolTerm(std::string_view& text);
  bool AskTerm(std::string_view& text, bool abort);
  bool VarExistsTerm(std::string_view& text);
  bool StringComparison(std::string_view& text, const std::string& left, bool& negate);
  bool NumericComparison(std::string_view& text, double left);
  // The pattern after "like" in a dry reading.
  bool DryPattern(std::string_view& text);
  void Report(const std::string& message, std::string_view rest) const;
  // Out of the way of the unobserved comparison.
  [[gnu::cold, gnu::noinline]] void Tell(StrOp op, std::string_view left, std::string_view right, bool result) const;
  [[gnu::cold, gnu::noinline]] void Tell(NumOp op, double left, double right, bool result) const;

  NestingBudget& budget_;
  StrEvaluator& strings_;
  NumEvaluator& numbers_;
  UserInterface& ui_;
  const TArtikel& article_;
  RegexCache* regex_cache_;
  VarParseHook parse_var_ref_;
  std::function<bool()> line_executed_;
  ErrorHook error_hook_;
  ComparisonObserver* observer_ = nullptr;
  bool dry_patterns_ = false;
};

}  // namespace tavrin
