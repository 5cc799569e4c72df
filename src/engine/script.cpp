#include "engine/script.h"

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

}  // namespace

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
  Lines.clear();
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
  Lines.reserve(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    TZeile z;
    z.OrigText = lines[k];
    z.FileName = file_name;
    z.LineNo = static_cast<std::int32_t>(k + 1);
    z.Text = lines[k];
    z.Kind = ClassifyLine(z.Text);
    Lines.push_back(std::move(z));
  }
}

void TSkript::BlankLine(int i) {
  TZeile& z = Lines[static_cast<std::size_t>(i)];
  z.Text.clear();
  z.Kind = lkComment;
}

void TSkript::IncludeAt(int i, const std::string& file_name, const std::vector<std::string>& lines) {
  BlankLine(i);
  if (lines.empty()) return;
  TZeile& first = Lines[static_cast<std::size_t>(i)];
  first.IncludeLineNo = 1;
  first.Text = lines[0];
  first.Kind = ClassifyLine(first.Text);
  first.IncludeName = file_name;
  std::vector<TZeile> inserted;
  inserted.reserve(lines.size() - 1);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    TZeile z;
    z.IncludeLineNo = static_cast<std::int32_t>(k + 1);
    z.Text = lines[k];
    z.Kind = ClassifyLine(z.Text);
    z.IncludeName = file_name;
    inserted.push_back(std::move(z));
  }
  Lines.insert(Lines.begin() + i + 1, std::make_move_iterator(inserted.begin()),
               std::make_move_iterator(inserted.end()));
}

bool TSkript::FindSub(std::string_view name, int& index, std::string& params) const {
  const std::string pattern = ToLowerAscii("Sub " + std::string(name));
  for (int i = 0; i < Count(); ++i) {
    const std::string t = ToLowerAscii(TrimView(Line(i).Text));
    if (t.compare(0, pattern.size(), pattern) != 0) continue;
    index = i;
    std::string_view r = std::string_view(t).substr(pattern.size());
    if (!r.empty() && r.front() != '\t' && r.front() != ' ' && r.front() != '(') continue;
    r = TrimView(r);
    std::string_view inner;
    if (!r.empty() && r.front() == '(' && TakeParenthesized(r, inner, true)) {
      params = std::string(inner);
    } else {
      params = std::string(r);
    }
    return true;
  }
  return false;
}

bool TSkript::FindLabel(std::string_view name, int& index) const {
  const std::string pattern = ToLowerAscii(":" + std::string(name));
  for (int i = 0; i < Count(); ++i) {
    if (Line(i).Kind == lkLabel && ToLowerAscii(TrimView(Line(i).Text)) == pattern) {
      index = i;
      return true;
    }
  }
  return false;
}

}  // namespace tavrin
