// The function tables of the evaluators: entries in registration order,
// looked up by name; one routine may serve several names through Index.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrin {

// Parameters as read for one call. Rest: for "*" functions of EvalNum the
// text after "(", for string functions the text after the call; the routine
// may consume from it.
struct TParameterBlock {
  static constexpr int kMaxEach = 5;
  std::int32_t ParamCount = 0;
  std::int32_t NumParamCount = 0;
  std::int32_t StrParamCount = 0;
  std::int32_t Index = 0;
  std::array<double, kMaxEach> NumParam{};       // 0-based here; the first read is [0]
  std::array<std::string, kMaxEach> StrParam{};
  std::string_view Rest;
};
using TNumParameter = TParameterBlock;
using TStrParameter = TParameterBlock;

// The reports of a call with too few or too many parameters.
inline std::string TooFewParameters(std::string_view name, int wanted, int read) {
  return "Syntaxfehler: Die Funktion \"" + std::string(name) + "\" erwartet " + std::to_string(wanted) +
         " und nicht nur " + std::to_string(read) + " Parameter";
}
inline std::string TooManyParameters(std::string_view name, int wanted) {
  return "Syntaxfehler: Die Funktion \"" + std::string(name) + "\" braucht nur " + std::to_string(wanted) +
         " Parameter";
}

template <class Result>
struct TFunctiondef {
  std::string Name;
  std::string Params;  // "#", "$" per parameter; "*": reads its own; "": none
  std::int32_t Index = 0;
  bool BareParam = false;
  // The routine consumes the text after the call (TParameterBlock::Rest):
  // where the call ends is known only when it runs.
  bool ReadsRest = false;
  std::function<Result(TParameterBlock&)> Fn;
};
using TNumFunctiondef = TFunctiondef<double>;
using TStrFunctiondef = TFunctiondef<std::string>;

}  // namespace tavrin
