// TArtikel: the one posting the script works on.
//
// SetText splits a posting into header, (multipart) preamble and part
// header, body, signature and an unparsed remainder; GetText joins them
// back. Nothing is decoded on loading: quoted-printable, multipart and
// uuencoded structure is only recognised, and what the model does not
// understand stays as raw text. Everything the model writes ends its lines
// with CR LF.
//
// A line "begin NNN name" (one to three digits) starts a uuencoded attachment
// only in a non-MIME posting whose text holds at least two CRs, and only when
// the next line is uuencoded data: either an "M" line without blanks, or a
// line of characters "!".."`" whose length fits its length character.
//
// Charsets: the body's declared charset (the Content-Type of the posting,
// or of its first part, when that is text) is BodyCharset. A body that is
// neither quoted-printable nor base64 and is declared UTF-8 or ISO-8859-15
// is held as engine text (charsets.h) from SetText on, and written back in
// its charset by GetText (BodyConverted); a line nobody changed comes back
// byte for byte. A line whose bytes are not valid in the charset (a stray
// Latin-1 byte in a UTF-8 body) is read as Windows-1252 bytes, alone: the
// lines around it still read in the charset, and the line is written back
// as it came while it is unchanged. Any other body (Latin-1, Windows-1252,
// none declared) is held as its bytes, but for the lead byte of the
// engine's foreign characters (charsets.h). The header fields are held the
// same way (HeaderCharset), except that one field not valid in UTF-8 leaves
// the whole header as its bytes. A quoted-printable body stays encoded;
// BodyText and StoredBody convert what is read from it and written into it.
// A body in another charset that iconv knows (ISO-8859-2, KOI8-R,
// Shift_JIS ...) is converted the same way, through an IconvCharset. A
// base64 text part in any charset the engine reads or converts is decoded
// into Body and Sig (Base64Body), a line not valid in its charset as its
// bytes; GetText writes its original lines while nothing changed, else the
// whole part encoded anew.
//
// The parts are LineLists (one buffer per part, see line_list.h), so that a
// posting of many short lines costs little more than its size.
//
// Round trip: GetText(SetText(t)) equals t with every line end made CR LF,
// except that (a) a final empty line of the body or signature is not kept,
// and (b) when the body was empty GetText writes one empty body line (not
// when a boundary or attachment follows at once: the empty first part stays
// empty);
// (c) an empty line before a multipart boundary or uuencoded attachment
// moves into the remainder, which GetText ends with one more CR LF. The
// empty line that ends the first part's header is written back even when
// that header has no fields, so the part keeps its structure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "article/header.h"
#include "article/line_list.h"
#include "platform/charsets.h"

namespace tavrin {

enum class MimeState : std::uint8_t { None = 0, Mime = 1, Multipart = 2, UUEncoded = 3 };

class TArtikel {
 public:
  TArtikel() = default;
  TArtikel(const TArtikel&) = delete;
  TArtikel& operator=(const TArtikel&) = delete;
  // A posting split on another thread takes the place of the one in hand.
  TArtikel(TArtikel&&) = default;
  TArtikel& operator=(TArtikel&&) = default;

  // Parses text (normally the article lines, each followed by CR LF);
  // discards everything held before.
  void SetText(std::string text);
  std::string GetText() const;

  // Writes the posting as the actions hand it on into article_lines (its
  // lines, each followed by CR LF), with the introduction lines at the top
  // of the body unless the body already begins with them; an empty body is
  // replaced by them. Body itself is not touched. Sets ArticleChanged when
  // it put Intro lines in front of a body.
  void ComposeOutput(std::string& article_lines);
  // What the body looks like once written out and read back as lines: an
  // entry that holds CR LF (a joined quoted-printable line) becomes one
  // entry per physical line. Called after each action.
  void RestoreBody();

  // Per posting
  LineList Preamble;
  LineList Body;
  LineList Sig;
  std::string RawText;
  std::string Remainder;
  THeader Header;
  THeader Header2;
  bool QuotedPrintable = false;
  bool SigFound = false;
  std::string Boundary;
  MimeState Mime = MimeState::None;

  TextCharset BodyCharset = TextCharset::kAsIs;
  // Its converter when BodyCharset is kIconv, else nullptr.
  const IconvCharset* BodyIconv() const { return BodyCharset == TextCharset::kIconv ? body_iconv_.get() : nullptr; }
  // Raw text of this posting (GetText) as engine text for a console or
  // dialog to show (TextForDisplay).
  std::string ForDisplay(std::string_view raw) const { return TextForDisplay(raw, BodyCharset, BodyIconv()); }
  // The charset Header and Header2 are held in as engine text (BodyCharset,
  // when every field with bytes beyond ASCII is valid in it), or kAsIs:
  // the fields' bytes as they came.
  TextCharset HeaderCharset = TextCharset::kAsIs;
  // Body, Sig (and Intro, when written) are engine text in BodyCharset
  // (every body but a quoted-printable or base64 one).
  bool BodyConverted = false;
  // Body and Sig are the decoded text of a base64 part.
  bool Base64Body = false;

  // Text of the body as the script reads it, from text as Body holds it:
  // quoted-printable decoded and converted from BodyCharset; a line whose
  // bytes are not valid in it is left as decoded.
  std::string BodyText(std::string_view stored) const;
  // The same into out, which keeps its room for the next line.
  void BodyTextInto(std::string_view stored, std::string& out) const;
  // The reverse: script text as Body holds it.
  std::string StoredBody(std::string_view text) const;
  // Bytes in BodyCharset as engine text, and back (AppendEngineText,
  // AppendCharsetText).
  bool AppendBodyEngineText(std::string_view bytes, std::string& out) const;
  void AppendBodyCharsetText(std::string_view text, std::string& out) const;
  // The bytes the posting holds for lines of Body or Sig ("Full raw").
  std::string RawLines(const LineList& lines) const;
  // Converts the lines of Body and Sig (and Intro: a body that was
  // quoted-printable) from BodyCharset to engine text, a line not valid in
  // it as its bytes. raw_leads false: the text holds no 0x81 byte.
  void ConvertDecodedBody(bool with_intro, bool raw_leads = true);

  // Per script run (reset by the engine)
  LineList Intro;
  bool ArticleChanged = false;

 private:
  class Reader;
  // True when the block ended at an empty line (which it consumed).
  bool ParseHeaderBlock(Reader& reader, THeader& header);
  void DetectMime();
  // True when the text ends in the part's header block.
  bool ParsePreambleAndPartHeader(Reader& reader);
  // Fills Body or Sig; returns false when it stopped at a boundary line or
  // an attachment (the line is left unread).
  bool ParseLines(Reader& reader, LineList& lines, bool stop_at_delimiter);
  void DetectBodyCharset();
  void ConvertHeaders(bool raw_leads);
  // Notes the lines (engine text) that were not valid in BodyCharset.
  void RememberInvalidLines(const std::vector<std::pair<std::string_view, bool>>& lines);
  // A body line (engine text) as the posting holds it.
  void AppendStoredLine(std::string& out, std::string_view line) const;

  void AppendHeader(std::string& out, const THeader& header) const;
  bool TransferEncodingIs(std::string_view lower) const;
  void DecodeBase64Part();
  void AppendPart(std::string& out, const LineList& lines) const;
  void AppendBase64Part(std::string& out, const LineList& intro, const LineList& body) const;
  bool IsStopLine(std::string_view line, const Reader& reader);
  bool IsUuencodeStart(std::string_view line, const Reader& reader) const;
  // The text of GetText, with intro and body written where the body goes.
  void AppendText(std::string& out, const LineList& intro, const LineList& body) const;

  // The preamble ended at the boundary, so a part header block (maybe
  // empty) follows it and its closing empty line must be written back.
  bool part_header_follows_ = false;
  // Parsing stopped at a boundary or attachment before any body line: the
  // one empty line in Body is there for scripts, not from the text.
  bool placeholder_body_ = false;
  // The part is text in a charset the engine reads (DetectBodyCharset).
  bool text_part_read_ = false;
  // The converter of a kIconv body; kept from posting to posting while the
  // charset stays the same, as it mostly does in a group.
  std::unique_ptr<IconvCharset> body_iconv_;
  // Empty lines at the text's end that the reader took for its end.
  int lost_empty_lines_ = 0;
  bool header_only_ = false;  // no empty line ended the last header block: the text ends in it
  bool part_block_open_ = false;  // that block is the part's header
  // The lines of the last part (body or signature) as read.
  std::size_t last_part_size_ = 0;
  bool EndUnchanged(const LineList& intro, const LineList& body) const;
  // A base64 part: its lines as the posting held them, and what they
  // decoded to, which tells whether they can be written back as they were.
  LineList base64_lines_;
  LineList decoded_body_;
  LineList decoded_sig_;
  // Lines of a converted body that were not valid in its charset, as the
  // engine holds them: written back as the bytes they came as.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> invalid_lines_;
  // ConvertDecodedBody's converted lines, kept for the next posting's room.
  struct Conversion {
    struct Line {
      std::size_t part, index, begin;  // begin: where it starts in text
      bool valid;                      // in the body's charset
    };
    std::string text;
    std::vector<Line> lines;
  } conversion_;
};

// Splits a text into lines at CR LF, LF or CR; a final line break gives no
// extra empty line.
std::vector<std::string> SplitLines(std::string_view text);
// The lines, each followed by CR LF: the text of a line list.
std::string JoinLines(const std::vector<std::string>& lines);
std::string JoinLines(const LineList& lines);

}  // namespace tavrin
