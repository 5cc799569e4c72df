/*
 * Evaluates string expressions by consuming them from the front of a view, so what is left when a
 * call returns is what was not read. EvalChain splits at "+" and EvalTerm reads one term as a
 * variable, a function call or a quoted literal, in that order. CallFunction finds the table
 * entry, fills a parameter block and runs the routine; parameters come back through EvalStr or the
 * numeric evaluator, and the shared nesting budget counts both. SetStrHooks must have supplied an
 * error hook before anything is evaluated, or every evaluation returns false.
 */
#include "expr/str_expr.h"

#include "expr/parenthesized.h"
#include "expr/value_limit.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {

StrEvaluator::StrEvaluator(NestingBudget& budget, NumEvaluator& numbers, RegexCache* regex_cache,
                           IniPathResolver ini_path)
    : budget_(budget), numbers_(numbers), regex_cache_(regex_cache), ini_path_(std::move(ini_path)) {
  // The routines registered here hold this, so the evaluator must stay at its address. They look
  // up the hooks only when they run, which lets SetStrHooks come later.
  RegisterBuiltins();
}

void StrEvaluator::RegisterStrFunction(const std::string& name, const std::string& signature, bool bare,
                                       std::int32_t index, Routine routine) {
  // size() is the index the entry is about to get, so this comes before the push into table_. An
  // entry with an empty name is not indexed and MatchFunction cannot reach it.
  if (!name.empty()) by_first_[static_cast<unsigned char>(AsciiLower(name.front()))].push_back(table_.size());
  table_.push_back({name, signature, index, bare, false, std::move(routine)});
}

const TStrFunctiondef* StrEvaluator::FindFunction(std::string_view name) const {
  for (const auto& f : table_) {
    if (EqualsIgnoringAsciiCase(f.Name, name)) return &f;
  }
  return nullptr;
}

void StrEvaluator::SetStrHooks(VarTestHook variable_test, VarGetHook variable_getter, ConverterHook converter,
                               ErrorHook error_hook) {
  variable_test_ = std::move(variable_test);
  variable_getter_ = std::move(variable_getter);
  converter_ = std::move(converter);
  error_hook_ = std::move(error_hook);
}

void StrEvaluator::Report(const std::string& message, std::string_view rest) const {
  if (budget_.Mutes(message)) return;
  if (error_hook_) error_hook_(message, std::string(rest));
}

bool StrEvaluator::EvalStr(std::string& text, std::string& value) {
  std::string_view view = text;
  const bool ok = EvalStr(view, value);
  text.assign(view);
  return ok;
}

bool StrEvaluator::EvalStr(std::string_view& text, std::string& value) { return EvalChain(text, value, nullptr); }

bool StrEvaluator::EvalStrPieces(std::string_view& text, std::vector<ArgumentPiece>& pieces) {
  pieces.clear();
  std::string value;
  return EvalChain(text, value, &pieces);
}

bool StrEvaluator::EvalChain(std::string_view& text, std::string& value, std::vector<ArgumentPiece>* pieces) {
  if (!error_hook_) return false;
  // A chain of "+" is one level however long: its terms stand side by
  // side, none inside another. It succeeds as its last term does (a term
  // that cannot be read before a "+" is passed over), and only then are
  // the terms after the first added to value.
  NestingBudget::Guard guard(budget_);
  if (guard.JustExceeded()) Report(kTooDeep, text);
  if (budget_.Exceeded()) return false;
  bool read = EvalTerm(text, value, pieces);
  // rest gathers the later terms: for "a"+"b"+"c" value stays "a" while rest grows to "bc", and
  // both are joined once the last term has been read.
  std::string rest, term;
  for (;;) {
    if (budget_.Exceeded()) return false;
    const std::string_view trimmed = TrimView(text);
    if (trimmed.empty() || trimmed.front() != '+') break;
    text = TrimLeftView(trimmed.substr(1));
    term.clear();
    read = EvalTerm(text, term, pieces);
    if (read) AppendBounded(rest, term, "Verkettung mit \"+\"");
  }
  if (read && !rest.empty()) AppendBounded(value, rest, "Verkettung mit \"+\"");
  return read;
}

bool StrEvaluator::EvalTerm(std::string_view& text, std::string& value, std::vector<ArgumentPiece>* pieces) {
  bool result = false;
  bool literal = false;
  std::string name;
  if (variable_test_ && variable_test_(text, name)) {
    value = variable_getter_ ? variable_getter_(name) : std::string();
    result = true;
  } else if (CallFunction(text, value)) {
    result = true;
  } else if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    // There is no escape character: the next quote of the same kind ends the literal, so the other
    // kind may stand inside. Without a closing quote no term is read.
    const std::size_t close = text.find(text.front(), 1);
    if (close != std::string_view::npos) {
      value.assign(text.substr(1, close - 1));
      text = TrimView(text.substr(close + 1));
      result = true;
      literal = true;
    }
  }
  if (budget_.Exceeded()) return false;
  ExtractCharacter(text, value);
  if (pieces != nullptr && result) pieces->push_back({value, literal});
  return result;
}

void StrEvaluator::ExtractCharacter(std::string_view& text, std::string& value) {
  if (!TakeKeyword("[", text)) return;
  double x = 0;
  if (numbers_.EvalNum(text, x) && TakeKeyword("]", text)) {
    // Positions count from 1 and fractions are cut off: "abc"[2.9] gives "b". The range is tested
    // on the double, before the cast, and a position outside it gives an empty string.
    const double n = std::trunc(x);
    if (n >= 1 && n <= static_cast<double>(value.size())) {
      value = value.substr(static_cast<std::size_t>(n) - 1, 1);
    } else {
      value.clear();
    }
    return;
  }
  Report("Syntaxfehler: Ein einzelnes Zeichen wird mit \"String[Nummer]\" extrahiert", text);
}

int StrEvaluator::MatchFunction(std::string_view& text) const {
  if (text.empty()) return -1;
  // Only names that begin with the text's first letter can match; their
  // indexes keep the order of registration, so the first hit still wins.
  for (const std::size_t i : by_first_[static_cast<unsigned char>(AsciiLower(text.front()))]) {
    if (TakeKeyword(table_[i].Name, text)) return static_cast<int>(i);
  }
  return -1;
}

void StrEvaluator::MarkReadsRest(std::string_view name) {
  for (auto& f : table_) {
    if (EqualsIgnoringAsciiCase(f.Name, name)) f.ReadsRest = true;
  }
}

bool StrEvaluator::CallFunction(std::string_view& text, std::string& value) {
  const int index = MatchFunction(text);
  if (index < 0) return false;
  // f points into table_ and is used again after the routine has run, so a routine must not
  // register functions.
  const TStrFunctiondef* f = &table_[static_cast<std::size_t>(index)];
  TStrParameter p;
  p.Index = f->Index;
  if (!f->Params.empty() && f->Params != "*") {
    std::string_view inner;
    if (TakeParenthesized(text, inner, true)) {
      ReadParameters(*f, p, inner);
    } else if (!f->BareParam) {
      // Report returns unless the hook throws, and the routine then still runs, with the missing
      // parameters at 0 or empty.
      Report("Syntaxfehler: Die Funktion \"" + f->Name + "\" braucht Parameter!", text);
    } else {
      std::string s;
      if (EvalStr(text, s)) {
        p.StrParam[static_cast<std::size_t>(p.StrParamCount++)] = std::move(s);
      } else {
        Report("Syntaxfehler: Die Funktion \"" + f->Name + "\" braucht einen Stringparameter", text);
      }
    }
  }
  p.ParamCount = p.NumParamCount + p.StrParamCount;
  // The routine may shorten Rest; taking it back below is how a function that reads its own
  // parameters moves the text on.
  p.Rest = text;
  value = f->Fn(p);
  CheckValueLength(static_cast<double>(value.size()), f->Name);
  text = p.Rest;
  return true;
}

void StrEvaluator::ReadParameters(const TStrFunctiondef& f, TStrParameter& p, std::string_view& inner) {
  const int n = static_cast<int>(f.Params.size());
  for (int k = 1; k <= n; ++k) {
    const std::string number = std::to_string(k);
    if (f.Params[static_cast<std::size_t>(k - 1)] == '$') {
      // Straight into the parameter's slot: no copy of the value.
      std::string spare;
      // With all five slots taken the parameter is still evaluated, into spare, so that the text
      // moves on to the next comma.
      const bool room = p.StrParamCount < TParameterBlock::kMaxEach;
      std::string& s = room ? p.StrParam[static_cast<std::size_t>(p.StrParamCount)] : spare;
      if (EvalStr(inner, s)) {
        if (room) ++p.StrParamCount;
      } else if (s.clear(), f.BareParam) {
        // A bare function takes text that is no string expression as it stands, up to the end.
        if (p.StrParamCount < TParameterBlock::kMaxEach) {
          p.StrParam[static_cast<std::size_t>(p.StrParamCount++)] = std::string(inner);
        }
        inner = {};
      } else {
        Report("Syntaxfehler: Die Funktion \"" + f.Name + "\" erwartet als " + number + ". Parameter einen String",
               inner);
      }
    } else {
      double x = 0;
      if (numbers_.EvalNum(inner, x)) {
        if (p.NumParamCount < TParameterBlock::kMaxEach) p.NumParam[static_cast<std::size_t>(p.NumParamCount++)] = x;
      } else {
        Report("Syntaxfehler: Die Funktion \"" + f.Name + "\" erwartet als " + number +
                   ". Parameter einen numerischen Wert",
               inner);
      }
    }
    // For n = 3, a comma missing after the second parameter is reported as 3 wanted and 2 read.
    if (k < n && !TakeKeyword(",", inner)) {
      Report(TooFewParameters(f.Name, n, k), inner);
    }
  }
  if (!inner.empty()) {
    Report(TooManyParameters(f.Name, n), inner);
  }
}

}  // namespace tavrin
