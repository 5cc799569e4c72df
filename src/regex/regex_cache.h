// Compiled PCRE2 patterns and the cache that keeps them.
//
// A script tests the same few patterns against every posting; the cache makes
// the second and every later compile of a (pattern, options, JIT) key a hash
// look-up. It is bounded (least recently used entries are dropped), because
// scripts also build patterns from posting text. Entries are shared: a
// TPerlre keeps its compiled pattern alive even after the cache dropped it.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/error.h"

namespace tavrin {

// Every failure of the regex wrapper.
class EPerlRe : public TavrinError {
 public:
  using TavrinError::TavrinError;
  // A pattern that does not compile: PCRE2's message, the pattern and the
  // offset where PCRE2 gave up.
  EPerlRe(const std::string& pcre_message, std::string_view pattern, int offset);
  const char* Kind() const noexcept override { return "EPerlRe"; }
  // Names the pattern (cut when long) and the offset, so that a pattern
  // built from posting text can be told from a typo in the script.
  std::string ScriptErrorText() const override;

 private:
  std::string pcre_message_;
  std::string pattern_;
  int offset_ = -1;
};

class CompiledRegex {
 public:
  // Compiles the pattern (up to its first NUL byte: patterns are C strings);
  // with jit, also JIT-compiles it, silently staying with the interpreter
  // where JIT is unavailable. Throws EPerlRe "Perlre: " + PCRE2's message,
  // with the error offset in *error_offset when given.
  static std::shared_ptr<const CompiledRegex> Compile(std::string_view pattern, std::uint32_t pcre2_options,
                                                      bool jit, int* error_offset = nullptr);
  ~CompiledRegex();
  CompiledRegex(const CompiledRegex&) = delete;
  CompiledRegex& operator=(const CompiledRegex&) = delete;

  pcre2_code* Code() const { return code_; }
  bool Jitted() const { return jitted_; }

 private:
  CompiledRegex(pcre2_code* code, bool jitted) : code_(code), jitted_(jitted) {}
  pcre2_code* code_;
  bool jitted_;
};

class RegexCache {
 public:
  // Room for the whole match and 13 groups.
  static constexpr std::uint32_t kOffsetPairs = 14;

  explicit RegexCache(std::size_t capacity = 1024);
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;

  // The compiled pattern for the key, compiling it on a miss. Compile errors
  // are not cached: they throw every time, as a fresh compile would.
  std::shared_ptr<const CompiledRegex> Get(std::string_view pattern, std::uint32_t pcre2_options, bool jit,
                                           int* error_offset = nullptr);

  // Match data for the instances that use this cache. A search copies its
  // offsets out at once, so one block serves every instance of the (single)
  // thread and a fresh TPerlre per call allocates nothing for it.
  pcre2_match_data* SharedMatchData() const { return match_data_.get(); }

  std::size_t Size() const { return index_.size(); }
  std::size_t Hits() const { return hits_; }
  std::size_t Misses() const { return misses_; }

 private:
  struct Key {
    std::string pattern;
    std::uint32_t options;
    bool jit;
  };
  struct KeyView {
    std::string_view pattern;
    std::uint32_t options;
    bool jit;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(const KeyView& k) const noexcept;
    std::size_t operator()(const Key& k) const noexcept { return (*this)(KeyView{k.pattern, k.options, k.jit}); }
  };
  struct Equal {
    using is_transparent = void;
    static KeyView View(const Key& k) { return {k.pattern, k.options, k.jit}; }
    static KeyView View(const KeyView& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      const KeyView x = View(a), y = View(b);
      return x.options == y.options && x.jit == y.jit && x.pattern == y.pattern;
    }
  };
  using Entry = std::pair<Key, std::shared_ptr<const CompiledRegex>>;

  struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
  };

  std::size_t capacity_;
  std::unique_ptr<pcre2_match_data, MatchDataFree> match_data_;
  std::list<Entry> recency_;  // most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, Hash, Equal> index_;
  std::size_t hits_ = 0;
  std::size_t misses_ = 0;
};

}  // namespace tavrin
