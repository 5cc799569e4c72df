#include "article/mime_codec.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "article/artikel.h"
#include "platform/charsets.h"
#include "platform/cp1252.h"

namespace tavrin {
namespace {

// The engine's text is Windows-1252. A word without its own characters
// (0x80..0x9F: € „ – and the like) is labelled ISO-8859-1, as the header
// lines this program wrote always were; one with them windows-1252, which
// readers then show as written instead of as control characters.
struct WordLabel {
  std::string_view start;  // the word's start
  std::string_view fold;   // the end of a word, a fold and the next word's start
};
constexpr WordLabel kLatin1{"=?ISO-8859-1?Q?", "?=\r\n =?ISO-8859-1?Q?"};  // a fold of 20 characters
constexpr WordLabel kWindows1252{"=?windows-1252?Q?", "?=\r\n =?windows-1252?Q?"};
constexpr WordLabel kUtf8Label{"=?UTF-8?Q?", "?=\r\n =?UTF-8?Q?"};

const WordLabel& LabelOf(WordCharset charset) {
  switch (charset) {
    case WordCharset::kWindows1252: return kWindows1252;
    case WordCharset::kUtf8: return kUtf8Label;
    default: return kLatin1;
  }
}

// A foreign character (one Windows-1252 lacks) needs UTF-8; one of
// Windows-1252's own characters windows-1252; the rest is ISO-8859-1.
WordCharset CharsetFor(std::string_view value, std::size_t from, std::size_t to) {
  WordCharset charset = WordCharset::kLatin1;
  for (std::size_t p = std::max<std::size_t>(from, 1); p <= to && p <= value.size(); ++p) {
    if (ForeignAt(value, p - 1) != 0) return WordCharset::kUtf8;
    const auto c = static_cast<unsigned char>(value[p - 1]);
    if (c >= 0x80 && c <= 0x9F) charset = WordCharset::kWindows1252;
  }
  return charset;
}

// "=XX" names a UTF-8 continuation byte: a fold before it would cut a character.
bool IsContinuationTriplet(char eq, char high, char low) {
  return eq == '=' && (high == '8' || high == '9' || high == 'A' || high == 'B') && std::isxdigit(static_cast<unsigned char>(low));
}
constexpr std::size_t kMaxEncodedLine = 76;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool NeedsQpCode(char c, bool first_in_line) {
  const auto u = static_cast<unsigned char>(c);
  return (c == 'F' && first_in_line) || u < 32 || c == '=' || u >= 128;
}

void EncodeQpLine(std::string_view line, std::string& out) {
  std::size_t column = 0;
  for (std::size_t j = 0; j < line.size(); ++j) {
    const bool coded = NeedsQpCode(line[j], j == 0);
    const std::size_t width = coded ? 3 : 1;
    // Tested before anything is written, so a triplet moves to the next line whole: at column 74 a
    // plain character still fits, but a coded one would reach 77 and gets the soft break first.
    if (column + width > kMaxEncodedLine) {
      out.append("=\r\n");
      column = 0;
    }
    if (coded) {
      out.push_back('=');
      out.append(ByteToHex(static_cast<unsigned char>(line[j])));
    } else {
      out.push_back(line[j]);
    }
    column += width;
  }
}

// Index of "?" ending the character set name of the word at `at`, or npos.
std::size_t CharsetEnd(std::string_view text, std::size_t at) {
  // Stopping at the sixth-last character lets DecodeWords read text[q + 1] and text[q + 2] and
  // search from q + 4 without a range check. Shorter texts must leave here, as the unsigned
  // subtraction below would wrap.
  if (text.size() < 6) return std::string_view::npos;
  const std::size_t last = text.size() - 6;  // the sixth-last character
  for (std::size_t q = at + 2; q <= last; ++q) {
    if (text[q] == '\r' || text[q] == '\n') return std::string_view::npos;
    if (text[q] == '?') return q;
  }
  return std::string_view::npos;
}

bool IsIn(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// 1-based position after the last character of `set` among value[1..limit]; 1 when none.
std::size_t AfterLastBoundary(std::string_view value, std::size_t limit, std::string_view set) {
  // The unsigned p may count down to 0 because value[p - 1] is read only while p is at least 1. In
  // "see you" with limit 6 the blank is at position 4, so the result is 5.
  for (std::size_t p = std::min(limit, value.size()); p >= 1; --p) {
    if (IsIn(value[p - 1], set)) return p + 1;
  }
  return 1;
}

void FoldEncodedWord(EncodedWord& enc) {
  const WordLabel& label = LabelOf(enc.charset);
  // The folded text is written once, front to back: the text as folded so
  // far is out followed by the unread rest of the original from copied.
  const std::string& text = enc.text;
  std::string out;
  out.reserve(text.size() + text.size() / 3 + label.fold.size());
  std::size_t copied = 0;
  const auto size = [&] { return out.size() + (text.size() - copied); };
  const auto at = [&](std::size_t i) { return i < out.size() ? out[i] : text[copied + (i - out.size())]; };
  std::size_t k = 74;
  do {
    if (enc.end < 3) break;
    if (k + 1 >= enc.end) k = enc.end - 2;
    if (k >= 3 && at(k - 3) == '=') --k;
    if (k >= 2 && at(k - 2) == '=') --k;
    // In UTF-8 the fold goes before a character's first byte.
    while (enc.charset == WordCharset::kUtf8 && k > enc.start + label.start.size() + 3 && k + 1 < size() &&
           IsContinuationTriplet(at(k - 1), at(k), at(k + 1))) {
      k -= 3;
    }
    if (k <= enc.start + label.start.size()) break;  // never split the word's own start
    const std::size_t where = k - 1;
    if (where >= out.size()) {
      const std::size_t take = where - out.size();
      out.append(text, copied, take);
      copied += take;
      out.append(label.fold);
    } else {
      out.insert(where, label.fold);  // only where the rest after a fold is shorter than a line
    }
    enc.end += label.fold.size();
    // A continuation line holds the word's start, 78 - fold characters and
    // "?=": 76 at most, whatever the label.
    k += 78;
  } while (k <= size());
  out.append(text, copied);
  enc.text = std::move(out);
}

}  // namespace

unsigned char HexValue(char high, char low) {
  const int h = HexDigit(high), l = HexDigit(low);
  if (h < 0 || l < 0) return 0;
  return static_cast<unsigned char>(h * 16 + l);
}

std::string ByteToHex(unsigned char b) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

std::string DecodeQP(std::string_view text, bool underscore_as_blank) {
  std::string out;
  DecodeQPInto(text, underscore_as_blank, out);
  return out;
}

void DecodeQPInto(std::string_view text, bool underscore_as_blank, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!underscore_as_blank) {
      // Text up to the next "=" stays as it is: taken in one piece.
      const std::size_t eq = text.find('=', i);
      // In this mode the character looked at below is thus an "=" on each pass. Encoded words go
      // character by character instead, as their underscores must be replaced.
      const std::size_t end = eq == std::string_view::npos ? text.size() : eq;
      out.append(text.substr(i, end - i));
      if (end == text.size()) break;
      i = end;
    }
    const char c = text[i];
    if (c == '=' && i + 2 < text.size()) {
      if (text[i + 1] == '\r' && text[i + 2] == '\n') {
        i += 2;
        continue;
      }
      // HexValue gives 0 both for bad digits and for "00", so "=00" stays in the text as three
      // characters and decoding never yields a NUL from a code.
      if (const unsigned char b = HexValue(text[i + 1], text[i + 2]); b != 0) {
        out.push_back(static_cast<char>(b));
        i += 2;
        continue;
      }
    }
    out.push_back(c == '_' && underscore_as_blank ? ' ' : c);
  }
}

std::string EncodeQP(std::string_view text) {
  if (text.empty()) return {};
  // A text of nothing but one CR LF ends with CR LF too.
  const bool ends_with_crlf = text.size() >= 2 && text.substr(text.size() - 2) == "\r\n";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const std::string& line : SplitLines(text)) {
    EncodeQpLine(line, out);
    out.append("\r\n");
  }
  // The loop ends each line with CR LF, so the last one is taken off again when the text had none
  // there.
  if (!ends_with_crlf && out.size() >= 2) out.resize(out.size() - 2);
  return out;
}

std::string DecodeBodyIfQP(std::string_view text, const TArtikel& article) { return article.BodyText(text); }

std::string EncodeBodyIfQP(std::string_view text, const TArtikel& article) { return article.StoredBody(text); }

std::string EncodeBase64Lines(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr std::size_t kLine = 76;
  std::string out;
  // Four characters for each three bytes begun, plus two for each line break. 57 bytes give 76
  // characters, which fill one line, and 78 with its break; the formula reserves 80.
  out.reserve((bytes.size() + 2) / 3 * 4 * (kLine + 2) / kLine + 2);
  std::size_t column = 0;
  const auto put = [&](char c) {
    out.push_back(c);
    if (++column == kLine) {
      out.append("\r\n");
      column = 0;
    }
  };
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
    }
    // n bytes fill n + 1 characters and "=" makes up the four. The single byte 65 gives bits
    // 0x410000, whose first two groups are both 16, hence "QQ==".
    for (std::size_t k = 0; k < 4; ++k) put(k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 63] : '=');
  }
  // A full last line already has its break from put, and empty input yields an empty result.
  if (column > 0) out.append("\r\n");
  return out;
}

std::string DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else {
      continue;
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  }
  // Three characters left over carry 18 bits, two bytes and 2 spare bits; two carry 12, one byte
  // and 4 spare. "QQ" gives 16 * 64 + 16 = 1040, and 1040 >> 4 is 65. A single character holds too
  // few bits for a byte and is dropped.
  if (count == 3) {
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  } else if (count == 2) {
    out.push_back(static_cast<char>(bits >> 4));
  }
  return out;
}

namespace {

bool IsLinearWhiteSpace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The first place at or after a position where something is found in a
// text, asked for positions that never go back: searched again only once
// the last find lies behind, so that asking at every "=?" of a field costs
// one walk of it.
class NextFind {
 public:
  explicit NextFind(std::size_t (*find)(std::string_view, std::size_t)) : find_(find) {}
  std::size_t From(std::string_view text, std::size_t from) {
    if (!searched_ || (found_ != std::string_view::npos && found_ < from)) found_ = find_(text, from);
    searched_ = true;
    return found_;
  }

 private:
  std::size_t (*find_)(std::string_view, std::size_t);
  std::size_t found_ = std::string_view::npos;
  bool searched_ = false;
};

std::size_t FindWordClose(std::string_view text, std::size_t from) { return text.find("?=", from); }
std::size_t FindLineEnd(std::string_view text, std::size_t from) {
  return std::min(text.find('\r', from), text.find('\n', from));  // two vectorised looks
}

// The bytes of an encoded word's text; base64 ends at its first pad.
std::string WordBytes(char encoding, std::string_view encoded) {
  if (encoding == 'Q' || encoding == 'q') return DecodeQP(encoded, true);
  return DecodeBase64(encoded.substr(0, encoded.find('=')));
}

// Decodes the encoded words of text from left to right. A word whose
// charset is unknown, or whose bytes are not valid in it, stays as it is
// and decoding goes on after it. keep_misfits: a word holding a character
// that target lacks, or a control character, stays encoded too, instead of
// showing a stand-in. White space between two decoded words is not part of
// the text (RFC 2047). A word ends on its own line.
std::string DecodeWords(std::string_view text, bool keep_misfits, TextCharset target) {
  constexpr std::size_t npos = std::string_view::npos;
  struct Found {
    std::size_t at, end;  // the word is text[at, end)
    std::optional<DecodedWord> word;
    bool decode;
  };
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;       // text before this is in out
  bool last_decoded = false;    // the last word appended was decoded
  const auto emit = [&](const Found& f) {
    const bool joined = f.decode && last_decoded && IsLinearWhiteSpace(text.substr(copied, f.at - copied));
    if (!joined) out.append(text.substr(copied, f.at - copied));
    out.append(f.decode ? std::string_view(f.word->text) : text.substr(f.at, f.end - f.at));
    last_decoded = f.decode;
    copied = f.end;
  };
  // For the conversion, words with nothing but blanks and folds between
  // them are read as one text, without what stands between: decoded one
  // by one, a word kept beside a decoded one would bring that blank in. So
  // such a run is held until it ends and then decoded whole or not at all.
  std::vector<Found> run;
  const auto flush = [&] {
    bool all = true;
    for (const Found& f : run) all = all && f.decode;
    for (Found& f : run) {
      f.decode = all;
      emit(f);
    }
    run.clear();
  };
  NextFind close_of(FindWordClose), line_end(FindLineEnd);
  for (std::size_t at = text.find("=?"); at != npos; at = text.find("=?", at)) {
    const std::size_t q = CharsetEnd(text, at);
    const bool shape = q != npos && IsIn(text[q + 1], "QqBb") && text[q + 2] == '?';
    const std::size_t close = shape ? close_of.From(text, q + 4) : npos;
    if (shape && close == npos) break;  // no later word can close either
    if (close == npos || close > line_end.From(text, q + 3)) {
      at += 2;
      continue;
    }
    const std::string bytes = WordBytes(text[q + 1], text.substr(q + 3, close - q - 3));
    auto word = DecodeWordBytes(text.substr(at + 2, q - at - 2), bytes, target);
    const bool decode = word && ((word->fits && !word->controls) || !keep_misfits);
    Found found{at, close + 2, std::move(word), decode};
    at = close + 2;
    if (!keep_misfits) {
      emit(found);
      continue;
    }
    if (!run.empty() && !IsLinearWhiteSpace(text.substr(run.back().end, found.at - run.back().end))) flush();
    run.push_back(std::move(found));
  }
  flush();
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string DecodeHeaderText(std::string_view text) { return DecodeWords(text, false, TextCharset::kUtf8); }

std::string DecodeFittingWords(std::string_view text, TextCharset target) { return DecodeWords(text, true, target); }

std::string Unfold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // A break counts as a fold only when a blank or tab follows; one at the very end, or before
    // other text, is copied as it is. Blanks before the break stay too.
    if (text.compare(i, 2, "\r\n") == 0 && i + 2 < text.size() && (text[i + 2] == ' ' || text[i + 2] == '\t')) {
      i += 2;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      out.push_back(' ');
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string EncodeQChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (c == ' ') return "_";
  // A blank is written as "_", so a real underscore has to become "=5F", and a bare "?" could be
  // taken for the end of the word.
  if (u < 32 || c == '=' || c == '?' || c == '_' || u >= 128) return "=" + ByteToHex(u);
  return std::string(1, c);
}

EncodedWord EncodeWordRange(std::string_view value, std::size_t from, std::size_t to) {
  EncodedWord word;
  from = std::max<std::size_t>(from, 1);
  // "=XX" for every character at worst: room for that at once, as a text
  // grown by doubling is for a moment held twice.
  word.text.reserve(value.size() + 2 * (std::min(to, value.size()) - std::min(from, to + 1) + 1) + 20);
  word.text.append(value.substr(0, from - 1));
  word.charset = CharsetFor(value, from, to);
  word.start = word.text.size() + 1;
  word.text.append(LabelOf(word.charset).start);
  const std::string_view range = value.substr(std::min(from - 1, value.size()), to >= from ? to - from + 1 : 0);
  if (word.charset == WordCharset::kUtf8) {
    for (const char c : Cp1252ToUtf8(range)) word.text.append(EncodeQChar(c));
  } else {
    for (const char c : range) word.text.append(EncodeQChar(c));
  }
  word.end = word.text.size() + 1;
  word.text.append("?=");
  if (to < value.size()) word.text.append(value.substr(to));
  return word;
}

std::string EncodeHeaderLine(std::string_view line) {
  const std::size_t crlf = line.find("\r\n");
  const std::string_view first = line.substr(0, crlf);
  const std::string_view rest = crlf == std::string_view::npos ? std::string_view() : line.substr(crlf + 2);
  const std::size_t colon = first.find(": ");
  if (colon == std::string_view::npos) return std::string(line);
  const std::string_view prefix = first.substr(0, colon + 2);
  const std::string_view value = first.substr(colon + 2);

  std::string lowered = " ";
  for (char c : prefix) lowered.push_back(AsciiLower(c));
  const bool address = std::string_view(" from: reply-to: to: ").find(lowered) != std::string_view::npos;
  const std::string_view left = address ? " \"(" : " ";
  const std::string_view right = address ? " \")" : " ";
  const bool continues = rest.substr(0, 16) == " =?ISO-8859-1?Q?" || rest.substr(0, 18) == " =?windows-1252?Q?" ||
                         rest.substr(0, 11) == " =?UTF-8?Q?";

  std::size_t a = 0, b = 0;  // 1-based; 0: no 8-bit character
  for (std::size_t p = 1; p <= value.size(); ++p) {
    if (static_cast<unsigned char>(value[p - 1]) >= 128) {
      if (a == 0) a = p;
      b = p;
    }
  }
  if (a == 0 && !continues) return std::string(line);
  if (a != 0) {
    while (a > 1 && !IsIn(value[a - 2], left)) --a;
    while (b < value.size() && !IsIn(value[b], right)) ++b;
  }
  if (continues) {
    if (a == 0) a = value.size() > 1 ? AfterLastBoundary(value, value.size() - 1, left) : 1;
    b = value.size();
  }
  EncodedWord enc = EncodeWordRange(value, a, b);
  if (enc.text.size() > kMaxEncodedLine) {
    const auto longer = static_cast<std::ptrdiff_t>(LabelOf(enc.charset).fold.size()) -
                        static_cast<std::ptrdiff_t>(kLatin1.fold.size());
    if (static_cast<std::ptrdiff_t>(enc.start) + 20 + longer > static_cast<std::ptrdiff_t>(kMaxEncodedLine)) {
      a = AfterLastBoundary(value, static_cast<std::size_t>(54 - longer), left);
    }
    enc = EncodeWordRange(value, a, value.size());
    FoldEncodedWord(enc);
  }
  std::string out(prefix);
  out.append(enc.text);
  if (!rest.empty()) out.append("\r\n").append(rest);
  return out;
}

}  // namespace tavrin
