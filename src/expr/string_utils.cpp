/*
 * Text operations on list items, names, addresses and an article's lines. SubstituteVars finds
 * each "%...%" with ClosingPercent and fills it from a variable or, failing that, from the string
 * evaluator; ConvertLine adds the body encoding, and DeleteBetween uses it for the line it
 * inserts. RegexReplaceText rebuilds a text from marked pieces, and ReplaceInList applies it to a
 * variable or line by line to body, signature or headers. The article, the evaluator and the
 * variable callbacks all come in through TextContext.
 */
#include "expr/string_utils.h"

#include "article/artikel.h"
#include "article/mime_codec.h"
#include "expr/str_expr.h"
#include "platform/text.h"
#include "regex/perlre.h"

namespace tavrin {
namespace {

// ASCII only, so an umlaut ends a name; a digit or "-" may begin one.
bool IsNameChar(char c) { return c == '-' || c == '_' || IsAsciiDigit(c) || IsAsciiLetter(c); }

std::string_view WithoutQuotes(std::string_view s) {
  // The size test keeps a lone quote from counting as its own partner.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// The scan of SubstituteVars: the position of the "%" that closes the one
// at `open`, skipping quoted text and parentheses; npos when none.
std::size_t ClosingPercent(std::string_view rest, std::size_t open) {
  // Holds the closing characters still awaited, the innermost on top. In %Str("50%")% the bracket
  // and the quote are both open at the inner "%", so it is passed over, and the last "%" is found
  // with the stack empty again. A bracket left open means no closing "%" is found.
  std::string stack;
  bool quoted = false;
  for (std::size_t i = open + 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (quoted) {
      if (c == stack.back()) {
        stack.pop_back();
        quoted = false;
      }
    } else if (c == '%' && stack.empty()) {
      return i;
    } else if (c == '"' || c == '\'') {
      stack.push_back(c);
      quoted = true;
    } else if (c == '(') {
      stack.push_back(')');
    } else if (!stack.empty() && c == stack.back()) {
      stack.pop_back();
    }
  }
  return std::string_view::npos;
}

// Index (0-based) of the first/last line from `from` that matches; -1 if none.
int FindLine(const LineList& lines, std::string_view pattern, int from, int to, bool forward,
             TPerlre& re) {
  // to is exclusive in both directions, and a backward search starts at to - 1.
  if (forward) {
    for (int i = from; i < to; ++i) {
      if (re.Match(pattern, lines[static_cast<std::size_t>(i)])) return i;
    }
  } else {
    for (int i = to - 1; i >= from; --i) {
      if (re.Match(pattern, lines[static_cast<std::size_t>(i)])) return i;
    }
  }
  return -1;
}

// s and e end up as the indexes of the delimiter lines, and what lies strictly between them goes.
// With first set, the first start line is taken and then the first end line after it; otherwise
// the last end line and then the last start line before it. All searching is done before the first
// erase, so on false the list is unchanged.
bool DeleteBetweenIn(LineList& lines, bool first, std::string_view start_pattern,
                     std::string_view end_pattern, bool delete_delimiters, bool with_replacement,
                     const std::string& replacement, TextContext& ctx) {
  const int count = static_cast<int>(lines.size());
  // The values stand for positions just outside the list: an empty start pattern leaves s at -1 in
  // the forward case, an empty end pattern leaves e at count in the backward case.
  int s = -1, e = count;
  if (first) {
    if (!start_pattern.empty()) {
      s = FindLine(lines, start_pattern, 0, count, true, ctx.shared_regex);
      if (s < 0) return false;
    }
    e = FindLine(lines, end_pattern, s + 1, count, true, ctx.shared_regex);
    if (e < 0) return false;
  } else {
    if (!end_pattern.empty()) {
      e = FindLine(lines, end_pattern, 0, count, false, ctx.shared_regex);
      if (e < 0) return false;
    }
    s = FindLine(lines, start_pattern, 0, e, false, ctx.shared_regex);
    if (s < 0) return false;
  }
  lines.erase(lines.begin() + (s + 1), lines.begin() + e);
  if (delete_delimiters) {
    if (!start_pattern.empty()) {
      lines.erase(lines.begin() + s);
    } else {
      s = 0;
    }
    if (!end_pattern.empty() && s < static_cast<int>(lines.size())) lines.erase(lines.begin() + s);
  }
  if (with_replacement && !replacement.empty()) {
    // Takes the place of the removed delimiters, or follows the start line when that is kept.
    const int at = delete_delimiters ? s : s + 1;
    lines.insert(lines.begin() + std::clamp(at, 0, static_cast<int>(lines.size())),
                 ConvertLine(replacement, true, true, ctx));
  }
  return true;
}

}  // namespace

ListItem TakeListItem(std::string_view& text) {
  ListItem result;
  // Quotes have no meaning here, so a comma inside them splits too.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    result.item = Trim(text);
    text = {};
    return result;
  }
  result.item = Trim(text.substr(0, comma));
  text = TrimView(text.substr(comma + 1));
  // Loops should go by this flag and not by an empty text: "a," gives "a" with more set, and the
  // next call then returns the empty last item.
  result.more = true;
  return result;
}

bool ReadName(std::string_view& text, std::string& name) {
  text = TrimView(text);
  std::size_t n = 0;
  while (n < text.size() && IsNameChar(text[n])) ++n;
  // On failure text has still been trimmed, while name keeps its old content.
  if (n == 0) return false;
  name.assign(text.substr(0, n));
  text.remove_prefix(n);
  return true;
}

std::string BuildAddress(std::string_view name, std::string_view address) {
  std::string result;
  // A name that merely repeats the address is left out.
  if (!name.empty() && name != address) {
    // Outer quotes come off first and are put back only if needed, so a name already in quotes
    // does not get a second pair.
    const std::string_view bare = WithoutQuotes(name);
    std::string copied;
    bool needs_quotes = false;
    for (std::size_t i = 0; i < bare.size(); ++i) {
      const char c = bare[i];
      // A quote that already has a backslash before it gets no second one. A quote or a dot makes
      // the name need quotes: Dr. X becomes "Dr. X".
      if (c == '"' && (i == 0 || bare[i - 1] != '\\')) copied.push_back('\\');
      if (c == '"' || c == '.') needs_quotes = true;
      copied.push_back(c);
    }
    if (needs_quotes) copied = "\"" + copied + "\"";
    if (!copied.empty()) result += copied + " ";
  }
  if (!address.empty()) {
    // Each bracket is added only where it is lacking, so an address already in "<>" stays as it
    // is.
    if (address.front() != '<') result += "<";
    result += address;
    if (address.back() != '>') result += ">";
  }
  return result;
}

// The patterns are tried in order and settle which form the text has. Whatever part could not be
// found is filled at the end, so no field stays empty for a text that is not blank.
AddressParts SplitAddress(std::string_view text, TPerlre& re) {
  const std::string s = Trim(text);
  AddressParts parts;
  // The leftmost opening character decides.
  const auto split_at_leftmost = [&](char open, bool name_inside) {
    const std::size_t i = s.find(open);
    // Nothing is set when the character is absent or comes last; the whole text then becomes the
    // address further down.
    if (i == std::string::npos || i + 1 >= s.size()) return;
    // The last character is dropped as the closing bracket: in "x (Name)" i is 2 and the length 8,
    // so four characters from index 3 are taken.
    const std::string inside = Trim(std::string_view(s).substr(i + 1, s.size() - i - 2));
    const std::string before = Trim(std::string_view(s).substr(0, i));
    parts.name = name_inside ? inside : before;
    parts.address = name_inside ? before : inside;
  };
  if (re.Match("^.+@.+ (.+)$", s)) {
    split_at_leftmost('(', true);
  } else if (re.Match("^.+ <.+@.+>$", s)) {
    split_at_leftmost('<', false);
  } else if (re.Match("^<.+@.+>$", s)) {
    parts.address = s.substr(1, s.size() - 2);
  } else {
    parts.address = s;
  }
  if (!parts.name.empty()) {
    parts.name = Trim(WithoutQuotes(parts.name));
    // With a comma the first name is what follows it, as in "Last, First"; otherwise it is the
    // word before the first blank.
    if (const std::size_t comma = parts.name.find(','); comma != std::string::npos) {
      parts.first_name = Trim(std::string_view(parts.name).substr(comma + 1));
    } else if (const std::size_t space = parts.name.find(' '); space != std::string::npos) {
      parts.first_name = Trim(std::string_view(parts.name).substr(0, space));
    }
  }
  // The address has to be settled first, because both names fall back to it.
  if (parts.address.empty()) parts.address = s;
  if (parts.name.empty()) parts.name = parts.address;
  if (parts.first_name.empty()) parts.first_name = parts.address;
  return parts;
}

std::string To7Bit(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The case labels below are byte values above 127, which a signed char would not match.
    const auto b = static_cast<unsigned char>(text[i]);
    // Picks the spelling of a replaced capital: byte 220 becomes "UE" before "B", but "Ue" before
    // "b" or at the end of the text.
    const bool capital_follows = i + 1 < text.size() && text[i + 1] >= 'A' && text[i + 1] <= 'Z';
    if (b >= 32 && b <= 127) {
      out.push_back(text[i]);
      continue;
    }
    switch (b) {
      case 128: out += " Euro"; break;
      case 167: out += "Par."; break;
      case 171: case 187: out += "\""; break;
      case 178: out += "^2"; break;
      case 179: out += "^3"; break;
      case 180: out += "'"; break;
      case 196: out += capital_follows ? "AE" : "Ae"; break;
      case 214: out += capital_follows ? "OE" : "Oe"; break;
      case 220: out += capital_follows ? "UE" : "Ue"; break;
      case 223: out += capital_follows ? "SS" : "ss"; break;
      case 228: out += "ae"; break;
      case 246: out += "oe"; break;
      case 252: out += "ue"; break;
      // Also reached by bytes below 32, so tabs and line breaks turn into "?"; the text should
      // come in line by line.
      default: out += "?"; break;
    }
  }
  return out;
}

std::string SubstituteVars(std::string_view text, TextContext& ctx) {
  std::string result;
  std::string_view rest = text;
  for (;;) {
    const std::size_t p = rest.find('%');
    // A "%" at the very end or without a partner stops the scan, and the text from there on is
    // copied unchanged after the loop.
    if (p == std::string_view::npos || p + 1 == rest.size()) break;
    const std::size_t q = ClosingPercent(rest, p);
    if (q == std::string_view::npos) break;
    // Must wait until the closing "%" is known: on the break above the tail still contains this
    // part, and it would appear twice.
    result.append(rest.substr(0, p));
    if (q == p + 1) {
      result.push_back('%');
    } else {
      const std::string inner(rest.substr(p + 1, q - p - 1));
      std::string value;
      std::string_view expression = inner;
      // A variable goes before an expression. If neither fits, the error is reported and the
      // placeholder vanishes from the result.
      if (ctx.var_defined(inner)) {
        result += ctx.get_var(inner);
      } else if (ctx.strings.EvalStr(expression, value)) {
        result += value;
      } else {
        ctx.report("\"%" + inner + "%\" ist weder ein gültiger Stringbefehl noch eine existente Variable, " +
                       "sollte der entsprechende Header gemeint sein, dann bitte \"%Header(" + inner +
                       ")%\" verwenden.",
                   std::string(text));
      }
    }
    // Goes past the placeholder in the source only, so a "%" inside an inserted value is not
    // expanded again.
    rest.remove_prefix(q + 1);
  }
  result.append(rest);
  return result;
}

std::string ConvertLine(const std::string& line, bool body_text, bool substitute, TextContext& ctx) {
  if (line.empty()) return line;
  std::string result = substitute ? SubstituteVars(line, ctx) : line;
  // Comes after the substitution so that inserted values are encoded along with the line.
  if (body_text) result = EncodeBodyIfQP(result, ctx.article);
  return result;
}

ReplaceResult RegexReplaceText(std::string_view text, std::string_view pattern, std::string_view replacement,
                               ReplaceMode mode, RegexCache* cache) {
  TPerlre re(true, 0, cache);
  std::vector<std::string> pieces, kinds;
  int count = 0;
  re.SplitMarked(pattern, text, &pieces, &kinds, mode == ReplaceMode::kFirst ? 1 : 0, "J", "", count);
  ReplaceResult r;
  // Without a match result stays empty and does not hold the text, so callers have to look at
  // changed first.
  if (count == 0) return r;
  r.changed = true;
  if (mode == ReplaceMode::kLast) {
    bool replaced = false;
    // Walks from the end and builds the text by inserting at the front, so the first match met is
    // the last one in the text. The test i-- > 0 stops the unsigned index before it wraps.
    for (std::size_t i = pieces.size(); i-- > 0;) {
      const bool take = !replaced && kinds[i] == "J";
      r.result.insert(0, take ? std::string(replacement) : pieces[i]);
      replaced = replaced || take;
    }
    return r;
  }
  bool replaced = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool take = kinds[i] == "J" && (mode == ReplaceMode::kAll || !replaced);
    // The replacement goes in literally; group references in it are not expanded.
    r.result += take ? std::string(replacement) : pieces[i];
    replaced = replaced || take;
  }
  return r;
}

void ReplaceInList(std::string_view pattern, std::string_view replacement, ReplaceMode mode, int area,
                   const std::string& variable, int from, int to, TextContext& ctx) {
  // A variable is treated as one text: from and to do not apply, and ArticleChanged is not
  // touched.
  if (area == 6) {
    const ReplaceResult r = RegexReplaceText(ctx.get_var(variable), pattern, replacement, mode, ctx.regex_cache);
    if (r.changed) ctx.set_var(variable, r.result);
    return;
  }
  LineList header_entries;
  LineList* lines = nullptr;
  THeader* header = nullptr;
  switch (area) {
    case 0: lines = &ctx.article.Body; break;
    case 1: lines = &ctx.article.Sig; break;
    case 3: header = &ctx.article.Header; break;
    case 4: header = &ctx.article.Header2; break;
    default:
      ctx.report("Interner Fehler: Replace-Befehl für Suchort #" + std::to_string(area) + " noch nicht definiert!", "");
      return;
  }
  if (header != nullptr) {
    // Headers are edited in this local list, and the entries that differ are written back at the
    // end.
    header_entries = header->Entries();
    lines = &header_entries;
  }
  int remembered = -1;
  std::string remembered_text;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    const std::string_view entry = (*lines)[i];
    const int number = static_cast<int>(i) + 1;
    // Numbers count from 1 and include empty entries, though these are skipped; -1 leaves that
    // side open.
    if (entry.empty() || (from != -1 && number < from) || (to != -1 && number > to)) continue;
    ReplaceResult r = RegexReplaceText(entry, pattern, replacement, mode, ctx.regex_cache);
    if (!r.changed) continue;
    ctx.article.ArticleChanged = true;
    if (mode == ReplaceMode::kLast) {
      // Only noted for now, and overwritten by each later line that matches, so that a single
      // line, the last one, is changed after the loop.
      remembered = static_cast<int>(i);
      remembered_text = std::move(r.result);
      continue;
    }
    lines->Set(i, r.result);
    // RegexReplaceText limits itself to one match per line; this break limits the command to one
    // line.
    if (mode == ReplaceMode::kFirst) break;
  }
  if (remembered >= 0) lines->Set(static_cast<std::size_t>(remembered), remembered_text);
  if (header != nullptr) {
    for (std::size_t i = 0; i < header_entries.size(); ++i) {
      if (header->Get(static_cast<int>(i)) != header_entries[i]) header->Put(static_cast<int>(i), header_entries[i]);
    }
  }
}

bool DeleteBetween(bool first, std::string_view start_pattern, std::string_view end_pattern, bool delete_delimiters,
                   bool with_replacement, const std::string& replacement, TextContext& ctx) {
  // The signature is tried first, and the body only if no pair was found there. Both delimiters
  // have to lie in the same list, so a range from the body into the signature does not match.
  if (DeleteBetweenIn(ctx.article.Sig, first, start_pattern, end_pattern, delete_delimiters, with_replacement,
                      replacement, ctx)) {
    return true;
  }
  return DeleteBetweenIn(ctx.article.Body, first, start_pattern, end_pattern, delete_delimiters, with_replacement,
                         replacement, ctx);
}

}  // namespace tavrin
