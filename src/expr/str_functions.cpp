// The built-in string functions.
#include <chrono>
#include <cmath>
#include <ctime>

#include "article/artikel.h"
#include "expr/math_error.h"
#include "expr/number_format.h"
#include "expr/parenthesized.h"
#include "expr/str_expr.h"
#include "expr/value_limit.h"
#include "platform/cp1252.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "regex/perlre.h"

namespace tavrin {

// given must be at least 1, since values[0] is read unconditionally. The third value is the count
// of significant digits handed to FormatNumber, with 0 raised to 1 and a negative one meaning the
// usual 15: 3.14159 with 3 gives "3.14".
std::string StrOfNumbers(const double* values, int given) {
  const std::int32_t w = given >= 2 ? CheckedTrunc(values[1]) : 0;
  const std::int32_t d = given >= 3 ? CheckedTrunc(values[2]) : -1;
  CheckValueLength(w, "Str");
  CheckValueLength(d, "Str");
  std::string text = FormatNumber(values[0], d >= 0 ? std::max(d, 1) : 15);
  // The width only pads: 42 with width 5 gets three blanks, while longer text stays whole.
  if (w > 0 && text.size() < static_cast<std::size_t>(w)) text.insert(0, static_cast<std::size_t>(w) - text.size(), ' ');
  return text;
}

namespace {

constexpr const char* kStrSyntax = "Falsche Syntax, korrekt wäre \"Str(Zahl[,Zahl[,Zahl]])\"";

// Lengths from a script: 2.9 counts as 2, a negative number as 0, and one beyond 32 bits throws
// EMathError.
std::size_t Count(double n) {
  const std::int32_t t = CheckedTrunc(n);
  return t < 0 ? 0 : static_cast<std::size_t>(t);
}

const std::string& S(const TStrParameter& p, int i) { return p.StrParam[static_cast<std::size_t>(i)]; }
double N(const TStrParameter& p, int i) { return p.NumParam[static_cast<std::size_t>(i)]; }

const char* const kMonths[] = {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli",
                               "August", "September", "Oktober", "November", "Dezember"};
const char* const kDays[] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};

std::string Padded(int value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// Counts how often c repeats at the front of rest (at most `most`).
std::size_t RunOf(std::string_view rest, char c, std::size_t most) {
  std::size_t n = 0;
  while (n < rest.size() && n < most && AsciiLower(rest[n]) == c) ++n;
  return n;
}

}  // namespace

std::string SafeFileName(std::string_view text) {
  // Long enough for any subject worth keeping, short enough that a prefix
  // and a number still fit into the 255 bytes of a name.
  constexpr std::size_t kMostBytes = 200;
  std::string name(text.substr(0, kMostBytes));
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 32 || u == 127) c = '_';
  }
  // A leading dot hides the file or, as "..", names the folder above.
  for (char& c : name) {
    // Only the leading run is replaced: "../a.b" has become ".._a.b" by now and ends as "___a.b".
    if (c != '.') break;
    c = '_';
  }
  return name.empty() ? "_" : name;
}

// Wraps each line that SplitLines yields by itself and joins all pieces with CR LF, with none
// after the last. A width of 0 or less breaks at the first usable blank each time.
std::string WordWrap(const std::string& text, std::int32_t width, const std::string& prefix) {
  // Each piece is cut off the rest of its line in place (no line is copied
  // or re-scanned per break), so a long line costs time in its length.
  const long w = width, plen = static_cast<long>(prefix.size());
  std::string out;
  bool first = true;
  const auto emit = [&](bool prefixed, std::string_view piece) {
    if (!first) out += "\r\n";
    if (prefixed) AppendBounded(out, prefix, "WordWrap");
    AppendBounded(out, piece, "WordWrap");
    first = false;
  };
  for (const std::string& original : SplitLines(text)) {
    std::string_view rest = original;
    for (;;) {
      const bool later = !first;
      if (w >= static_cast<long>(rest.size())) {
        emit(later && !prefix.empty(), rest);
        break;
      }
      // A break at a blank after the first character and before the last:
      // the last one within the width (the prefix counted, on the first
      // line too), else the first one at all.
      const long last = static_cast<long>(rest.size()) - 2;
      // With "aaa bbb ccc", width 7 and no prefix, last is 9 and limit 7, so the blank at 7 is
      // found and the pieces are "aaa bbb" and "ccc".
      const long limit = std::min(last, later ? w - 2 * plen : w - plen);
      std::size_t at = std::string_view::npos;
      // A prefix wider than the width makes limit negative; as size_t it would become a huge
      // position.
      if (limit >= 1) {
        at = rest.rfind(' ', static_cast<std::size_t>(limit));
        if (at == 0) at = std::string_view::npos;
      }
      if (at == std::string_view::npos && last >= 1) {
        at = rest.find(' ', 1);
        if (at != std::string_view::npos && static_cast<long>(at) > last) at = std::string_view::npos;
      }
      if (at == std::string_view::npos) {
        // Unbreakable: it stands as it is, without the prefix.
        emit(false, rest);
        break;
      }
      emit(later, rest.substr(0, at));
      // The blank at the break is dropped. at is at most size - 2, so at least one character
      // remains and the loop moves on.
      rest.remove_prefix(at + 1);
    }
  }
  return out;
}

// Walks the format from the front; each pass writes one field, one quoted text or one plain
// character and removes n characters. Times are local time.
std::string FormatDateTime(const std::string& format, long long epoch_ms) {
  const std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000);
  std::tm t {};
  ::localtime_r(&seconds, &t);
  const int ms = static_cast<int>(epoch_ms % 1000);
  // Searched ahead because the hour may stand before the marker: "hh:nn am/pm" at 15:04 gives
  // "03:04 pm". Hours 0 and 12 both become 12.
  bool twelve = false;
  for (std::size_t i = 0; i + 5 <= format.size(); ++i) {
    if (EqualsIgnoringAsciiCase(std::string_view(format).substr(i, 5), "am/pm")) twelve = true;
  }
  const int hour = twelve ? (t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12) : t.tm_hour;
  std::string out;
  std::string_view rest = format;
  while (!rest.empty()) {
    const char c = AsciiLower(rest.front());
    std::size_t n = 1;
    if (rest.front() == '"' || rest.front() == '\'') {
      // Quoted text is copied without its quotes, whatever letters it holds; an unclosed quote
      // runs to the end of the format.
      const std::size_t close = rest.find(rest.front(), 1);
      out.append(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      n = close == std::string_view::npos ? rest.size() : close + 1;
    } else if (EqualsIgnoringAsciiCase(rest.substr(0, std::min<std::size_t>(5, rest.size())), "am/pm")) {
      // Tested ahead of the single letters, or the m in it would be read as a month.
      out += t.tm_hour < 12 ? "am" : "pm";
      n = 5;
    } else if (c == 'y') {
      n = RunOf(rest, 'y', 4);
      out += n >= 3 ? Padded(t.tm_year + 1900, 4) : Padded((t.tm_year + 1900) % 100, 2);
    } else if (c == 'm') {
      // m is the month even after an hour; minutes are n. In July, one to four letters give 7, 07,
      // Jul and Juli.
      n = RunOf(rest, 'm', 4);
      out += n == 4 ? kMonths[t.tm_mon] : n == 3 ? std::string(kMonths[t.tm_mon]).substr(0, 3)
                                                 : Padded(t.tm_mon + 1, n);
    } else if (c == 'd') {
      n = RunOf(rest, 'd', 4);
      out += n == 4 ? kDays[t.tm_wday] : n == 3 ? std::string(kDays[t.tm_wday]).substr(0, 2) : Padded(t.tm_mday, n);
    } else if (c == 'h') {
      n = RunOf(rest, 'h', 2);
      out += Padded(hour, n);
    } else if (c == 'n') {
      n = RunOf(rest, 'n', 2);
      out += Padded(t.tm_min, n);
    } else if (c == 's') {
      n = RunOf(rest, 's', 2);
      out += Padded(t.tm_sec, n);
    } else if (c == 'z') {
      n = RunOf(rest, 'z', 3);
      out += Padded(ms, n == 3 ? 3 : 1);
    } else {
      out.push_back(rest.front());
    }
    rest.remove_prefix(std::min(n, rest.size()));
  }
  return out;
}

// S(p, i) and N(p, i) count strings and numbers apart, so in "$#$" the second string is S(p, 1)
// although it is the third parameter. Parameters are already read when a routine runs, except for
// "*", which leaves them in p.Rest.
void StrEvaluator::RegisterBuiltins() {
  RegisterStrFunction("Chr", "#", false, 0, [this](TStrParameter& p) {
    const std::int32_t code = CheckedTrunc(N(p, 0));
    if (code < 1 || code > 255) {
      Report("Chr(x) ist nur mit 1-255 zulässig, nicht mit " + std::to_string(code), p.Rest);
      return std::string();
    }
    return std::string(1, static_cast<char>(code));
  });
  RegisterStrFunction("Lower", "$", false, 1, [](TStrParameter& p) { return ToLower1252(S(p, 0)); });
  RegisterStrFunction("Upper", "$", false, 2, [](TStrParameter& p) { return ToUpper1252(S(p, 0)); });
  RegisterStrFunction("EscRegExp", "$", false, 3, [](TStrParameter& p) { return EscRegExp(S(p, 0)); });
  RegisterStrFunction("Str", "*", false, 4, [this](TStrParameter& p) {
    std::string_view inner;
    if (!TakeParenthesized(p.Rest, inner, true)) {
      Report(kStrSyntax, p.Rest);
      return std::string();
    }
    double values[3] = {0, 0, -1};
    int given = 0;
    // given ends as the count of values read: after "1.5,8" the third pass finds inner empty and
    // stops at 2. Text left after three values is reported below.
    for (; given < 3; ++given) {
      if (given > 0) {
        if (inner.empty()) break;
        if (!TakeKeyword(",", inner)) {
          Report(kStrSyntax, inner);
          return std::string();
        }
      }
      numbers_.EvalNum(inner, values[given]);
    }
    if (!inner.empty()) {
      Report(kStrSyntax, inner);
      return std::string();
    }
    return StrOfNumbers(values, given);
  });
  // Rounds to a whole number; in the default rounding mode halves go to the even neighbour, so 2.5
  // gives "2" and 3.5 gives "4".
  RegisterStrFunction("IStr", "#", false, 5, [](TStrParameter& p) {
    char buffer[400];
    // + 0.0 turns the negative zero of a small negative number into zero:
    // -0.4 rounds to 0, written "0", not "-0".
    std::snprintf(buffer, sizeof buffer, "%.0f", CheckedResult(std::nearbyint(N(p, 0))) + 0.0);
    return std::string(buffer);
  });
  RegisterStrFunction("Extract", "$$", false, 6, [this](TStrParameter& p) {
    TPerlre re(true, 0, regex_cache_);
    return re.Match(S(p, 0), S(p, 1)) ? std::string(re.Group(0)) : std::string();
  });
  RegisterStrFunction("Replace", "$$$", false, 7, [this](TStrParameter& p) {
    const std::string& text = S(p, 0);
    if (text.empty()) return std::string();
    if (S(p, 1).empty()) return text;
    // Converted once, then used unchanged for each piece marked "J"; the other pieces are copied
    // as they are.
    const std::string replacement = converter_ ? converter_(S(p, 2)) : S(p, 2);
    TPerlre re(true, 0, regex_cache_);
    std::vector<std::string> pieces, kinds;
    int count = 0;
    re.SplitMarked(S(p, 1), text, &pieces, &kinds, 0, "J", "", count);
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) AppendBounded(out, kinds[i] == "J" ? replacement : pieces[i], "Replace");
    return out;
  });
  RegisterStrFunction("CutLeft", "$#", false, 8, [](TStrParameter& p) {
    const std::size_t n = Count(N(p, 0));
    // substr throws when the start lies past the end, hence the size test; n beyond the length
    // gives an empty string.
    return S(p, 0).size() > n ? S(p, 0).substr(n) : std::string();
  });
  RegisterStrFunction("CutRight", "$#", false, 9, [](TStrParameter& p) {
    const std::size_t n = Count(N(p, 0));
    return S(p, 0).size() > n ? S(p, 0).substr(0, S(p, 0).size() - n) : std::string();
  });
  RegisterStrFunction("Left", "$#", false, 10, [](TStrParameter& p) { return S(p, 0).substr(0, Count(N(p, 0))); });
  RegisterStrFunction("Right", "$#", false, 11, [](TStrParameter& p) {
    const std::size_t n = Count(N(p, 0));
    return n < S(p, 0).size() ? S(p, 0).substr(S(p, 0).size() - n) : std::string();
  });
  RegisterStrFunction("Copy", "$##", false, 12, [](TStrParameter& p) {
    // Positions count from 1: "abcdef" with 2 and 3 gives "bcd". A start below 1 is raised to 1
    // without shortening the count, and a count past the end is cut by substr.
    const std::int32_t start = std::max<std::int32_t>(CheckedTrunc(N(p, 0)), 1);
    const std::int32_t count = CheckedTrunc(N(p, 1));
    if (count <= 0 || static_cast<std::size_t>(start) > S(p, 0).size()) return std::string();
    return S(p, 0).substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count));
  });
  RegisterStrFunction("Trim", "$", false, 18, [](TStrParameter& p) { return Trim(S(p, 0)); });
  RegisterStrFunction("LTrim", "$", false, 16, [](TStrParameter& p) { return std::string(TrimLeftView(S(p, 0))); });
  RegisterStrFunction("RTrim", "$", false, 17, [](TStrParameter& p) { return std::string(TrimRightView(S(p, 0))); });
  RegisterStrFunction("FillChar", "$#", false, 20, [](TStrParameter& p) {
    std::string out;
    const std::size_t n = Count(N(p, 0));
    // Multiplied as doubles, where the product cannot wrap, and checked before reserve asks for
    // the memory.
    CheckValueLength(static_cast<double>(S(p, 0).size()) * static_cast<double>(n), "FillChar");
    out.reserve(S(p, 0).size() * n);
    for (std::size_t i = 0; i < n; ++i) out += S(p, 0);
    return out;
  });
  RegisterStrFunction("WordWrap", "$#$", false, 19,
                      [](TStrParameter& p) { return WordWrap(S(p, 0), CheckedTrunc(N(p, 0)), S(p, 1)); });
  RegisterStrFunction("TAB", "", false, 13, [](TStrParameter&) { return std::string("\t"); });
  // CRLF is registered before CR, so MatchFunction tries the longer name first.
  RegisterStrFunction("CRLF", "", false, 14, [](TStrParameter&) { return std::string("\r\n"); });
  RegisterStrFunction("CR", "", false, 14, [](TStrParameter&) { return std::string("\r\n"); });
  RegisterStrFunction("Sigdelimiter", "", false, 15, [](TStrParameter&) { return std::string("-- "); });
  RegisterStrFunction("ReadIni", "$$$$", false, 21, [this](TStrParameter& p) {
    // The file name goes through the resolver when there is one; the IniFile is built anew for
    // each call.
    IniFile ini(ini_path_ ? ini_path_(S(p, 0)) : S(p, 0));
    return ini.ReadString(S(p, 1), S(p, 2), S(p, 3));
  });
  RegisterStrFunction("SafeFileName", "$", false, 23, [](TStrParameter& p) { return SafeFileName(S(p, 0)); });
  RegisterStrFunction("GetDateTime", "$", false, 22, [](TStrParameter& p) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return FormatDateTime(S(p, 0), std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  });
}

}  // namespace tavrin
