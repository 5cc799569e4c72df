// Fuzz bodies for the article model and its encodings.
#include <algorithm>

#include "article/artikel.h"
#include "article/mime_codec.h"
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

bool EndsWithEmptyLine(const std::string& text) {
  return text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0;
}

}  // namespace

void FuzzArticle(std::string_view input) {
  TArtikel article;
  article.SetText(WithCrLf(input));
  const std::string once = article.GetText();
  article.SetText(once);
  const std::string twice = article.GetText();
  // What a write-back may still change: a remainder gains one CR LF, and a
  // final empty line of the body or signature is not kept.
  const bool same = article.Remainder.empty()
                        ? twice == once || (EndsWithEmptyLine(once) && twice + "\r\n" == once)
                        : twice == once + "\r\n";
  Require(same, "a written-back posting changed when written back again");
  // The store reads a posting's Message-ID from its text as it came, the run
  // from the text made CR LF: both must name the same posting.
  std::string crlf(input);
  MakeCrLf(crlf);
  Require(MessageIdOf(input) == MessageIdOf(crlf), "the text and its CR LF form give different Message-IDs");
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
  // Text that holds no "?" cannot contain an encoded word of its own, a
  // header line has no line breaks, and "=00" is not decoded.
  std::string value;
  for (char c : input) {
    if (c != '?' && c != '\r' && c != '\n' && c != '\0') value.push_back(c);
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

void FuzzCodecs(std::string_view input) {
  CheckQuotedPrintable(input);
  CheckEncodedWords(input);
  CheckCharsets(input);
  (void)DecodeBase64(input);
  (void)DecodeHeaderText(input);
  (void)DecodeFittingWords(input);
}

}  // namespace tavrin::fuzz
