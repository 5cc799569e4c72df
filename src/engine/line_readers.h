// The heads of For lines and of GoSub calls, and the lines of a text block,
// read the same way by the run and by the check of a script.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script.h"
#include "engine/variables.h"
#include "platform/text.h"

namespace tavrin {

class EngineState;

struct ForHead {
  enum class Form {
    kBad,         // no "%X% = a to b" after "For"
    kBlock,       // the loop's lines follow, up to "Next"
    kSingleLine,  // "... do <statement>": the text is left at the statement
    kTrailing,    // text follows that is neither "Step" nor "do"
  };
  std::string variable;
  double start = 0, end = 0, step = 1;
};

// Reads "For %X% = a to b [Step c] [do ...]" from the front of text (the
// numbers with the engine's reader) and leaves text after what it read.
ForHead::Form ReadForHead(EngineState& engine, std::string_view& text, ForHead& head);

// A line's text after the keyword that gave it its kind ("While", "Until",
// "Sub"): the condition of a loop's line, the head of a Sub.
inline std::string_view AfterKindKeyword(std::string_view text, std::string_view keyword) {
  TakeKeyword(keyword, text);
  return text;
}

// Where the run looks for the closer of a loop that ends: from the line
// after its opener (0-based index opener), the first line of the closing
// kind at which the lines of the two kinds balance, by the kinds the
// loader gave the lines (those of a text block or joined to a line before
// count as well). crossed: the Sub and End sub lines passed on the way.
struct LoopPartner {
  int line = -1;  // 0-based; -1: none
  std::vector<LineKind> crossed;
};
LoopPartner FindLoopPartner(const TSkript& script, int opener, LineKind opening, LineKind closing);

// A GoSub's actual parameters against the Sub's formal ones.
struct SubCall {
  std::array<std::string, VariableStore::kFrameSlots> formals{}, actuals{};
  std::array<bool, VariableStore::kFrameSlots> is_var{};
};

// Reads the formal parameters (params_text, from the Sub's line) and the
// actual ones (text, after the Sub's name); false, after a report, when the
// call goes no further. A count that does not match is reported and the
// call goes on. A "Var" parameter names a variable, created if missing.
bool ReadSubCall(EngineState& engine, const std::string& name, std::string_view params_text, std::string_view text,
                 SubCall& call);

// The lines of a text block (Set, Append) up to its End line. A raw block
// keeps its indentation: the first line's leading blanks set how many
// are taken off every line; an End that stands further right than the
// first line is text. Otherwise every line is trimmed.
class TextBlockLines {
 public:
  explicit TextBlockLines(bool raw) : raw_(raw) {}
  // The line as the block holds it; sets ends() for its End line.
  std::string Take(std::string_view line);
  bool Ended() const { return ended_; }

 private:
  bool raw_;
  std::size_t indent_ = std::string::npos;
  bool ended_ = false;
};

}  // namespace tavrin
