// Starting documents and programs without a shell: arguments are split by
// the usual quoting rules and handed over as they are, so no text of a
// script or a posting is ever interpreted by a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// A piece of a parameter text as the script wrote it: its own literal text,
// or the value a function or variable gave.
struct ArgumentPiece {
  std::string text;
  bool literal = false;
};

// Splits a parameter text into arguments: blanks separate; double and
// single quotes group (and are removed); a backslash takes the next
// character as it is (outside single quotes). No expansion of any kind.
std::vector<std::string> SplitArguments(std::string_view text);
// The same rules, applied to the literal pieces only: a value stays inside
// the argument it stands in, whatever blanks, quotes or backslashes it
// holds, so posting text can never become several arguments. A value that
// is empty adds no argument of its own.
std::vector<std::string> SplitArguments(const std::vector<ArgumentPiece>& pieces);

// Opens (or prints) a document without waiting. "open": an executable file
// is started with the parameters, anything else goes to xdg-open; "print"
// goes to lp. The result follows the Windows shell's convention that the
// scripts' messages expect: above 32 on success, 2 when the document does
// not exist, 31 when no program could be started for it.
int StartDocument(bool print, const std::string& document, const std::vector<std::string>& arguments);

// Starts program (a file, else a program of that name on the PATH) with
// the parameters in the program's folder and waits for it to end. False
// when it could not be started.
bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace tavrin
