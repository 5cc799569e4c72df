// THeader: a header as an ordered list of entries, one per header field.
//
// An entry is normally "Name: value"; a folded field is one entry whose
// physical lines are joined with CR LF, each continuation keeping its
// leading blank or tab. Entries are not checked: lookups by name find the
// first entry that begins with "Name: " (A..Z case ignored).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "article/line_list.h"
#include "platform/error.h"

namespace tavrin {

// An index outside a list, as the string lists of the model report it.
class EListError : public TavrinError {
 public:
  explicit EListError(long index);
  const char* Kind() const noexcept override { return "EStringListError"; }
};

// A header name that is empty once trimmed.
class EHeaderName : public TavrinError {
 public:
  EHeaderName();
  const char* Kind() const noexcept override { return "Exception"; }
};

// The text of a header field as a header may hold it: every line break in
// it is a fold, CR LF and then a blank or tab. Whatever reaches a header
// entry passes through here (THeader's Put, Add, Insert and SetValue, the
// value of a header assignment, the Message-ID a copy is given), so that no
// text a script assigns, a posting's encoded word decodes to or a setting
// names can start a field of its own or end the header. A line break of any
// other kind (CR LF, a lone CR or a lone LF, before a line that begins with
// neither) becomes a fold with a blank put in front of that line; an empty
// line goes, as do line breaks at the end.
std::string FieldText(std::string_view text);
// Whether FieldText would leave text as it is.
bool IsFieldText(std::string_view text);

class THeader {
 public:
  void Clear() { entries_.clear(); }
  int Count() const { return static_cast<int>(entries_.size()); }
  // Valid until the header changes.
  std::string_view Get(int i) const;
  void Put(int i, std::string_view s);
  int Add(std::string_view s);
  void Delete(int i);
  void Insert(int i, std::string_view s);  // i == Count() appends
  // The part of entry i before its first ": "; empty when it has none.
  std::string NameOf(int i) const;
  // All entries, each followed by CR LF.
  std::string Text() const;
  void AppendText(std::string& out) const;

  // "Subject" and "Subject:" both give "Subject: ". Throws EHeaderName when
  // the trimmed name is empty.
  static std::string NormalizeName(std::string_view name);
  int IndexOf(std::string_view name) const;
  // The value of the first such field (from the second character after its
  // first colon); empty when there is none.
  std::string GetValue(std::string_view name) const;
  // Sets, adds (empty: removes the first) field; true when the header changed.
  bool SetValue(std::string_view name, std::string_view value);

  const LineList& Entries() const { return entries_; }

 private:
  // The parser's entries are lines split at every line break, joined again
  // only before a continuation line: nothing to look for in them, and the
  // look would cost every posting of a run.
  friend class TArtikel;
  void AddParsed(std::string_view s) { entries_.push_back(s); }

  void CheckIndex(int i, int limit) const;
  LineList entries_;
};

}  // namespace tavrin
