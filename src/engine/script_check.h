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

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script.h"

namespace tavrin {

class DryReader;
struct CompiledLine;

struct ScriptFinding {
  int line = 0;  // 0-based index into the script's lines
  std::string message;
};

// What the check gives the reader of a statement row
// (Interpreter::CheckStatement) for the line in hand: where findings go,
// the script around the line, and the run's readers in the check's sandbox.
class StatementCheck {
 public:
  virtual ~StatementCheck() = default;
  virtual void Report(std::string message) = 0;
  virtual const TSkript& Script() const = 0;
  // The line stands in a Sub's body.
  virtual bool InSub() const = 0;
  // The whole statement read by the run's readers of its row; a text
  // block after it is taken as text.
  virtual void Read(std::string_view statement) = 0;
  // The parameters of a GoSub of the Sub found.
  virtual void ReadSubCall(const std::string& name, std::string_view params, std::string_view rest) = 0;
  // A string expression ("Set %X% = ..."), read by the run's reader.
  virtual void ReadString(std::string_view value) = 0;
};

// How the run reads a line (trimmed) into its form; expressions: its
// conditions and values compiled as well.
using LineReader = std::function<std::unique_ptr<CompiledLine>(std::string_view text, bool expressions)>;

// The findings in line order (a block left open is reported at its first
// line, after the lines before it). Each line is read into the run's form
// by lines, and its conditions, values, statements and For heads by the
// run's readers in the dry reader's sandbox. Blocks are paired as the run
// pairs them where every condition holds and every loop's body runs twice
// (a Repeat whose Until holds whatever the values: once) and then ends at
// its closer, the run going on after the closer its scan by the lines'
// kinds finds.
std::vector<ScriptFinding> CheckScriptText(const TSkript& script, DryReader& dry, const LineReader& lines);

}  // namespace tavrin
