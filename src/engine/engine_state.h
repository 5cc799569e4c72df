// The script engine's state for one process: the If state, the variable
// store and the expression evaluators, wired together through their hooks
// as the engine starts. Created once by the main block; tests create fresh
// ones.
#pragma once

#include <cstdint>
#include <string>

#include "engine/if_state.h"
#include "engine/variables.h"
#include "expr/condition.h"
#include "expr/hooks.h"
#include "expr/num_expr.h"
#include "expr/str_expr.h"
#include "expr/string_utils.h"

namespace tavrin {

class ProgramPaths;
class RegexContext;
class TArtikel;
class UserInterface;

class EngineState {
 public:
  // report: where script errors go (the error and debugger dialog).
  EngineState(UserInterface& ui, TArtikel& article, RegexContext& regex, const ProgramPaths* paths,
              ErrorHook report, std::uint32_t random_seed);
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;

  // Per process
  // The program folder's paths; nullptr where no run is near (tests).
  const ProgramPaths* Paths;
  IfState If;
  NestingBudget Budget;
  ErrorHook Report;
  VariableStore Vars;
  NumEvaluator Num;
  StrEvaluator Str;
  ConditionEvaluator Cond;
  TextContext Text;
};

}  // namespace tavrin
