// The two MIME encodings of postings: quoted-printable bodies and RFC 2047
// encoded words in header fields, with the base64 decoding that encoded
// words need. Encoded words are decoded from any charset (charsets.h) and
// written as ISO-8859-1.
// Positions are counted from 1, as in the script language.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/charsets.h"

namespace tavrin {

// The byte of two hexadecimal digits (either case); 0 when either is none.
unsigned char HexValue(char high, char low);
std::string ByteToHex(unsigned char b);

// Quoted-printable decoding; underscore_as_blank for encoded words.
// An "=" that starts no valid code stays in the text.
std::string DecodeQP(std::string_view text, bool underscore_as_blank);
// DecodeQP into out (cleared first), which keeps its room for the next.
void DecodeQPInto(std::string_view text, bool underscore_as_blank, std::string& out);
// Quoted-printable encoding with soft breaks after at most 76 encoded
// characters per physical line; a triplet is never split. Blanks are never
// encoded, tabs always, and an "F" starting a line is (no "From " lines).
std::string EncodeQP(std::string_view text);

class TArtikel;
// Body text as the script reads it and as the posting holds it: decoded from
// and encoded to quoted-printable and the body's charset (TArtikel::BodyText).
std::string DecodeBodyIfQP(std::string_view text, const TArtikel& article);
std::string EncodeBodyIfQP(std::string_view text, const TArtikel& article);

// Base64 decoding; characters outside the alphabet (fill, breaks) are skipped.
std::string DecodeBase64(std::string_view text);
// Base64 in lines of 76 characters, each followed by CR LF.
std::string EncodeBase64Lines(std::string_view bytes);

// Decodes encoded words (RFC 2047) in any charset iconv knows into the
// engine's text: Windows-1252, a character it lacks held as a foreign
// character (platform/charsets.h). A word in an unknown charset,
// or with bytes not valid in it, stays as it is. White space between two
// decoded words is dropped, also across a fold.
std::string DecodeHeaderText(std::string_view text);
// The same for a header held in target (TArtikel::HeaderCharset): a word
// holding a character the header cannot hold stays encoded (with the white
// space around it), so a posting never gets a "?" for a character it had.
std::string DecodeFittingWords(std::string_view text, TextCharset target = TextCharset::kAsIs);
// A header value unfolded: each line break with the blanks and tabs after
// it becomes one blank.
std::string Unfold(std::string_view text);

std::string EncodeQChar(char c);

enum class WordCharset { kLatin1, kWindows1252, kUtf8 };
struct EncodedWord {
  std::string text;
  std::size_t start = 0;  // position (1-based) where "=?ISO-8859-1?Q?" (or another label) starts
  std::size_t end = 0;    // position (1-based) where "?=" starts
  WordCharset charset = WordCharset::kLatin1;
};
// The value with characters from..to (1-based, inclusive) as one encoded
// word: in UTF-8 when they hold a foreign character (one Windows-1252
// lacks), labelled windows-1252 when they hold one of its own characters
// (0x80..0x9F), else ISO-8859-1.
EncodedWord EncodeWordRange(std::string_view value, std::size_t from, std::size_t to);

// A header line ("Name: value" and possibly continuation lines after CR LF)
// with its 8-bit text turned into an encoded word, folded so that no
// continuation line exceeds 76 characters.
std::string EncodeHeaderLine(std::string_view line);

}  // namespace tavrin
