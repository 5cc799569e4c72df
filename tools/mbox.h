// Splitting an mbox file into its messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// A "From " line at the start of the file or after an empty line begins a
// message and is dropped; the empty line before it belongs to the format and
// is dropped too. One ">" is taken off lines of the form ">From ", ">>From "
// (the mboxrd quoting), so quoted "From " lines come back as written.
std::vector<std::string> SplitMbox(std::string_view text);

// Whether the text holds anything but blank lines before its first "From "
// line (all of it when there is none): text that SplitMbox drops.
bool HasTextBeforeFirstFrom(std::string_view text);

}  // namespace tavrin
