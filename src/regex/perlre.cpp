/*
 * Runs PCRE2 searches over a private copy of the subject and builds splits from them. Compile sets
 * the pattern and SetSubject the text; both put the walk back to the start, and each MatchNext
 * then goes on from next_pos_. Offsets are copied out of PCRE2's match block into offsets_, so the
 * last match can still be read after that block is used again. Split and SplitMarked drive this
 * same walk, so they replace the instance's pattern, subject and last match.
 */
#include "regex/perlre.h"

#include <new>

#include "platform/text.h"

namespace tavrin {
namespace {

constexpr std::string_view kEscaped = "!$()*+,-.:=?[\\]^{|}";

// The historic option bits, as scripts and callers pass them.
constexpr int kOptCaseless = 0x1, kOptMultiline = 0x2, kOptDotAll = 0x4, kOptExtended = 0x8;

void AppendPiece(std::vector<std::string>& list, std::string_view piece, bool trim) {
  list.emplace_back(trim ? TrimView(piece) : piece);
}

}  // namespace

// Turns "a.b" into "a\.b". PCRE2 takes a backslash before any punctuation as that character
// itself, so escaping one that needs none does no harm.
std::string EscRegExp(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    if (kEscaped.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

TPerlre::TPerlre(bool study, int options, RegexCache* cache)
    : study_(study), options_(options), cache_(cache) {
  Reset();
}

TPerlre::~TPerlre() {
  if (own_match_data_ != nullptr) pcre2_match_data_free(own_match_data_);
}

// Translates the callers' bits one by one, since PCRE2's constants have values of their own; other
// bits are ignored.
std::uint32_t TPerlre::Pcre2Options() const {
  std::uint32_t o = 0;
  if (options_ & kOptCaseless) o |= PCRE2_CASELESS;
  if (options_ & kOptMultiline) o |= PCRE2_MULTILINE;
  if (options_ & kOptDotAll) o |= PCRE2_DOTALL;
  if (options_ & kOptExtended) o |= PCRE2_EXTENDED;
  return o;
}

void TPerlre::Compile(std::string_view pattern) {
  // Same text, same options, still compiled: nothing to do but restart.
  if (compiled_ != nullptr && pattern == pattern_) {
    Reset();
    return;
  }
  pattern_.assign(pattern);
  // Dropped before compiling, so that after a failure no old code can be run under the new
  // pattern_: HasCompiledCode is false and a search throws.
  compiled_.reset();
  error_text_.clear();
  try {
    compiled_ = cache_ != nullptr ? cache_->Get(pattern, Pcre2Options(), study_, &error_offset_)
                                  : CompiledRegex::Compile(pattern, Pcre2Options(), study_, &error_offset_);
  } catch (const EPerlRe& e) {
    // Relies on the message starting with "Perlre: ", which is cut off here; substr would throw on
    // a shorter one.
    error_text_ = std::string(e.what()).substr(std::string_view("Perlre: ").size());
    throw;
  }
  Reset();
}

// Unlike Compile, leaves the walk where it stands when the pattern is the same.
void TPerlre::CompileIfChanged(std::string_view pattern) {
  if (pattern != pattern_) Compile(pattern);
}

// For "ab", a NUL byte and "cd", searches end at 2 while search_text_ keeps all 5 bytes. Views
// returned by Group point into this copy and end with the next subject.
void TPerlre::SetSubject(std::string_view text) {
  search_text_.assign(text);
  searchable_end_ = search_text_.find('\0');
  if (searchable_end_ == std::string::npos) searchable_end_ = search_text_.size();
  Reset();
}

void TPerlre::Reset() {
  match_base_ = 0;
  next_pos_ = 0;
  last_result_ = -1;
}

bool TPerlre::MatchNext() {
  if (compiled_ == nullptr) throw EPerlRe("Perlre: no regex defined");
  pcre2_match_data* match_data = MatchData();
  match_base_ = next_pos_;
  // At the end of the text the length is 0, and a pattern that can match nothing still succeeds
  // there, so a loop over MatchNext alone might never end.
  const std::size_t length = match_base_ < searchable_end_ ? searchable_end_ - match_base_ : 0;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(search_text_.data() + match_base_);
  int rc = pcre2_match(compiled_->Code(), subject, length, 0, 0, match_data, nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    // The JIT's small default stack is no reason to miss a match the
    // interpreter finds.
    rc = pcre2_match(compiled_->Code(), subject, length, 0, PCRE2_NO_JIT, match_data, nullptr);
  }
  last_result_ = rc;
  // next_pos_ and offsets_ keep their old values here, so last_result_ must be checked before the
  // offsets are used.
  if (rc < 0) return false;
  const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(match_data);
  // PCRE2 returns the highest group that took part plus one, or 0 when the block was too small for
  // all groups; then every pair it holds is filled. The block from MatchData must therefore hold
  // at least kOffsetPairs pairs. Groups beyond the result keep the -1 from fill.
  const int pairs = rc == 0 ? kOffsetCount / 3 : rc;
  offsets_.fill(-1);
  for (int i = 0; i < 2 * pairs; ++i) {
    offsets_[static_cast<std::size_t>(i)] = vector[i] == PCRE2_UNSET ? -1 : static_cast<int>(vector[i]);
  }
  next_pos_ = match_base_ + static_cast<std::size_t>(offsets_[1]);
  return true;
}

bool TPerlre::Matches(std::string_view text) {
  if (compiled_ == nullptr) throw EPerlRe("Perlre: no regex defined");
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  pcre2_match_data* match_data = MatchData();
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  int rc = pcre2_match(compiled_->Code(), subject, text.size(), 0, 0, match_data, nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(compiled_->Code(), subject, text.size(), 0, PCRE2_NO_JIT, match_data, nullptr);
  }
  return rc >= 0;
}

// A block from the cache is borrowed and not freed here; without a cache one is created at the
// first search and freed by the destructor.
pcre2_match_data* TPerlre::MatchData() {
  if (cache_ != nullptr) return cache_->SharedMatchData();
  if (own_match_data_ == nullptr) {
    own_match_data_ = pcre2_match_data_create(RegexCache::kOffsetPairs, nullptr);
    if (own_match_data_ == nullptr) throw std::bad_alloc();
  }
  return own_match_data_;
}

bool TPerlre::Match(std::string_view text) {
  SetSubject(text);
  return MatchNext();
}

bool TPerlre::Match(std::string_view pattern, std::string_view text) {
  Compile(pattern);
  SetSubject(text);
  return MatchNext();
}

// With "x*" on "ab", the empty matches at 0 and 1 step to 1 and 2; at 2 the text is used up and
// the answer is false.
bool TPerlre::StepPastEmptyMatch() {
  if (last_result_ < 0 || !LastMatchEmptyAtStart() || match_base_ >= searchable_end_) return false;
  next_pos_ = match_base_ + 1;
  return true;
}

std::string_view TPerlre::Group(int n) const {
  if (n < 0 || 2 * n + 1 >= kOffsetCount) return {};
  const int start = offsets_[static_cast<std::size_t>(2 * n)];
  const int end = offsets_[static_cast<std::size_t>(2 * n + 1)];
  // After Reset or a failed search offsets_ may still hold older numbers, so last_result_ decides
  // whether there is a group to return.
  if (last_result_ < 0 || start < 0 || end < start) return {};
  return std::string_view(search_text_).substr(match_base_ + static_cast<std::size_t>(start),
                                               static_cast<std::size_t>(end - start));
}

// Splitting "a,,b" at "," gives "a", "" and "b": empty pieces between matches are kept. Only an
// empty match at the search start is stepped over; "(?=b)" on "ab" first matches at 1 and so still
// cuts the text into "a" and "b".
void TPerlre::Split(std::string_view pattern, std::string_view text, std::vector<std::string>* list, bool trim) {
  if (list == nullptr) throw EPerlRe("Perlre: undefined TStrings in split");
  Compile(pattern);
  SetSubject(text);
  const std::string_view all(search_text_);
  std::size_t piece_start = 0;
  while (MatchNext()) {
    if (LastMatchEmptyAtStart()) {
      if (!StepPastEmptyMatch()) break;
      continue;
    }
    AppendPiece(*list, all.substr(piece_start, MatchStart() - piece_start), trim);
    piece_start = MatchEnd();
  }
  // Taken from the whole text, so it includes whatever follows a NUL byte. An empty rest is left
  // out, as is one of blanks only when trimming.
  const std::string_view rest = all.substr(piece_start);
  if (!(trim ? TrimView(rest) : rest).empty()) AppendPiece(*list, rest, trim);
}

// Entry i of *kinds tells what entry i of *pieces is. Splitting "a,,b" at "," with limit 1 gives
// "a", "," and ",b" as text, match, text, with count 1.
void TPerlre::SplitMarked(std::string_view pattern, std::string_view text, std::vector<std::string>* pieces,
                          std::vector<std::string>* kinds, int limit, std::string_view match_kind,
                          std::string_view text_kind, int& count) {
  count = 0;
  if (pieces == nullptr || kinds == nullptr) throw EPerlRe("Perlre: undefined TStrings in split");
  pieces->clear();
  kinds->clear();
  Compile(pattern);
  SetSubject(text);
  const std::string_view all(search_text_);
  std::size_t piece_start = 0;
  while (MatchNext()) {
    // Checked after the search, so the match found beyond the limit is not taken and its text
    // falls into the last piece.
    if (limit > 0 && count >= limit) break;
    if (LastMatchEmptyAtStart()) {
      if (!StepPastEmptyMatch()) break;
      continue;
    }
    if (MatchStart() > piece_start) {
      pieces->emplace_back(all.substr(piece_start, MatchStart() - piece_start));
      kinds->emplace_back(text_kind);
    }
    ++count;
    pieces->emplace_back(all.substr(MatchStart(), MatchEnd() - MatchStart()));
    kinds->emplace_back(match_kind);
    piece_start = MatchEnd();
  }
  if (piece_start < all.size()) {
    pieces->emplace_back(all.substr(piece_start));
    kinds->emplace_back(text_kind);
  }
}

}  // namespace tavrin
