// Writes the Vim syntax file of the script language to standard output,
// its words taken from the interpreter's own tables (the same ones the
// debugger highlights), so that the editor and the program cannot drift.
// Run at build time; the package installs the result.
#include <iostream>
#include <string>
#include <vector>

#include "article/artikel.h"
#include "engine/interpreter.h"
#include "engine/run_host.h"
#include "platform/cp1252.h"
#include "platform/paths.h"
#include "regex/perlre.h"
#include "ui/silent_ui.h"

namespace {

using namespace tavrin;

// Words ":syn keyword" takes for its own arguments; they are matched instead.
bool ReservedByVim(const std::string& word) {
  static const char* const kReserved[] = {"contains",  "oneline",     "fold",       "display",  "extend",
                                          "concealends", "conceal",   "cchar",      "contained", "containedin",
                                          "nextgroup", "transparent", "skipwhite", "skipnl",   "skipempty"};
  for (const char* reserved : kReserved) {
    if (EqualsIgnoringAsciiCase(word, reserved)) return true;
  }
  return false;
}

// "syn keyword group word word ..." in lines of a readable width.
void Keywords(const char* group, const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (ReservedByVim(word)) {
      std::cout << "syn match " << group << " +\\<" << word << "\\>+\n";
      continue;
    }
    if (line.size() + word.size() > 90) {
      std::cout << "syn keyword " << group << line << "\n";
      line.clear();
    }
    line += " " + word;
  }
  if (!line.empty()) std::cout << "syn keyword " << group << line << "\n";
}

}  // namespace

int main() {
  SilentUi ui;
  TArtikel article;
  RegexContext regex;
  const ProgramPaths paths("/nonexistent", "tavrin", "/nonexistent");
  IdleRunHost host;
  std::string lines;
  Interpreter interpreter(ui, article, regex, paths, host, lines, 1);
  const ScriptVocabulary& words = interpreter.Vocabulary();
  std::cout << R"(" Vim syntax file
" Language: Tavrin script (tavrin.def and its includes; see man tavrin.def)
" Generated from the interpreter's tables when Tavrin is built.
if exists("b:current_syntax")
  finish
endif
syn case ignore
setlocal iskeyword=@,48-57,_

)";
  Keywords("tavrinStatement", words.statements);
  Keywords("tavrinDoCommand", words.do_commands);
  Keywords("tavrinFunction", words.functions);
  Keywords("tavrinOperator", words.operators);
  std::cout << R"(
syn match tavrinHeaderName +^\s*[A-Za-z0-9_-]\+:+he=e-1
syn match tavrinVariable +%[^% \t]\+%+
syn region tavrinString start=+"+ end=+"\|$+ oneline
syn region tavrinString start=+'+ end=+'\|$+ oneline
syn match tavrinLabel +^\s*:.*$+
syn match tavrinComment +^\s*[;#'/\\].*$+

hi def link tavrinStatement Statement
hi def link tavrinDoCommand Special
hi def link tavrinFunction Function
hi def link tavrinOperator Operator
hi def link tavrinHeaderName Identifier
hi def link tavrinVariable Identifier
hi def link tavrinString String
hi def link tavrinLabel Label
hi def link tavrinComment Comment

let b:current_syntax = "tavrin"
)";
  return std::cout ? 0 : 1;
}
