// What the store needs to know of a posting's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Every line end (CR LF, LF or a lone CR) becomes CR LF, and the text ends
// with CR LF.
std::string NormalizeToCrLf(std::string_view text);

// The value of the first header field of that name (A..Z case ignored),
// without the blanks around it; empty when there is none. The header ends
// at the first empty line. Continuation lines are not joined.
std::string HeaderFieldValue(std::string_view text, std::string_view name);

// The groups named by the Newsgroups field, trimmed, empty ones dropped.
std::vector<std::string> NewsgroupsOf(std::string_view text);

}  // namespace tavrin
