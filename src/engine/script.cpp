#include "engine/script.h"

#include <algorithm>

#include "expr/parenthesized.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {
namespace {

struct KindRow {
  const char* keyword;
  LineKind kind;
};

// In the order they are tried; Sub, End sub and For are handled before.
constexpr KindRow kBlockKeywords[] = {
    {"Next", lkNext},     {"While", lkWhile},     {"Wend", lkWend}, {"Repeat", lkRepeat},
    {"Until", lkUntil},   {"Endless", lkEndless}, {"Loop", lkLoop},
};

// Line k of an include file, in z: the first keeps the place in the script
// of the line it replaces.
void MakeIncluded(TZeile& z, const std::string& file_name, const std::vector<std::string>& lines, std::size_t k) {
  z.IncludeLineNo = static_cast<std::int32_t>(k + 1);
  z.Text = lines[k];
  z.Kind = ClassifyLine(z.Text);
  z.IncludeName = file_name;
}

// Lines the continuation never joins: comments of these kinds and labels.
bool IsUnjoined(std::string_view trimmed) {
  return trimmed.front() == '#' || trimmed.front() == ':' || trimmed.front() == ';';
}

}  // namespace

std::vector<std::string_view> BlockKeywords() {
  std::vector<std::string_view> words;
  for (const auto& row : kBlockKeywords) words.push_back(row.keyword);
  return words;
}

// Comment signs and the label colon are told by the first character, the rest by the keyword in
// front; what fits nothing is lkStatement.
LineKind ClassifyLine(std::string_view text) {
  const std::string_view line = TrimView(text);
  if (line.empty()) return lkComment;
  switch (line.front()) {
    case '#': case '\'': case '/': case ';': case '\\':
      return lkComment;
    case ':':
      return lkLabel;
    default:
      break;
  }
  std::string_view rest = line;
  if (TakeKeyword("Sub", rest)) return lkSub;
  rest = line;
  if (TakeKeyword("Endsub", rest)) return lkEndSub;
  rest = line;
  if (TakeKeyword("End", rest) && TakeKeyword("sub", rest)) return lkEndSub;
  // "End" may be gone from rest although no "sub" followed, so the next test starts again from the
  // whole line.
  rest = line;
  if (TakeKeyword("For", rest)) {
    // " do " needs a blank on both sides; the keyword took the blank before
    // the rest, so it is put back for the test.
    return (" " + ToLowerAscii(rest)).find(" do ") != std::string::npos ? lkForDo : lkFor;
  }
  for (const auto& row : kBlockKeywords) {
    rest = line;
    if (TakeKeyword(row.keyword, rest)) return row.kind;
  }
  return lkStatement;
}

void TSkript::Clear() {
  Current = 1;
  lines_.clear();
  RebuildIndex();
}

void TSkript::RebuildIndex() {
  ++version_;
  subs_.clear();
  labels_.clear();
  for (int i = 0; i < Count(); ++i) {
    const std::string_view trimmed = TrimView(lines_[static_cast<std::size_t>(i)].Text);
    lines_[static_cast<std::size_t>(i)].Continued = !trimmed.empty() && trimmed.back() == '_' && i + 1 < Count() &&
                                                    !IsUnjoined(trimmed);
    // Only Sub headers and labels are lower-cased: a copy of every line
    // would cost a script that runs once more than its run.
    if (trimmed.size() >= 4 && EqualsIgnoringAsciiCase(trimmed.substr(0, 4), "sub ")) {
      const std::string t = ToLowerAscii(trimmed);
      // The name runs to the first blank, tab or "(": "sub foo(" is found
      // for "foo", "sub foobar" is not.
      const std::size_t end = t.find_first_of(" \t(", 4);
      subs_.emplace(t.substr(4, end == std::string::npos ? std::string::npos : end - 4), i);
    }
    if (Line(i).Kind == lkLabel) labels_.emplace(ToLowerAscii(trimmed), i);
  }
}

int TSkript::JoinedLine(int index, std::string& text) const {
  text.assign(TrimView(Line(index).Text));
  if (text.empty() || IsUnjoined(text)) return 0;
  int extra = 0;
  while (!text.empty() && text.back() == '_' && index + extra + 1 < Count()) {
    ++extra;
    text.pop_back();
    // Trimming the joined text trims its end, and the piece's start only
    // where nothing stands before it: the text so far begins trimmed. Done
    // so, a long run of continued lines costs its length, not its square.
    const std::string_view piece = Line(index + extra).Text;
    if (text.empty()) {
      text.assign(TrimView(piece));
    } else {
      text.append(piece);
      while (IsBlankOrControl(text.back())) text.pop_back();
    }
  }
  return extra;
}

const std::string& TSkript::FileNameOf(int i) const {
  const TZeile& l = Line(i);
  return l.IncludeName.empty() ? l.FileName : l.IncludeName;
}

std::int32_t TSkript::LineNoOf(int i) const {
  const TZeile& l = Line(i);
  return l.IncludeLineNo > 0 ? l.IncludeLineNo : l.LineNo;
}

void TSkript::LoadFromStrings(const std::string& file_name, const std::vector<std::string>& lines) {
  Clear();
  lines_.reserve(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    TZeile z;
    z.OrigText = lines[k];
    z.FileName = file_name;
    z.LineNo = static_cast<std::int32_t>(k + 1);
    z.Text = lines[k];
    z.Kind = ClassifyLine(z.Text);
    lines_.push_back(std::move(z));
  }
  RebuildIndex();
}

TSkript::IncludeWalk::IncludeWalk(TSkript& script) : script_(script) {
  pending_.assign(std::make_move_iterator(script.lines_.rbegin()), std::make_move_iterator(script.lines_.rend()));
  script.lines_.clear();
  done_.reserve(pending_.size());
}

TSkript::IncludeWalk::~IncludeWalk() {
  Show();
  script_.RebuildIndex();
}

void TSkript::IncludeWalk::Advance() {
  done_.push_back(std::move(pending_.back()));
  pending_.pop_back();
}

void TSkript::IncludeWalk::Blank() {
  TZeile& z = pending_.back();
  z.Text.clear();
  z.Kind = lkComment;
}

void TSkript::IncludeWalk::Include(const std::string& file_name, const std::vector<std::string>& lines) {
  Blank();
  if (lines.empty()) return;
  TZeile first = std::move(pending_.back());
  pending_.pop_back();
  for (std::size_t k = lines.size(); k-- > 1;) MakeIncluded(pending_.emplace_back(), file_name, lines, k);
  MakeIncluded(first, file_name, lines, 0);
  pending_.push_back(std::move(first));
}

void TSkript::IncludeWalk::Show() {
  if (shown_) return;
  shown_ = true;
  shown_at_ = done_.size();
  script_.lines_ = std::move(done_);
  script_.lines_.insert(script_.lines_.end(), std::make_move_iterator(pending_.rbegin()),
                        std::make_move_iterator(pending_.rend()));
  done_.clear();
  pending_.clear();
}

void TSkript::IncludeWalk::Hide() {
  if (!shown_) return;
  shown_ = false;
  std::vector<TZeile>& lines = script_.lines_;
  const auto at = static_cast<std::ptrdiff_t>(shown_at_);
  done_.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.begin() + at));
  pending_.assign(std::make_move_iterator(lines.rbegin()), std::make_move_iterator(lines.rend() - at));
  lines.clear();
}

bool TSkript::FindSub(std::string_view name, int& index, std::string& params) const {
  const auto found = subs_.find(ToLowerAscii(name));
  if (found == subs_.end()) return false;
  index = found->second;
  // params comes back in lower case, cut from the lowered line behind the 4 characters of "sub "
  // and the name.
  const std::string t = ToLowerAscii(TrimView(Line(index).Text));
  std::string_view r = TrimView(std::string_view(t).substr(4 + name.size()));
  std::string_view inner;
  if (!r.empty() && r.front() == '(' && TakeParenthesized(r, inner, true)) {
    params = std::string(inner);
  } else {
    params = std::string(r);
  }
  return true;
}

bool TSkript::FindLabel(std::string_view name, int& index) const {
  const auto found = labels_.find(ToLowerAscii(":" + std::string(name)));
  if (found == labels_.end()) return false;
  index = found->second;
  return true;
}

}  // namespace tavrin
