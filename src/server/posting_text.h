// What the store needs to know of a posting's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The size above which a run passes a posting without the script (the
// default of MaxPostingSize) and tavrin-store import refuses one.
inline constexpr std::int32_t kDefaultMaxPostingSize = 16 << 20;

// Every line end (CR LF, LF or a lone CR) becomes CR LF, and the text ends
// with CR LF.
std::string NormalizeToCrLf(std::string_view text);

// The value of the first header field of that name (A..Z case ignored),
// without the blanks around it; empty when there is none. The header ends
// at the first empty line. Continuation lines are not joined.
std::string HeaderFieldValue(std::string_view text, std::string_view name);

// A posting's Message-ID, by the one rule that the store's index, the
// run's ArticleMID, replacing, deleting, the cross-post check and the NNTP
// cancel all share: the value of the first header field named Message-ID
// (A..Z case ignored, the blank after the colon optional), its continuation
// lines joined, without the blanks around it; empty when there is none. A
// second Message-ID field is never looked at, so a posting cannot speak
// for another one's ID.
std::string MessageIdOf(std::string_view text);
// The same over a posting split into lines (the header ends at the first
// empty line); field_line, when given, gets the index of the field's first
// line, or -1.
std::string MessageIdOf(const std::vector<std::string>& lines, int* field_line = nullptr);

// The groups named by the Newsgroups field, trimmed, empty ones dropped.
std::vector<std::string> NewsgroupsOf(std::string_view text);

// A posting (CR LF lines) made ready to hand to another server: header
// fields named in drop go (A..Z case ignored, with their continuation
// lines); when group is not empty the Newsgroups field names only it (added
// when missing); add_lines go at the end of the header. Body bytes stay.
struct TransferEdit {
  std::string group;
  std::vector<std::string_view> drop;
  std::vector<std::string> add_lines;
};
std::string EditHeaderForTransfer(std::string_view crlf_text, const TransferEdit& edit);

}  // namespace tavrin
