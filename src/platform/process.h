// Starting documents and programs without a shell: arguments are split by
// the usual quoting rules and handed over as they are, so no text of a
// script or a posting is ever interpreted by a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Splits a parameter text into arguments: blanks separate; double and
// single quotes group (and are removed); a backslash takes the next
// character as it is (outside single quotes). No expansion of any kind.
std::vector<std::string> SplitArguments(std::string_view text);

// Opens (or prints) a document without waiting. "open": an executable file
// is started with the parameters, anything else goes to xdg-open; "print"
// goes to lp. The result follows the Windows shell's convention that the
// scripts' messages expect: above 32 on success, 2 when the document does
// not exist, 31 when no program could be started for it.
int StartDocument(bool print, const std::string& document, const std::string& parameters);

// Starts program (a file, else a program of that name on the PATH) with
// the parameters in the program's folder and waits for it to end. False
// when it could not be started.
bool RunAndWait(const std::string& program, const std::string& parameters);

}  // namespace tavrin
