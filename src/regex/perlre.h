// TPerlre: one compiled pattern and one subject, walked from match to match.
//
// Each search hands PCRE2 the rest of the subject from MatchBase() as a fresh
// subject, up to the first NUL byte. So "^" and \A match at every search
// start, "$" and \z only at the end of the text, and lookbehind cannot see
// before the search start; text after a NUL byte is never searched. All match
// offsets count from MatchBase().
//
// Failures raise EPerlRe. Splits never stall on an empty match at the search
// start: they step one byte on, and the stepped-over byte stays part of the
// current piece.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regex_cache.h"

namespace tavrin {

// Backslashes before the 19 characters that are special in a pattern
// ("!$()*+,-.:=?[\]^{|}"); every other byte is copied unchanged.
std::string EscRegExp(std::string_view text);

class TPerlre {
 public:
  static constexpr int kCaseless = 1;  // the Options value for caseless matching
  static constexpr int kOffsetCount = 3 * RegexCache::kOffsetPairs;

  // With a cache, compiles are served from it; without, every Compile
  // compiles afresh. The cache must outlive the instance.
  TPerlre(bool study, int options, RegexCache* cache = nullptr);
  ~TPerlre();
  TPerlre(const TPerlre&) = delete;
  TPerlre& operator=(const TPerlre&) = delete;

  void Compile(std::string_view pattern);
  void CompileIfChanged(std::string_view pattern);
  void SetSubject(std::string_view text);
  void Reset();
  bool MatchNext();
  bool Match(std::string_view text);
  bool Match(std::string_view pattern, std::string_view text);
  // Whether the compiled pattern matches in text (up to its first NUL, as
  // a subject is searched), without taking text as the subject: the
  // subject and the last match stay as they were.
  bool Matches(std::string_view text);

  // Appends the pieces between matches to *list (which is not cleared).
  void Split(std::string_view pattern, std::string_view text, std::vector<std::string>* list, bool trim);
  // Fills *pieces and *kinds (cleared first) with the text and match pieces;
  // limit > 0 stops after that many matches. count receives the matches taken.
  void SplitMarked(std::string_view pattern, std::string_view text, std::vector<std::string>* pieces,
                   std::vector<std::string>* kinds, int limit, std::string_view match_kind,
                   std::string_view text_kind, int& count);

  // After a match that is empty at the search start, moves NextPos one byte
  // on so that a walk advances; false (and nothing moves) at the end of the
  // searchable text. Callers that walk with MatchNext use it to avoid a stall.
  bool StepPastEmptyMatch();

  bool HasCompiledCode() const { return compiled_ != nullptr; }
  bool Study() const { return study_; }
  int Options() const { return options_; }
  const std::string& Pattern() const { return pattern_; }
  const std::string& SearchText() const { return search_text_; }
  std::size_t MatchBase() const { return match_base_; }
  std::size_t NextPos() const { return next_pos_; }
  int LastResult() const { return last_result_; }
  int ErrorOffset() const { return error_offset_; }
  const std::string& ErrorText() const { return error_text_; }
  // Entry i of the offset vector: pairs (start, end) relative to MatchBase(),
  // -1 for groups that did not take part.
  int Offset(int i) const { return offsets_[static_cast<std::size_t>(i)]; }

  // Conveniences over the last match: absolute positions in SearchText() and
  // the text of group n (empty when it did not take part).
  std::size_t MatchStart() const { return match_base_ + static_cast<std::size_t>(offsets_[0]); }
  std::size_t MatchEnd() const { return match_base_ + static_cast<std::size_t>(offsets_[1]); }
  std::string_view Group(int n) const;

 private:
  std::uint32_t Pcre2Options() const;
  pcre2_match_data* MatchData();
  bool LastMatchEmptyAtStart() const { return offsets_[0] == 0 && offsets_[1] == 0; }

  // Per instance
  bool study_;
  int options_;
  RegexCache* cache_;
  pcre2_match_data* own_match_data_ = nullptr;  // only without a cache

  // Per compile
  std::shared_ptr<const CompiledRegex> compiled_;
  std::string pattern_;
  int error_offset_ = 0;
  std::string error_text_;

  // Per subject and search
  std::string search_text_;
  std::size_t searchable_end_ = 0;  // position of the first NUL byte, or the size
  std::size_t match_base_ = 0;
  std::size_t next_pos_ = 0;
  int last_result_ = -1;
  std::array<int, kOffsetCount> offsets_{};
};

// The process's regex state: the compile cache and the one shared caseless
// instance used by address parsing, the regex tests of the string library and
// the article line searches. Not re-entrant: a user recompiles SharedRegex
// before use and finishes its walk before another user runs.
class RegexContext {
 public:
  RegexContext() : SharedRegex(true, TPerlre::kCaseless, &Cache) {}
  RegexContext(const RegexContext&) = delete;
  RegexContext& operator=(const RegexContext&) = delete;

  RegexCache Cache;
  TPerlre SharedRegex;
};

}  // namespace tavrin
