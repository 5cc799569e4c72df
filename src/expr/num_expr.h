// EvalNum: numeric expressions - numbers, + - * / ^ with the usual
// precedence but all operators (^ too) grouping from the left, factorials,
// parentheses and calls of the numeric function table.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "expr/functions.h"
#include "expr/hooks.h"

namespace tavrin {

// The report of a call of a name that no numeric function has (the name as
// the evaluator read it: in capitals).
inline std::string UnknownNumFunction(std::string_view upper_name) {
  return "Syntaxfehler: Unbekannte numerische Funktion \"" + std::string(upper_name) + "\"";
}

class NumEvaluator {
 public:
  using Routine = std::function<double(TNumParameter&)>;

  // Registers the built-in functions; Random is seeded with `seed`.
  NumEvaluator(NestingBudget& budget, std::uint32_t seed);
  NumEvaluator(const NumEvaluator&) = delete;
  NumEvaluator& operator=(const NumEvaluator&) = delete;

  // Appends an entry; with duplicate names the earlier entry wins.
  void RegisterNumFunction(const std::string& name, const std::string& signature, Routine routine,
                           std::int32_t index);
  void SetNumHooks(StrHook string_hook, ErrorHook error_hook);

  // Reads one expression from the front of text into value (0 first).
  // False, with text unchanged, when a hook is missing. Arithmetic
  // failures throw EMathError.
  bool EvalNum(std::string_view& text, double& value);
  bool EvalNum(std::string& text, double& value);

  void Report(const std::string& message, std::string_view rest) const;
  // The function of that name that takes parameters (A..Z case ignored);
  // none when there is none.
  const TNumFunctiondef* FindFunction(std::string_view name) const { return Find(name, true); }
  // The index of the function a call of that name (in capitals) with or
  // without parameters reaches; -1 when there is none.
  int FindIndex(std::string_view upper_name, bool with_params) const;
  const TNumFunctiondef& Function(std::size_t index) const { return table_[index]; }
  std::size_t FunctionCount() const { return table_.size(); }
  // Gives the entry another routine (a check that must not act).
  void ReplaceRoutine(std::size_t index, Routine routine) { table_[index].Fn = std::move(routine); }

 private:
  struct Scan;
  void RegisterBuiltins();
  const TNumFunctiondef* Find(std::string_view upper_name, bool with_params) const;
  void CallFunction(Scan& s, std::string_view& text, bool with_params);
  void ReadParameters(const TNumFunctiondef& f, TNumParameter& p, std::string_view& text);
  double MaxMin(TNumParameter& p, bool max);
  void Step(Scan& s, std::string_view& text);

  NestingBudget& budget_;
  std::mt19937 random_;
  std::vector<TNumFunctiondef> table_;
  StrHook string_hook_;
  ErrorHook error_hook_;
};

}  // namespace tavrin
