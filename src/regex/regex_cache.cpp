#include "regex/regex_cache.h"

#include <cstdint>
#include <functional>
#include <new>
#include <vector>

namespace tavrin {
namespace {

std::string PcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

// Long enough for any pattern written by hand.
constexpr std::size_t kShownPatternLength = 200;

// PCRE2's character tables, as pcre2_maketables() lays them out: lower
// case, flip case, the class bitmaps, the character types.
constexpr std::size_t kLowerCase = 0, kFlipCase = 256, kClassBits = 512, kTypes = 832, kTablesSize = 1088;
constexpr std::size_t kBitsUpper = 96, kBitsLower = 128, kBitsWord = 160, kBitsGraph = 192, kBitsPrint = 224,
                      kBitsPunct = 256, kBitsDigit = 64;
constexpr unsigned char kTypeSpace = 0x01, kTypeLetter = 0x02, kTypeLowerLetter = 0x04, kTypeWord = 0x10;

// The capital of a Windows-1252 small letter, the small letter of a
// capital; itself for everything else (ß, ƒ, ª, º, µ have no capital).
unsigned char Cp1252Upper(unsigned char c) {
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
  }
}
unsigned char Cp1252Lower(unsigned char c) {
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}
bool IsCp1252Letter(unsigned char c) {
  return Cp1252Upper(c) != c || Cp1252Lower(c) != c || c == 0xDF || c == 0x83 || c == 0xAA || c == 0xBA || c == 0xB5;
}
// The five bytes Windows-1252 leaves undefined, and the no-break space.
bool IsCp1252Graphic(unsigned char c) { return c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D && c != 0xA0; }

void SetBit(std::vector<unsigned char>& tables, std::size_t bitmap, unsigned char c, bool on) {
  unsigned char& byte = tables[kClassBits + bitmap + c / 8];
  const auto bit = static_cast<unsigned char>(1u << (c % 8));
  byte = static_cast<unsigned char>(on ? byte | bit : byte & ~bit);
}
bool Bit(const std::vector<unsigned char>& tables, std::size_t bitmap, unsigned char c) {
  return (tables[kClassBits + bitmap + c / 8] & (1u << (c % 8))) != 0;
}

// The C locale's tables with the upper half filled in for Windows-1252, the
// engine's text: (?i) pairs ä with Ä and é with É, \w and \b count them as
// letters. Empty when the library's tables are not laid out as expected:
// the patterns then compile with its own tables, caseless for A to Z only.
std::vector<unsigned char> BuildEngineTables() {
  const std::uint8_t* made = pcre2_maketables(nullptr);
  if (made == nullptr) return {};
  std::vector<unsigned char> tables(made, made + kTablesSize);
  pcre2_maketables_free(nullptr, made);
  const bool as_expected = tables[kLowerCase + 'A'] == 'a' && tables[kLowerCase + 'a'] == 'a' &&
                           tables[kFlipCase + 'a'] == 'A' && tables[kFlipCase + 'A'] == 'a' &&
                           Bit(tables, kBitsDigit, '5') && !Bit(tables, kBitsDigit, 'a') &&
                           Bit(tables, kBitsUpper, 'Q') && Bit(tables, kBitsLower, 'q') &&
                           Bit(tables, kBitsWord, '_') && (tables[kTypes + '_'] & kTypeWord) != 0 &&
                           (tables[kTypes + 'q'] & (kTypeLetter | kTypeLowerLetter)) == (kTypeLetter | kTypeLowerLetter) &&
                           (tables[kTypes + ' '] & kTypeSpace) != 0 && (tables[kTypes + 'Q'] & kTypeLowerLetter) == 0;
  if (!as_expected) return {};
  for (unsigned c = 0x80; c <= 0xFF; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const bool letter = IsCp1252Letter(byte);
    const bool upper = Cp1252Lower(byte) != byte;
    const bool lower = letter && !upper;
    tables[kLowerCase + c] = Cp1252Lower(byte);
    tables[kFlipCase + c] = upper ? Cp1252Lower(byte) : Cp1252Upper(byte);
    SetBit(tables, kBitsUpper, byte, upper);
    SetBit(tables, kBitsLower, byte, lower);
    SetBit(tables, kBitsWord, byte, letter);
    SetBit(tables, kBitsGraph, byte, IsCp1252Graphic(byte));
    SetBit(tables, kBitsPrint, byte, IsCp1252Graphic(byte) || byte == 0xA0);
    SetBit(tables, kBitsPunct, byte, IsCp1252Graphic(byte) && !letter);
    tables[kTypes + c] = static_cast<unsigned char>((letter ? kTypeLetter | kTypeWord : 0) | (lower ? kTypeLowerLetter : 0));
  }
  return tables;
}

// One compile context for every pattern, made on first use and never
// changed; pcre2_compile only reads it.
const pcre2_compile_context* EngineCompileContext() {
  static const std::vector<unsigned char> tables = BuildEngineTables();
  static pcre2_compile_context* const context = [] {
    pcre2_compile_context* made = pcre2_compile_context_create(nullptr);
    if (made != nullptr && !tables.empty()) pcre2_set_character_tables(made, tables.data());
    return made;
  }();
  return context;
}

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
  const std::string_view c_pattern = pattern.substr(0, pattern.find('\0'));
  int error_code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c_pattern.data()), c_pattern.size(),
                                   pcre2_options, &error_code, &offset,
                                   const_cast<pcre2_compile_context*>(EngineCompileContext()));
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
