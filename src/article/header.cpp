/*
 * Keeps a header as an ordered list of entries and turns foreign line breaks in new text into
 * folds. Text given to Put, Add, Insert or SetValue is tested with IsFieldText first and rewritten
 * by FieldText only when the test fails, so the usual field needs no second string. Lookups by
 * name scan from the front in IndexOf, on which GetValue and SetValue build. Positions are checked
 * before the list is touched, and a bad one throws EListError.
 */
#include "article/header.h"

#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {

// The literal is split after \xfc because the letters "be" that follow are hex digits and would be
// read as part of the escape.
EListError::EListError(long index)
    : TavrinError("Listenindex \xfc" "berschreitet das Maximum (" + std::to_string(index) + ")") {}

EHeaderName::EHeaderName() : TavrinError("\xdc" "bergebener Headername ist leer!") {}

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The first line break at or after pos (CR LF, CR or LF), and its length.
std::size_t LineBreakAt(std::string_view text, std::size_t pos, std::size_t& length) {
  const std::size_t at = text.find_first_of("\r\n", pos);
  // compare stops at the end of text, so a CR as the last character is simply a break of length 1.
  length = at != std::string_view::npos && text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
  return at;
}

}  // namespace

bool IsFieldText(std::string_view text) {
  // Most fields have no line break at all: two vectorised looks.
  if (text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos) return true;
  std::size_t length = 0;
  // Each break must be CR LF and the line behind it must begin with a blank or tab: "a\r\n b"
  // passes, while "a\nb", "a\r\nb" and a trailing "a\r\n" fail.
  for (std::size_t at = LineBreakAt(text, 0, length); at != std::string_view::npos; at = LineBreakAt(text, at, length)) {
    if (length != 2) return false;
    at += 2;
    const std::size_t next = text.find_first_of("\r\n", at);
    const std::string_view line = text.substr(at, next == std::string_view::npos ? next : next - at);
    if (line.empty() || !IsBlankOrTab(line.front())) return false;
  }
  return true;
}

std::string FieldText(std::string_view text) {
  if (IsFieldText(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 64 + 2);
  std::size_t length = 0;
  std::size_t at = LineBreakAt(text, 0, length);
  out.append(text.substr(0, at));
  while (at != std::string_view::npos) {
    const std::size_t from = at + length;
    at = LineBreakAt(text, from, length);
    const std::string_view line = text.substr(from, at == std::string_view::npos ? at : at - from);
    // Skipping empty lines drops doubled and final breaks: "a\n\nb\n" becomes "a\r\n b".
    if (line.empty()) continue;
    out.append("\r\n");
    if (!IsBlankOrTab(line.front())) out.push_back(' ');
    out.append(line);
  }
  return out;
}

void THeader::CheckIndex(int i, int limit) const {
  if (i < 0 || i >= limit) throw EListError(i);
}

std::string_view THeader::Get(int i) const {
  CheckIndex(i, Count());
  return entries_[static_cast<std::size_t>(i)];
}

void THeader::Put(int i, std::string_view s) {
  CheckIndex(i, Count());
  if (IsFieldText(s)) {
    entries_.Set(static_cast<std::size_t>(i), s);
  } else {
    entries_.Set(static_cast<std::size_t>(i), FieldText(s));
  }
}

int THeader::Add(std::string_view s) {
  if (IsFieldText(s)) {
    entries_.push_back(s);
  } else {
    entries_.push_back(FieldText(s));
  }
  return Count() - 1;
}

void THeader::Delete(int i) {
  CheckIndex(i, Count());
  entries_.erase(entries_.begin() + i);
}

void THeader::Insert(int i, std::string_view s) {
  // One more than Count() is allowed, since inserting behind the last entry appends.
  CheckIndex(i, Count() + 1);
  if (IsFieldText(s)) {
    entries_.insert(entries_.begin() + i, s);
  } else {
    entries_.insert(entries_.begin() + i, FieldText(s));
  }
}

std::string THeader::NameOf(int i) const {
  const std::string_view entry = Get(i);
  const std::size_t at = entry.find(": ");
  // The blank is required here: "Subject:" alone gives an empty name, although IndexOf finds that
  // entry.
  return at == std::string_view::npos ? std::string() : std::string(entry.substr(0, at));
}

void THeader::AppendText(std::string& out) const {
  for (const std::string_view e : entries_) out.append(e).append("\r\n");
}

std::string THeader::Text() const {
  std::string out;
  AppendText(out);
  return out;
}

std::string THeader::NormalizeName(std::string_view name) {
  std::string normalized(TrimView(name));
  if (normalized.empty()) throw EHeaderName();
  if (normalized.back() != ':') normalized.push_back(':');
  normalized.push_back(' ');
  return normalized;
}

int THeader::IndexOf(std::string_view name) const {
  // The field as NormalizeName writes it, "<n>: ", without making it: n is
  // the name without the colon it may end in.
  std::string_view n = TrimView(name);
  if (n.empty()) throw EHeaderName();
  // Only one colon is taken off, as NormalizeName adds one only where none stands.
  if (n.back() == ':') n.remove_suffix(1);
  const auto named = [n](std::string_view e) {
    return e.size() > n.size() && e[n.size()] == ':' && EqualsIgnoringAsciiCase(e.substr(0, n.size()), n);
  };
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view e = entries_[i];
    if (!named(e)) continue;
    // For n = "Subject" this accepts "Subject: x"; "Subject:x" passes named but neither test
    // below, so the search goes on to later entries.
    if (e.size() >= n.size() + 2 && e[n.size() + 1] == ' ') return static_cast<int>(i);
    // An empty field ("Subject:") is the field too: setting it must not
    // give the posting a second one.
    if (TrimRightView(e).size() == n.size() + 1) return static_cast<int>(i);
  }
  return -1;
}

std::string THeader::GetValue(std::string_view name) const {
  const int i = IndexOf(name);
  if (i < 0) return {};
  const std::string_view e = entries_[static_cast<std::size_t>(i)];
  const std::size_t colon = e.find(':');
  // A bare "Subject:" has its colon at 7 and size 8, so 9 <= 8 fails and the value is empty;
  // without the test substr would throw.
  return colon + 2 <= e.size() ? std::string(e.substr(colon + 2)) : std::string();
}

bool THeader::SetValue(std::string_view name, std::string_view value) {
  // The lookup comes first, so an empty name throws EHeaderName even when the value is empty.
  const int i = IndexOf(name);
  if (value.empty()) {
    if (i < 0) return false;
    Delete(i);
    return true;
  }
  std::string entry = NormalizeName(name);
  entry.append(value);
  // The whole entry is folded before the comparison below, because the stored entry is in folded
  // form too; comparing the raw text would report a change where there is none.
  if (!IsFieldText(entry)) entry = FieldText(entry);
  if (i < 0) {
    Add(entry);
    return true;
  }
  // The comparison is exact, so a name that differs only in case rewrites the entry and counts as
  // a change.
  if (entries_[static_cast<std::size_t>(i)] == entry) return false;
  entries_.Set(static_cast<std::size_t>(i), entry);
  return true;
}

}  // namespace tavrin
