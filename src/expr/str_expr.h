// EvalStr: string expressions - variables, calls of the string function
// table, literals in double quotes or apostrophes, "[n]" for one character,
// and "+" joining from the right.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "expr/functions.h"
#include "expr/hooks.h"
#include "expr/num_expr.h"
#include "platform/process.h"

namespace tavrin {

class RegexCache;

// Str(number [, width [, decimals]]) of values[0 .. given-1]: the number
// with up to 15 digits (or the decimals given), blanks in front up to the
// width. The one formatting of Str, for its text reader and its compiled form.
std::string StrOfNumbers(const double* values, int given);

class StrEvaluator {
 public:
  using Routine = std::function<std::string(TStrParameter&)>;
  // Where ReadIni finds a file named by a script.
  using IniPathResolver = std::function<std::string(const std::string& name)>;

  // Registers the built-in functions. The cache serves Extract and Replace.
  StrEvaluator(NestingBudget& budget, NumEvaluator& numbers, RegexCache* regex_cache, IniPathResolver ini_path);
  StrEvaluator(const StrEvaluator&) = delete;
  StrEvaluator& operator=(const StrEvaluator&) = delete;

  void RegisterStrFunction(const std::string& name, const std::string& signature, bool bare, std::int32_t index,
                           Routine routine);
  void SetStrHooks(VarTestHook variable_test, VarGetHook variable_getter, ConverterHook converter,
                   ErrorHook error_hook);

  // True when an expression was read: value holds it, text what follows.
  // False when the text does not begin with one; value is then as passed.
  bool EvalStr(std::string_view& text, std::string& value);
  bool EvalStr(std::string& text, std::string& value);
  // The same expression, each term of a "+" chain kept apart: a literal in
  // quotes as the script's own text, any other term as a value.
  bool EvalStrPieces(std::string_view& text, std::vector<ArgumentPiece>& pieces);

  void Report(const std::string& message, std::string_view rest) const;
  // The function of that name (A..Z case ignored) as registered; none when
  // there is none.
  const TStrFunctiondef* FindFunction(std::string_view name) const;
  // The function whose name begins the text as a call reads it (the first
  // registered of those that fit): its index, with the name taken from the
  // text; -1, text unchanged, when none does.
  int MatchFunction(std::string_view& text) const;
  const TStrFunctiondef& Function(std::size_t index) const { return table_[index]; }
  std::size_t FunctionCount() const { return table_.size(); }
  // Gives the entry another routine (a check that must not act).
  void ReplaceRoutine(std::size_t index, Routine routine) { table_[index].Fn = std::move(routine); }
  // Marks the function of that name as one that reads the text after it.
  void MarkReadsRest(std::string_view name);

 private:
  void RegisterBuiltins();
  bool CallFunction(std::string_view& text, std::string& value);
  void ReadParameters(const TStrFunctiondef& f, TStrParameter& p, std::string_view& text);
  void ExtractCharacter(std::string_view& text, std::string& value);
  // EvalStr, and with pieces each term apart.
  bool EvalChain(std::string_view& text, std::string& value, std::vector<ArgumentPiece>* pieces);
  // One term of a chain: a variable, a call or a literal, with its "[n]".
  bool EvalTerm(std::string_view& text, std::string& value, std::vector<ArgumentPiece>* pieces);

  NestingBudget& budget_;
  NumEvaluator& numbers_;
  RegexCache* regex_cache_;
  IniPathResolver ini_path_;
  std::vector<TStrFunctiondef> table_;
  std::array<std::vector<std::size_t>, 256> by_first_;  // table indexes by lower-cased first letter
  VarTestHook variable_test_;
  VarGetHook variable_getter_;
  ConverterHook converter_;
  ErrorHook error_hook_;
};

// Text helpers behind the built-in functions.
std::string WordWrap(const std::string& text, std::int32_t width, const std::string& prefix);
// The text as one part of a file name: slashes, backslashes and control
// characters become "_", so do leading dots; cut to 200 bytes; "_" for
// an empty text.
std::string SafeFileName(std::string_view text);
std::string FormatDateTime(const std::string& format, long long epoch_ms);

}  // namespace tavrin
