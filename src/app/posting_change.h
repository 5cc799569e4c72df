// What a script made of a posting, as a person reads it: the posting's
// lines as the viewer would show them (read in the posting's charset,
// control characters escaped as the trace writes them), and the
// change from the text as read to the text the actions would hand on, as a
// unified diff (--diff, the expected outcome of a script's test case).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/user_interface.h"

namespace tavrin {

class TArtikel;

// The text the script leaves, as an action would hand it on (its CR LF
// lines; the introduction lines in front of the body).
std::string ComposedText(TArtikel& article);

// raw (CR LF lines, as read or composed) in the charset of article, one
// line of engine text each, escaped.
std::vector<std::string> ShownLines(const TArtikel& article, std::string_view raw);

// The change from as_read to left (both CR LF texts) in those lines: the
// unified diff headed with the posting's name (empty when the lines are
// the same), the whole posting as left, and which of its lines changed.
ArticleChange PostingChange(const TArtikel& article, std::string_view as_read, std::string_view left,
                            std::string_view name);

}  // namespace tavrin
