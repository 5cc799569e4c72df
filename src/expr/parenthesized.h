// Splitting a bracketed group off the front of a text.
#pragma once

#include <string_view>

namespace tavrin {

// text is trimmed at both ends (also on failure). When it begins with "("
// and the matching ")" is there (quotes skip to their closing partner),
// inner := the text between them, trimmed, and with cut the text after the
// ")" (trimmed) is left in text; true. Otherwise false.
bool TakeParenthesized(std::string_view& text, std::string_view& inner, bool cut);

}  // namespace tavrin
