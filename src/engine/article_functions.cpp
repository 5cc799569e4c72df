/*
 * Gives scripts their read access to the posting. RegisterArticleFunctions hands Engine.Str and
 * Engine.Num a callable for each function, with a parameter pattern ("$" a text, "#" a number, "*"
 * unread text) and an index. The callables hold references to the interpreter or its article_, so
 * they read whatever posting is there when they are called. Header, body and signature stay
 * encoded in the article and are decoded on the way out. The line searches and the address
 * functions share one regex object. The index given to Bodyline is also tested in
 * compiled_expr.cpp, so the two must stay equal.
 */
#include "engine/article_functions.h"

#include <cmath>

#include "article/artikel.h"
#include "article/mime_codec.h"
#include "engine/interpreter.h"
#include "expr/string_utils.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "regex/perlre.h"

namespace tavrin {
namespace {


// Entry n (1-based) of a list, or empty.
template <typename Lines>
std::string_view Nth(const Lines& lines, double n) {
  // Fractions are cut off, so 2.9 picks entry 2. The range is tested while the number is still a
  // double, because converting a negative or too large double to an index is undefined.
  const double t = std::trunc(n);
  if (t < 1 || t > static_cast<double>(lines.size())) return {};
  return lines[static_cast<std::size_t>(t) - 1];
}

// The matching body lines from index `from` on: their count, or (first_only)
// the 1-based number of the first; 0 when none. Patterns are compiled once
// per line through the shared regex's cache.
int SearchBody(const TArtikel& article, TPerlre& regex, const std::string& pattern, std::size_t from, bool first_only) {
  int count = 0;
  bool compiled = false;  // a bad pattern is reported at the first line it is tried on
  std::string decoded;
  for (std::size_t i = from; i < article.Body.size(); ++i) {
    std::string_view line = article.Body[i];
    if (article.QuotedPrintable) {
      // line now points into decoded, which the next round overwrites; it must not be kept beyond
      // this round.
      article.BodyTextInto(line, decoded);
      line = decoded;
    }
    // Tested after decoding. Blank lines never count, even for a pattern that matches the empty
    // text, and a body of blank lines alone never gets its pattern compiled.
    if (line.empty()) continue;
    if (!compiled) {
      regex.Compile(pattern);
      compiled = true;
    }
    if (!regex.Matches(line)) continue;
    // The number counts from the start of the body, not from `from`: a match at index 6 gives 7
    // wherever the search began.
    if (first_only) return static_cast<int>(i) + 1;
    ++count;
  }
  return first_only ? 0 : count;
}

}  // namespace

bool ParseHeaderAssignment(std::string_view line, std::string& name, std::string& value) {
  if (line.empty() || line.front() == ' ') return false;
  std::size_t sep = line.find(':');
  // A colon anywhere wins over an earlier "=": "X=a:b" gives the name "X=a" and the value "b".
  if (sep == std::string_view::npos) sep = line.find('=');
  if (sep == std::string_view::npos) return false;
  std::string text(line);
  // Drops blanks and tabs between name and separator. In "Subject  : Hi" the colon moves from
  // index 9 to 7, leaving "Subject" as the name.
  while (sep > 1 && (text[sep - 1] == ' ' || text[sep - 1] == '\t')) {
    text.erase(sep - 1, 1);
    --sep;
  }
  // Nothing has been written to name or value up to here, which keeps them untouched on every
  // false return.
  if (sep == 0) return false;
  name = text.substr(0, sep);
  value = text.substr(sep + 1);
  // One blank belongs to the separator; further ones are part of the value, so "X:  a" gives " a".
  if (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return true;
}

void CheckHeaderName(const std::string& name, const ErrorHook& report) {
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 33 && code <= 128) continue;
    report("Unzulässiges Zeichen \"" + std::string(1, c) +
               "\" in Headerbezeichnung! (Falls für lokale Zwecke (Newsserver) nötig, muß der Header \"" + name +
               "\" in 'lheader.txt' aufgeführt werden.)",
           name);
  }
}

// Message-ids are cut at the first ">", which is then put back: "<a@x> <b@y>" gives "<a@x>".
// Otherwise the cut is at the first comma, and a text without one comes back whole, as does an
// empty one.
std::string FirstOfList(const std::string& s) {
  const bool ids = !s.empty() && s.front() == '<' && s.back() == '>';
  const char sep = ids ? '>' : ',';
  const std::size_t at = s.find(sep);
  std::string result = at == std::string::npos ? s : s.substr(0, at);
  if (ids) result += '>';
  return result;
}

// The mirror of FirstOfList, searching from the end: "<a@x> <b@y>" is cut after the last "<",
// which is put back to give "<b@y>". In a comma list the blank after the comma stays, so "a, b"
// gives " b".
std::string LastOfList(const std::string& s) {
  const bool ids = !s.empty() && s.front() == '<' && s.back() == '>';
  const char sep = ids ? '<' : ',';
  const std::size_t at = s.rfind(sep);
  std::string result = at == std::string::npos ? s : s.substr(at + 1);
  if (ids) result.insert(0, 1, '<');
  return result;
}

std::string FullText(std::string_view& rest, const TArtikel& article, const ErrorHook& report) {
  const bool raw = TakeKeyword("raw", rest);
  if (TakeKeyword("Header", rest)) {
    std::string result = article.Header.Text();
    if (TakeKeyword("without", rest)) {
      std::string name;
      do {
        if (!ReadName(rest, name)) break;
        // Name and value are searched as one text in the still undecoded header, so this has to
        // come before the decoding below. A field not found this way removes nothing. The erase
        // takes two characters beyond the value and stops by itself at the end of the text.
        const std::string t = THeader::NormalizeName(name) + article.Header.GetValue(name);
        if (const std::size_t at = result.find(t); at != std::string::npos) result.erase(at, t.size() + 2);
      } while (TakeKeyword(",", rest));
      // The last name leaves its blanks, and a comparison after it would
      // not find its operator ("Full Header without X contains ...").
      rest = TrimView(rest);
    }
    if (!raw) return DecodeHeaderText(result);
    // Raw: the bytes the posting holds.
    return CharsetText(result, article.HeaderCharset);
  }
  const auto lines_of = [&](const LineList& lines, bool decode) {
    return decode ? article.BodyText(JoinLines(lines)) : article.RawLines(lines);
  };
  if (TakeKeyword("Body", rest)) return lines_of(article.Body, !raw);
  if (TakeKeyword("Sig", rest) || TakeKeyword("Signature", rest)) return lines_of(article.Sig, !raw);
  // "raw" has no effect on the introduction, nor on the whole article below.
  if (TakeKeyword("Intro", rest) || TakeKeyword("Introduction", rest)) return lines_of(article.Intro, true);
  if (TakeKeyword("Article", rest) || TakeKeyword("Posting", rest) || TakeKeyword("Mail", rest)) {
    return article.GetText();
  }
  // "raw" has already been taken off rest here, so the message shows only the words after it. When
  // report returns, the result is the empty text.
  report("Ein Stringbefehl \"Full " + std::string(rest) +
             "\" ist nicht zulässig, nur \"Full [raw] Body\", \"Full [raw] Header\", \"Full [raw] Sig[nature]\" und "
             "\"Full Posting/Article/Mail\" sind erlaubt",
         std::string(rest));
  return {};
}

// Kept by hand next to the keyword tests in FullText; a new form has to go into both.
std::vector<std::string_view> FullForms() {
  return {"raw Header without", "Header without", "raw Header", "Header", "raw Body", "Body", "raw Sig", "Sig",
          "raw Signature", "Signature", "Intro", "Introduction", "Article", "Posting", "Mail"};
}

void Interpreter::RegisterArticleFunctions() {
  TArtikel& a = article_;
  StrEvaluator& str = Engine.Str;
  str.RegisterStrFunction("Header", "$", true, 0,
                          [&a](TStrParameter& p) { return a.Header.GetValue(TrimView(p.StrParam[0])); });
  str.RegisterStrFunction("Full", "", false, 1,
                          [this](TStrParameter& p) { return FullText(p.Rest, article_, Engine.Report); });
  // FullText takes its words from p.Rest itself. The mark also makes the expression compiler
  // refuse the call, since its arguments cannot be split beforehand.
  str.MarkReadsRest("Full");
  str.RegisterStrFunction("First", "$", false, 2, [](TStrParameter& p) { return FirstOfList(p.StrParam[0]); });
  str.RegisterStrFunction("Last", "$", false, 3, [](TStrParameter& p) { return LastOfList(p.StrParam[0]); });
  str.RegisterStrFunction("DecodeISO", "$", false, 4,
                          [](TStrParameter& p) { return Unfold(DecodeHeaderText(p.StrParam[0])); });
  str.RegisterStrFunction("8BitTo7Bit", "$", false, 5, [](TStrParameter& p) { return To7Bit(p.StrParam[0]); });
  str.RegisterStrFunction("MakeAdress", "$$", false, 6,
                          [](TStrParameter& p) { return BuildAddress(p.StrParam[0], p.StrParam[1]); });
  // Adress, FirstName and Name each split the whole text again and return one part of the result.
  str.RegisterStrFunction("Adress", "$", false, 7, [this](TStrParameter& p) {
    return SplitAddress(p.StrParam[0], regex_.SharedRegex).address;
  });
  str.RegisterStrFunction("FirstName", "$", false, 8, [this](TStrParameter& p) {
    return SplitAddress(p.StrParam[0], regex_.SharedRegex).first_name;
  });
  str.RegisterStrFunction("Name", "$", false, 9, [this](TStrParameter& p) {
    return SplitAddress(p.StrParam[0], regex_.SharedRegex).name;
  });
  // "*" leaves the argument unread in p.Rest, where the condition evaluator reads it.
  str.RegisterStrFunction("BoolToStr", "*", false, 10, [this](TStrParameter& p) {
    return std::string(Engine.Cond.EvalCondition(p.Rest) ? "1" : "0");
  });
  // CompiledEvaluator::Bodyline answers the same call without coming here; a change to the range
  // or the decoding has to be made in both.
  str.RegisterStrFunction("Bodyline", "#", false, 11, [&a](TStrParameter& p) {
    return DecodeBodyIfQP(Nth(a.Body, p.NumParam[0]), a);
  });
  str.RegisterStrFunction("Input", "$$$", false, 12, [this](TStrParameter& p) {
    return ui_.Input(p.StrParam[0].empty() ? kDefaultCaption : p.StrParam[0],
                     p.StrParam[1].empty() ? "Bitte eingeben:" : p.StrParam[1], p.StrParam[2]);
  });
  str.RegisterStrFunction("ReadIniStr", "$$$$", false, 13, [this](TStrParameter& p) {
    IniFile ini(paths_.IniPath(p.StrParam[0]));
    return ini.ReadString(p.StrParam[1], p.StrParam[2], p.StrParam[3]);
  });
  str.RegisterStrFunction("Version", "", false, 14, [](TStrParameter&) { return std::string("3.2"); });
  // Nth returns a view into the temporary list, so the copy must be made within the same
  // expression.
  str.RegisterStrFunction("Line", "#$", false, 15, [](TStrParameter& p) {
    return std::string(Nth(SplitLines(p.StrParam[0]), p.NumParam[0]));
  });
  // Our own addition: the group being walked.
  str.RegisterStrFunction("Group", "", false, 16, [this](TStrParameter&) { return host_.GroupName(); });

  NumEvaluator& num = Engine.Num;
  num.RegisterNumFunction("MatchedLines", "$", [this](TNumParameter& p) {
    return static_cast<double>(SearchBody(article_, regex_.SharedRegex, p.StrParam[0], 0, false));
  }, 0);
  num.RegisterNumFunction("Bodylines", "", [&a](TNumParameter&) { return static_cast<double>(a.Body.size()); }, 1);
  num.RegisterNumFunction("CountLines", "$", [](TNumParameter& p) {
    return static_cast<double>(SplitLines(p.StrParam[0]).size());
  }, 5);
  num.RegisterNumFunction("IntroLines", "", [&a](TNumParameter&) { return static_cast<double>(a.Intro.size()); }, 2);
  num.RegisterNumFunction("SigLines", "", [&a](TNumParameter&) { return static_cast<double>(a.Sig.size()); }, 3);
  num.RegisterNumFunction("Headerlines", "", [&a](TNumParameter&) { return static_cast<double>(a.Header.Count()); },
                          4);
  num.RegisterNumFunction("NextMatchedLine", "#$", [this](TNumParameter& p) {
    const double n = std::trunc(p.NumParam[0]);
    if (n > static_cast<double>(article_.Body.size())) return 0.0;
    const std::size_t from = n < 1 ? 0 : static_cast<std::size_t>(n) - 1;
    return static_cast<double>(SearchBody(article_, regex_.SharedRegex, p.StrParam[0], from, true));
  }, 6);
}

}  // namespace tavrin
