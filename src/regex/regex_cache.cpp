/*
 * Turns pattern text into shared PCRE2 code and remembers recent results. Get looks a key up in a
 * hash index whose values point into a list ordered by use; a miss compiles, then may drop the
 * list's last entry. Index and list must change together, one index entry per list node.
 */
#include "regex/regex_cache.h"

#include <functional>
#include <new>

namespace tavrin {
namespace {

std::string PcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

// Long enough for any pattern written by hand.
constexpr std::size_t kShownPatternLength = 200;

}  // namespace

EPerlRe::EPerlRe(const std::string& pcre_message, std::string_view pattern, int offset)
    : TavrinError("Perlre: " + pcre_message),
      pcre_message_(pcre_message),
      pattern_(pattern.substr(0, kShownPatternLength)),
      offset_(offset) {
  if (pattern.size() > kShownPatternLength) pattern_ += "...";
}

std::string EPerlRe::ScriptErrorText() const {
  // Errors built through the inherited constructors keep offset -1 and have no pattern to show.
  if (offset_ < 0) return what();
  return "Fehler im regulären Ausdruck \"" + pattern_ + "\": " + pcre_message_ + " (Offset " +
         std::to_string(offset_) + ")";
}

std::shared_ptr<const CompiledRegex> CompiledRegex::Compile(std::string_view pattern, std::uint32_t pcre2_options,
                                                            bool jit, int* error_offset) {
  // Without a NUL, find gives npos and substr keeps the whole pattern.
  const std::string_view c_pattern = pattern.substr(0, pattern.find('\0'));
  int error_code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c_pattern.data()), c_pattern.size(),
                                   pcre2_options, &error_code, &offset, nullptr);
  if (code == nullptr) {
    if (error_offset != nullptr) *error_offset = static_cast<int>(offset);
    throw EPerlRe(PcreMessage(error_code), c_pattern, static_cast<int>(offset));
  }
  // JIT is only a speed-up: where it is missing or refuses a pattern, the
  // interpreter gives the same results.
  const bool jitted = jit && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  return std::shared_ptr<const CompiledRegex>(new CompiledRegex(code, jitted));
}

CompiledRegex::~CompiledRegex() { pcre2_code_free(code_); }

// Capacity 0 becomes 1; otherwise the first Get would evict from an empty list.
RegexCache::RegexCache(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), match_data_(pcre2_match_data_create(kOffsetPairs, nullptr)) {
  if (match_data_ == nullptr) throw std::bad_alloc();
}

std::size_t RegexCache::Hash::operator()(const KeyView& k) const noexcept {
  const std::size_t h = std::hash<std::string_view>{}(k.pattern);
  return h ^ (static_cast<std::size_t>(k.options) * 0x9E3779B97F4A7C15ull) ^ (k.jit ? 0x5bd1e995u : 0u);
}

std::shared_ptr<const CompiledRegex> RegexCache::Get(std::string_view pattern, std::uint32_t pcre2_options, bool jit,
                                                     int* error_offset) {
  const auto found = index_.find(KeyView{pattern, pcre2_options, jit});
  if (found != index_.end()) {
    ++hits_;
    // splice relinks the node without invalidating iterators, so the index entry stays correct.
    recency_.splice(recency_.begin(), recency_, found->second);
    return found->second->second;
  }
  ++misses_;
  // Compiling comes before evicting, so a pattern that throws costs no cached entry, though it
  // counts as a miss.
  auto compiled = CompiledRegex::Compile(pattern, pcre2_options, jit, error_offset);
  if (index_.size() >= capacity_) {
    // The key is read from the list node, so the index entry must go before the node does. With
    // capacity 2 and both places taken, this leaves one entry before the new one is added.
    index_.erase(recency_.back().first);
    recency_.pop_back();
  }
  recency_.emplace_front(Key{std::string(pattern), pcre2_options, jit}, compiled);
  index_.emplace(recency_.front().first, recency_.begin());
  return compiled;
}

}  // namespace tavrin
