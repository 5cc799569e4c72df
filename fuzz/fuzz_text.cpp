// Fuzz bodies for the article model and its encodings.
#include <algorithm>

#include "article/artikel.h"
#include "article/mime_codec.h"
#include "article/transformations.h"
#include "platform/charsets.h"
#include "platform/cp1252.h"
#include "fuzz_bodies.h"
#include "server/posting_text.h"

namespace tavrin::fuzz {

namespace {

// Text as the run hands it over: every line ended by CR LF.
std::string WithCrLf(std::string_view input) {
  std::string text;
  for (const auto& line : SplitLines(input)) text.append(line).append("\r\n");
  return text;
}

}  // namespace

namespace {

// Every lead byte in engine text starts a whole foreign character that the
// converter wrote: U+0081 for a byte the posting held as it is, or (where
// the text is the posting's own, not decoded from quoted-printable or
// base64) a character the posting has in its charset: UTF-8, ISO-8859-15,
// or the body's own (body given).
void CheckOnlyConverterLeads(std::string_view text, std::string_view posting, bool decoded,
                             const TArtikel* body = nullptr) {
  for (std::size_t pos = text.find(kForeignLead); pos != std::string_view::npos; pos = text.find(kForeignLead, pos + 1)) {
    const char32_t cp = ForeignAt(text, pos);
    Require(cp != 0, "a lead byte that starts no foreign character");
    if (cp == 0x81 || decoded) continue;
    std::string utf8;
    AppendUtf8(utf8, cp);
    std::string latin9;
    AppendCharsetText(text.substr(pos, kForeignSize), TextCharset::kIso885915, latin9);
    std::string own;
    if (body != nullptr) body->AppendBodyCharsetText(text.substr(pos, kForeignSize), own);
    // In a charset of shifts (ISO-2022) a character alone is written with
    // shifts around it that its run in the posting shares with others; the
    // converter took the line only because it comes back as its bytes.
    const bool shifted = own.find('\x1B') != std::string::npos;
    Require(posting.find(utf8) != std::string_view::npos || (latin9 != "?" && posting.find(latin9) != std::string_view::npos) ||
                (!own.empty() && own != "?" && (shifted || posting.find(own) != std::string_view::npos)),
            "a foreign character the posting does not hold");
  }
}

// decoded_header: its words are decoded, so its foreign characters may be
// the posting's in another form.
void CheckArticleText(const TArtikel& article, std::string_view posting, bool decoded_header) {
  for (const THeader* header : {&article.Header, &article.Header2}) {
    for (const std::string_view entry : header->Entries()) {
      Require(IsFieldText(entry), "a header entry holds a line break that is no fold");
      CheckOnlyConverterLeads(entry, posting, decoded_header);
    }
  }
  const bool decoded = article.QuotedPrintable || article.Base64Body;
  for (const LineList* part : {&article.Body, &article.Sig}) {
    for (const std::string_view line : *part) CheckOnlyConverterLeads(article.BodyText(line), posting, decoded, &article);
  }
}

// Decoding the header's words adds no field and no lead byte of its own.
void CheckConvertedHeader(TArtikel& article, std::string_view posting) {
  const int fields = article.Header.Count();
  const bool marked = article.Header.IndexOf("X-Tavrin-Converted-Headers") >= 0;
  ConvertQPHeader(article);
  const bool converted = !marked && article.Header.IndexOf("X-Tavrin-Converted-Headers") >= 0;
  Require(article.Header.Count() == fields + (converted ? 1 : 0), "decoding the header changed its number of fields");
  CheckArticleText(article, posting, /*decoded=*/true);
  TArtikel again;
  again.SetText(article.GetText());
  Require(again.Header.Count() == article.Header.Count(), "a decoded header reads back as other fields");
}

}  // namespace

void FuzzArticle(std::string_view input) {
  TArtikel article;
  const std::string posting = WithCrLf(input);
  article.SetText(posting);
  CheckArticleText(article, posting, false);
  const std::string once = article.GetText();
  article.SetText(once);
  const std::string twice = article.GetText();
  Require(twice == once, "a written-back posting changed when written back again");
  // The store reads a posting's Message-ID from its text as it came, the run
  // from the text made CR LF: both must name the same posting.
  std::string crlf(input);
  MakeCrLf(crlf);
  Require(MessageIdOf(input) == MessageIdOf(crlf), "the text and its CR LF form give different Message-IDs");
  article.SetText(posting);
  CheckConvertedHeader(article, posting);
}

namespace {

void CheckQuotedPrintable(std::string_view input) {
  // Bodies are CR LF text; a lone CR or LF is a line break there too. The
  // round trip holds for texts without NUL ("=00" is not decoded).
  std::string text = WithCrLf(input);
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  const std::string encoded = EncodeQP(text);
  Require(DecodeQP(encoded, false) == text, "DecodeQP(EncodeQP(text)) is not the text");
  std::size_t start = 0;
  while (start < encoded.size()) {
    std::size_t end = encoded.find("\r\n", start);
    if (end == std::string::npos) end = encoded.size();
    // 76 encoded characters, then the "=" of a soft break.
    Require(end - start <= 77, "a quoted-printable line is longer than 77 characters");
    start = end + 2;
  }
}

void CheckEncodedWords(std::string_view input) {
  // Text that holds no "?" cannot contain an encoded word of its own, and a
  // control character (a line break, "=00", the five bytes Windows-1252
  // leaves undefined) is decoded as a stand-in.
  std::string value;
  for (char c : input) {
    const auto u = static_cast<unsigned char>(c);
    const bool control = (u < 0x20 && c != '\t') || u == 0x7F || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D;
    if (c != '?' && !control) value.push_back(c);
  }
  const std::string line = "Subject: " + value;
  const std::string encoded = EncodeHeaderLine(line);
  std::size_t start = 0;
  bool first = true;
  while (start <= encoded.size()) {
    std::size_t end = encoded.find("\r\n", start);
    if (end == std::string::npos) end = encoded.size();
    if (!first) Require(end - start <= 76, "a folded header line is longer than 76 characters");
    first = false;
    start = end + 2;
  }
  if (encoded == line) return;
  std::string decoded = DecodeHeaderText(encoded);
  for (std::size_t at = decoded.find("\r\n "); at != std::string::npos; at = decoded.find("\r\n ", at)) {
    decoded.erase(at, 3);
  }
  Require(decoded == line, "DecodeHeaderText(EncodeHeaderLine(line)) is not the line");
}

}  // namespace

void CheckCharsets(std::string_view input) {
  // A body read in its charset is written back byte for byte.
  for (const TextCharset charset : {TextCharset::kUtf8, TextCharset::kIso885915}) {
    std::string engine;
    if (!AppendEngineText(input, charset, engine)) {
      Require(charset == TextCharset::kUtf8 && !IsValidUtf8(input), "valid text was refused");
      continue;
    }
    Require(CharsetText(engine, charset) == input, "a body read in its charset is not written back as it was");
  }
}

namespace {

// What decoding a text's words gives holds no control character that the
// text did not have itself; the foreign characters it gives (DecodeISO's,
// and the conversion's for a header held in UTF-8) are whole ones, and the
// conversion for a single-byte header gives none.
void CheckDecodedWordsAreText(std::string_view input) {
  const auto count = [](std::string_view text, char c) { return std::count(text.begin(), text.end(), c); };
  const auto only_whole_foreign = [&](const std::string& decoded) {
    for (std::size_t pos = decoded.find(kForeignLead); pos != std::string::npos;
         pos = decoded.find(kForeignLead, pos + 1)) {
      Require(ForeignAt(decoded, pos) != 0 || count(input, kForeignLead) > 0,
              "a decoded word gave a cut foreign character");
    }
  };
  const std::string fitting = DecodeFittingWords(input);
  for (const std::string& decoded : {DecodeHeaderText(input), fitting}) {
    for (int c = 0; c < 0x20; ++c) {
      if (c == '\t') continue;
      Require(count(decoded, static_cast<char>(c)) <= count(input, static_cast<char>(c)),
              "a decoded word gave a control character");
    }
    only_whole_foreign(decoded);
  }
  Require(count(fitting, kForeignLead) <= count(input, kForeignLead), "a decoded word gave a lead byte");
  only_whole_foreign(DecodeFittingWords(input, TextCharset::kUtf8));
}

}  // namespace

void FuzzCodecs(std::string_view input) {
  CheckQuotedPrintable(input);
  CheckEncodedWords(input);
  CheckCharsets(input);
  CheckDecodedWordsAreText(input);
  (void)DecodeBase64(input);
}

}  // namespace tavrin::fuzz
