// The words of the script language, gathered from the tables the
// interpreter runs on, so that what the debugger and Vim highlight cannot
// drift from what the language knows.
#include <algorithm>

#include "engine/article_functions.h"
#include "engine/interpreter.h"
#include "engine/script.h"
#include "expr/condition.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {
namespace {

// Words the line reader takes apart itself (If lines, For heads, Sub
// headers, includes) rather than through a table.
constexpr std::string_view kLineWords[] = {"If",  "Then", "ElseIf", "Else", "EndIf", "For", "To",
                                           "Step", "Sub", "End",   "Endsub", "Var",  "raw"};
// The terms of conditions besides the comparisons.
constexpr std::string_view kConditionWords[] = {"not",  "and",     "or",           "xor",
                                                "true", "false",   "StrToBool",    "Ask",
                                                "Abort", "Changed", "ChangedIntro", "ChangedIntroduction",
                                                "VarExists"};

// Adds each blank-separated word of text once, compared without case.
void AddWords(std::vector<std::string>& list, std::string_view text) {
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    const bool letters = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
      return IsAsciiLetter(c) || IsAsciiDigit(c);
    });
    const bool known = std::any_of(list.begin(), list.end(),
                                   [&](const std::string& w) { return EqualsIgnoringAsciiCase(w, word); });
    if (letters && !known) list.emplace_back(word);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  }
}

}  // namespace

const ScriptVocabulary& Interpreter::Vocabulary() {
  if (vocabulary_) return *vocabulary_;
  auto words = std::make_unique<ScriptVocabulary>();
  for (const std::string_view keyword : StatementKeywords()) AddWords(words->statements, keyword);
  for (const std::string_view word : kLineWords) AddWords(words->statements, word);
  for (const std::string_view word : BlockKeywords()) AddWords(words->statements, word);
  AddWords(words->do_commands, "Include");
  for (const std::string_view keyword : DoKeywords()) AddWords(words->do_commands, keyword);
  for (std::size_t i = 0; i < Engine.Str.FunctionCount(); ++i) AddWords(words->functions, Engine.Str.Function(i).Name);
  for (std::size_t i = 0; i < Engine.Num.FunctionCount(); ++i) AddWords(words->functions, Engine.Num.Function(i).Name);
  for (const auto& [text, op] : kStrOps) AddWords(words->operators, text);
  for (const std::string_view word : kConditionWords) AddWords(words->operators, word);
  for (const std::string_view form : FullForms()) words->function_forms.push_back("Full " + std::string(form));
  for (std::string& form : DoForms()) {
    if (form.find(' ') != std::string::npos) words->do_forms.push_back(std::move(form));
  }
  vocabulary_ = std::move(words);
  return *vocabulary_;
}

}  // namespace tavrin
