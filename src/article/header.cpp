/*
 * Keeps header fields as plain entries in a LineList and finds them by a linear scan. Access by
 * index checks the range first and throws EListError; reading or setting by name goes through
 * IndexOf, so it acts on the first match and leaves later duplicates alone.
 */
#include "article/header.h"

#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {

// The literal is split after the escape because the b that follows is a hex digit and would
// otherwise be read as part of it.
EListError::EListError(long index)
    : TavrinError("Listenindex \xfc" "berschreitet das Maximum (" + std::to_string(index) + ")") {}

EHeaderName::EHeaderName() : TavrinError("\xdc" "bergebener Headername ist leer!") {}

void THeader::CheckIndex(int i, int limit) const {
  if (i < 0 || i >= limit) throw EListError(i);
}

std::string_view THeader::Get(int i) const {
  CheckIndex(i, Count());
  return entries_[static_cast<std::size_t>(i)];
}

void THeader::Put(int i, std::string_view s) {
  CheckIndex(i, Count());
  entries_.Set(static_cast<std::size_t>(i), s);
}

int THeader::Add(std::string_view s) {
  entries_.push_back(s);
  return Count() - 1;
}

void THeader::Delete(int i) {
  CheckIndex(i, Count());
  entries_.erase(entries_.begin() + i);
}

void THeader::Insert(int i, std::string_view s) {
  CheckIndex(i, Count() + 1);
  entries_.insert(entries_.begin() + i, s);
}

std::string THeader::NameOf(int i) const {
  const std::string_view entry = Get(i);
  const std::size_t at = entry.find(": ");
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
  // The prefix ends in colon and blank, so "Subject" matches neither "Subject-X: a" nor
  // "Subject:a". An empty name throws here even when the header has no entries.
  const std::string prefix = NormalizeName(name);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view e = entries_[i];
    if (e.size() >= prefix.size() && EqualsIgnoringAsciiCase(e.substr(0, prefix.size()), prefix)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string THeader::GetValue(std::string_view name) const {
  const int i = IndexOf(name);
  if (i < 0) return {};
  const std::string_view e = entries_[static_cast<std::size_t>(i)];
  // In "Subject: Hi" the colon is at 7, so the value starts at 9; a bare "Subject: " gives an
  // empty value.
  const std::size_t colon = e.find(':');
  return colon + 2 <= e.size() ? std::string(e.substr(colon + 2)) : std::string();
}

bool THeader::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOf(name);
  if (value.empty()) {
    if (i < 0) return false;
    Delete(i);
    return true;
  }
  std::string entry = NormalizeName(name);
  entry.append(value);
  if (i < 0) {
    Add(entry);
    return true;
  }
  // The comparison is exact although the lookup ignores case: setting "Subject" to "Hi" over
  // "subject: Hi" rewrites the entry in the caller's spelling and returns true.
  if (entries_[static_cast<std::size_t>(i)] == entry) return false;
  entries_.Set(static_cast<std::size_t>(i), entry);
  return true;
}

}  // namespace tavrin
