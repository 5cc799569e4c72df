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

// Whether the text begins with a header block: fields ("Name: value", a
// name of printable ASCII without blanks) and their folds, ended by an
// empty line, with From, Newsgroups, Subject or Message-ID among them. A
// text that does not is no posting (a note, a body alone, /etc/passwd) and
// is not imported unless forced.
bool HasHeaderBlock(std::string_view text);

// A posting's Message-ID, by the one rule that the store's index, the
// run's ArticleMID, replacing, deleting, the cross-post check and the NNTP
// cancel all share: the value of the first header field named Message-ID
// (A..Z case ignored, the blank after the colon optional), its continuation
// lines joined, without the blanks around it; empty when there is none. A
// second Message-ID field is never looked at, so a posting cannot speak
// for another one's ID.
std::string MessageIdOf(std::string_view text);

// Where that Message-ID field stands in the text: from its first line's
// start to just after its last continuation line's end; found is false
// when there is none.
struct FieldPlace {
  bool found = false;
  std::size_t start = 0, end = 0;
};
FieldPlace MessageIdPlace(std::string_view text);

// Walks a text line by line from its start; a line ends at CR LF, LF or a
// lone CR, and a final line may have no end.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  // The next line without its end; false once the text is used up.
  bool Next(std::string_view& line);
  // The line last read starts at Start(); the next one at End().
  std::size_t Start() const { return start_; }
  std::size_t End() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t start_ = 0, pos_ = 0;
};

// A text made of CR LF lines ending with CR LF, in place: the store's form,
// which a text read elsewhere may lack. Copies only a text that needs it;
// an empty text stays empty.
void MakeCrLf(std::string& text);

// The groups named by the first Newsgroups field, its continuation lines
// included, trimmed, empty ones dropped.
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
