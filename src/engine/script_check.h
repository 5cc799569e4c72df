// What a check of a loaded script (--check, the debugger's reload) finds
// without running it: blocks that are not closed or close nothing, GoSub
// and Goto targets that do not exist, Do commands and statements the run
// does not know, and literal patterns after "like"/"matches" that do not
// compile. Each finding is in the words the run uses where it has them.
//
// The check reads only the text: lines in a branch the run would never take
// are checked as well, and a GoSub or Goto whose name is computed at run
// time is not.
#pragma once

#include <string>
#include <vector>

#include "engine/script.h"

namespace tavrin {

struct ScriptFinding {
  int line = 0;  // 0-based index into the script's lines
  std::string message;
};

// The findings in line order (a block left open is reported at its first
// line, after the lines before it).
std::vector<ScriptFinding> CheckScriptText(const TSkript& script);

}  // namespace tavrin
