// The head of a For line, read the same way by the run and by the check of
// a script.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace tavrin
