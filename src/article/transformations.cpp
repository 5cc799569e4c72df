#include "article/transformations.h"

#include "article/mime_codec.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {
namespace {

bool HasEightBit(const LineList& lines) {
  for (const std::string_view line : lines) {
    for (const char c : line) {
      if (static_cast<unsigned char>(c) >= 128) return true;
    }
  }
  return false;
}

// Joins soft-broken lines and decodes them. Each decoded line is written
// over the lines it came from (it is never further on than the first of
// them), so the work grows with the text however many breaks it has, and
// the body is not held twice.
void DecodeList(LineList& lines) {
  std::size_t written = 0;
  std::string entry, decoded;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view first = lines[i++];
    entry.clear();
    for (std::size_t from = 0;;) {
      const std::size_t at = first.find("=\r\n", from);
      entry.append(first.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
      if (at == std::string_view::npos) break;
      from = at + 3;
    }
    while (!entry.empty() && entry.back() == '=' && i < lines.size()) {
      entry.pop_back();
      entry += lines[i++];
    }
    // A soft line break on the last line joins it with nothing.
    if (i == lines.size() && !entry.empty() && entry.back() == '=') entry.pop_back();
    DecodeQPInto(entry, false, decoded);
    lines.Set(written++, decoded);
  }
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(written), lines.end());
}

bool FixBeginLines(LineList& lines) {
  bool changed = false;
  std::string fixed;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.size() > 7 && line.starts_with("begin  ") && (IsAsciiLetter(line[7]) || IsAsciiDigit(line[7]))) {
      fixed.assign(line).erase(5, 1);
      lines.Set(i, fixed);
      changed = true;
    }
  }
  return changed;
}

}  // namespace

void AddMarkerHeader(TArtikel& article, std::string_view line) {
  article.Header.Add(EncodeHeaderLine(line));
  article.ArticleChanged = true;
}

bool BodyIs7Bit(const TArtikel& article) { return !HasEightBit(article.Body) && !HasEightBit(article.Intro); }

int QuoteDepth(std::string_view line) {
  if (line.empty()) return -1;
  if (line.front() != '>') return 0;
  int depth = 0;
  std::size_t i = 0;
  for (; i < line.size() && (line[i] == '>' || line[i] == ' ' || line[i] == '\t'); ++i) depth += line[i] == '>';
  return i < line.size() ? depth : -1;
}

void ConvertQPHeader(TArtikel& article) {
  THeader& h = article.Header;
  if (h.IndexOf("X-Tavrin-Converted-Headers: ") >= 0) return;
  std::string names;
  for (int i = h.Count(); i-- > 0;) {
    // Only a value is decoded: a word in a field's name ("=?UTF-8?Q?Message-ID?=:")
    // would make it a field the posting never had. A line without a name is
    // left as it is.
    if (h.Get(i).find("=?") == std::string_view::npos) continue;  // most fields: no word at all
    const std::string name = h.NameOf(i);
    if (name.empty()) continue;
    const std::string_view value = h.Get(i).substr(name.size() + 2);
    // Only what the header's charset holds is written in: a posting never
    // gets a "?" for a character it had.
    const std::string decoded = DecodeFittingWords(value, article.HeaderCharset);
    if (decoded == value) continue;
    h.Put(i, name + ": " + Unfold(decoded));
    names += (names.empty() ? "" : ", ") + name;
  }
  if (!names.empty()) AddMarkerHeader(article, "X-Tavrin-Converted-Headers: " + names);
}

void ConvertQPBody(TArtikel& article) {
  if (article.Header.IndexOf("X-Tavrin-Converted-Body: ") >= 0 || !article.QuotedPrintable) return;
  DecodeList(article.Body);
  DecodeList(article.Sig);
  DecodeList(article.Intro);
  article.ConvertDecodedBody(true);
  const bool seven_bit = BodyIs7Bit(article);
  if (article.Mime == MimeState::Multipart) {
    if (article.Header2.Count() > 0) article.Header2.SetValue("Content-Transfer-Encoding: ", seven_bit ? "7bit" : "8bit");
  } else if (seven_bit) {
    for (const char* name : {"Mime-Version", "Content-Type", "Content-Transfer-Encoding"}) {
      article.Header.SetValue(name, "");
    }
  } else {
    article.Header.SetValue("Content-Transfer-Encoding: ", "8bit");
    article.Header.SetValue("X-Tavrin-Converted-Body: ", "Quoted Printable => 8 Bit");
  }
  article.QuotedPrintable = false;
  article.ArticleChanged = true;
}

void FixOEBeginBug(TArtikel& article) {
  const bool body = FixBeginLines(article.Body);
  const bool sig = FixBeginLines(article.Sig);
  if (body || sig) AddMarkerHeader(article, "X-Tavrin-OE-Begin-Bug: Fixed!");
}

void FixOEKillFalseReBug(TArtikel& article) {
  const std::string s = article.Header.GetValue("subject: ");
  if (s.empty() || article.Header.IndexOf("references: ") >= 0) return;
  const std::string d = DecodeHeaderText(s);
  const std::size_t colon = d.find(':');
  if (colon == std::string::npos || colon + 1 > 3) return;
  if (ToLowerAscii(std::string_view(d).substr(0, 3)) == "re:") return;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!IsAsciiLetter(d[i])) return;
  }
  article.Header.SetValue("subject: ", "XX: " + s);
  AddMarkerHeader(article, "X-Tavrin-OE-KillFalseRe-Bug: Fixed!");
}

void RepairOEQuotings(TArtikel& article) {
  if (article.Header.IndexOf("X-Tavrin-Repaired-OE-Quoting: ") >= 0) return;
  const LineList& body = article.Body;
  const bool qp = article.QuotedPrintable;
  // A line as the tests read it: decoded when the body is quoted-printable
  // (into the buffer), else the line itself.
  const auto read = [&](std::size_t k, std::string& buffer) -> std::string_view {
    if (!qp) return body[k];
    article.BodyTextInto(body[k], buffer);
    return buffer;
  };
  // A quoted line and the broken-off rest after it become one line; the
  // merged line is not looked at again, and the last two lines never merge.
  // The result is built as a new list from the first repair on, as a
  // removal per repair in the middle of a long body would make the work
  // grow with its square; most bodies need none and are not copied.
  LineList repaired;
  int count = 0;
  std::size_t i = 0;
  std::string a_buffer, b_buffer;
  std::string_view a = body.size() > 2 ? read(0, a_buffer) : std::string_view();
  for (; i + 2 < body.size(); ++i) {
    const std::string_view b = read(i + 1, b_buffer);
    const int da = QuoteDepth(a), db = QuoteDepth(b);
    const long total = static_cast<long>(a.size() + b.size());
    const std::size_t blank = b.find(' ');
    if (da > 0 && db == 0 && total < 2L * da + 90 && total + da > 60 &&
        (b.size() < 15 || blank == std::string_view::npos || blank + 1 < 15)) {
      if (count == 0) {
        repaired.reserve(body.size());
        for (std::size_t k = 0; k < i; ++k) repaired.push_back(body[k]);
      }
      repaired.push_back(EncodeBodyIfQP(std::string(a) + " " + std::string(b), article));
      ++i;
      ++count;
      if (i + 2 < body.size()) a = read(i + 1, a_buffer);
    } else {
      if (count > 0) repaired.push_back(body[i]);
      // The next pair begins with this one's second line.
      if (qp) {
        a_buffer.swap(b_buffer);
        a = a_buffer;
      } else {
        a = b;
      }
    }
  }
  if (count == 0) return;
  for (; i < body.size(); ++i) repaired.push_back(body[i]);
  article.Body = std::move(repaired);
  article.ArticleChanged = true;
  AddMarkerHeader(article, "X-Tavrin-Repaired-OE-Quoting: " + std::to_string(count) + "x");
}

void SortHeader(TArtikel& article, std::string_view names) {
  THeader& h = article.Header;
  std::vector<std::string> collected;
  std::string_view rest = names;
  while (!TrimView(rest).empty()) {
    const std::size_t comma = rest.find(',');
    const std::string name = Trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (name.empty()) continue;
    for (int i = h.IndexOf(name); i >= 0; i = h.IndexOf(name)) {
      collected.emplace_back(h.Get(i));
      h.Delete(i);
    }
  }
  for (std::size_t k = collected.size(); k-- > 0;) h.Insert(0, collected[k]);
}

}  // namespace tavrin
