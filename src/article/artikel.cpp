#include "article/artikel.h"

#include <algorithm>

#include "article/mime_codec.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace tavrin {

namespace {

// Line breaks in a text of breaks alone: CR LF counts once.
int BreakCount(std::string_view breaks) {
  int count = 0;
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    if (breaks[i] == '\r' && i + 1 < breaks.size() && breaks[i + 1] == '\n') ++i;
    if (breaks[i] == '\r' || breaks[i] == '\n') ++count;
  }
  return count;
}

constexpr std::string_view kCrLf = "\r\n";

bool StartsWithLower(std::string_view entry, std::string_view lower_prefix) {
  return entry.size() >= lower_prefix.size() && EqualsIgnoringAsciiCase(entry.substr(0, lower_prefix.size()), lower_prefix);
}

bool IsQuotedPrintableField(std::string_view entry) {
  return EqualsIgnoringAsciiCase(entry, "content-transfer-encoding: quoted-printable");
}

template <typename Lines>
void AppendLines(std::string& out, const Lines& lines) {
  for (std::string_view l : lines) out.append(l).append(kCrLf);
}

template <typename Lines>
std::size_t CrLfSize(const Lines& lines) {
  std::size_t size = 0;
  for (std::string_view l : lines) size += l.size() + kCrLf.size();
  return size;
}

}  // namespace

// Walks the raw text line by line. The end flag is set once nothing but a
// final line break is left, so a final CR LF never yields an empty last line.
namespace {

// The number of lines of text, counted before a list of them is filled:
// room reserved at once instead of a list that grows by copying itself,
// which for a posting of many short lines costs more time and memory than
// the lines. Texts with CR LF or LF alone take one vectorised count.
std::size_t LineCount(std::string_view text) {
  if (text.empty()) return 0;
  const auto [cr, lf] = CountLineBreaks(text);
  const bool open_end = text.back() != '\n' && text.back() != '\r';
  // Only room is at stake: CR LF text (or a mix with as many of each) is
  // taken as CR LF.
  if (cr == 0 || cr == lf) return lf + open_end;
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  }
  return lines + open_end;
}

}  // namespace

class TArtikel::Reader {
 public:
  explicit Reader(std::string_view text) : text_(text), end_(text.empty()) {}

  bool AtEnd() const { return end_; }
  std::size_t Position() const { return pos_; }
  std::string_view Text() const { return text_; }

  std::string_view Peek() const {
    const std::size_t stop = FindLineBreak(text_, pos_);
    return text_.substr(pos_, (stop == std::string_view::npos ? text_.size() : stop) - pos_);
  }

  void Consume() {
    std::size_t p = FindLineBreak(text_, pos_);
    if (p == std::string_view::npos) {
      p = text_.size();
    } else if (text_[p] == '\r' && p + 1 < text_.size() && text_[p + 1] == '\n') {
      p += 2;
    } else {
      ++p;
    }
    pos_ = p;
    // One or two characters that are only line breaks end the text; one or
    // two characters of a last line without a break are still read.
    const std::string_view rest = text_.substr(pos_);
    end_ = rest.size() <= 2 && rest.find_first_not_of("\r\n") == std::string_view::npos;
  }

  std::string_view TakeLine() {
    const std::string_view line = Peek();
    Consume();
    return line;
  }

  std::size_t CrCount() const {
    if (cr_count_ < 0) cr_count_ = static_cast<long>(std::count(text_.begin(), text_.end(), '\r'));
    return static_cast<std::size_t>(cr_count_);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool end_;
  mutable long cr_count_ = -1;
};

bool TArtikel::ParseHeaderBlock(Reader& reader, THeader& header) {
  const auto continues = [](std::string_view line) { return !line.empty() && (line.front() == ' ' || line.front() == '\t'); };
  std::string folded;
  while (!reader.AtEnd()) {
    const std::string_view line = reader.TakeLine();
    if (line.empty()) return true;
    // A field's continuation lines are gathered before the field is stored;
    // a continuation with nothing to continue starts an entry of its own.
    if (reader.AtEnd() || !continues(reader.Peek())) {
      header.AddParsed(line);
      continue;
    }
    folded.assign(line);
    while (!reader.AtEnd() && continues(reader.Peek())) folded.append(kCrLf).append(reader.TakeLine());
    header.AddParsed(folded);
  }
  return false;
}

void TArtikel::DetectMime() {
  QuotedPrintable = false;
  Boundary.clear();
  Mime = MimeState::None;
  // The order of the fields does not matter, and a quoted-printable or
  // multipart body is decoded without MIME-Version too, as readers do. A
  // Content-Type of text alone does not make a posting MIME: the uuencoded
  // attachments of older readers come with one.
  for (const std::string_view entry : Header.Entries()) {
    if (StartsWithLower(entry, "mime-version: ") && Mime == MimeState::None) Mime = MimeState::Mime;
    if (IsQuotedPrintableField(entry)) {
      QuotedPrintable = true;
      if (Mime == MimeState::None) Mime = MimeState::Mime;
    }
    if (StartsWithLower(entry, "content-type: multipart/")) {
      const std::string_view params = entry.substr(24);
      const std::size_t open = params.find('"');
      const std::size_t close = params.rfind('"');
      Boundary = "--";
      if (open != std::string_view::npos && close > open) Boundary.append(params.substr(open + 1, close - open - 1));
      Mime = MimeState::Multipart;
    }
  }
}

bool TArtikel::ParsePreambleAndPartHeader(Reader& reader) {
  bool at_boundary = false;
  while (!reader.AtEnd() && !at_boundary) {
    const std::string_view line = reader.TakeLine();
    Preamble.push_back(line);
    at_boundary = line == Boundary;
  }
  QuotedPrintable = false;
  // Only an empty line that was really read is written back: a text that
  // ends at the boundary has none.
  const bool separated = ParseHeaderBlock(reader, Header2);
  part_header_follows_ = separated && at_boundary;
  for (const std::string_view entry : Header2.Entries()) {
    if (IsQuotedPrintableField(entry)) QuotedPrintable = true;
  }
  return at_boundary && !separated;
}

bool TArtikel::IsUuencodeStart(std::string_view line, const Reader& reader) const {
  if (Mime != MimeState::None || line.rfind("begin ", 0) != 0) return false;
  std::size_t i = 6, digits = 0;
  while (i < line.size() && IsAsciiDigit(line[i]) && digits < 4) ++i, ++digits;
  if (digits < 1 || digits > 3 || i >= line.size() || line[i] != ' ' || i + 1 >= line.size()) return false;
  if (reader.CrCount() < 2) return false;
  // Confirm with the next line: uuencoded data, as a full "M" line or a
  // shorter line whose length character fits its length.
  std::string_view rest = reader.Text().substr(reader.Position());
  const std::size_t stop = FindLineBreak(rest);
  if (stop == std::string_view::npos) return false;
  rest.remove_prefix(stop + (rest.substr(stop, 2) == kCrLf ? 2 : 1));
  const std::string_view next = rest.substr(0, FindLineBreak(rest));
  if (next.empty() || next.find(' ') != std::string_view::npos) return false;
  if (next.front() == 'M') return true;
  for (char c : next) {
    if (c < '!' || c > '`') return false;
  }
  const std::size_t bytes = static_cast<std::size_t>((next.front() - ' ') & 63);
  const std::size_t needed = 1 + (bytes + 2) / 3 * 4;
  return bytes > 0 && next.size() >= needed && next.size() <= needed + 2;
}

bool TArtikel::IsStopLine(std::string_view line, const Reader& reader) {
  if (Mime == MimeState::Multipart && line == Boundary) return true;
  if (IsUuencodeStart(line, reader)) {
    Mime = MimeState::UUEncoded;
    return true;
  }
  return false;
}

bool TArtikel::ParseLines(Reader& reader, LineList& lines, bool stop_at_delimiter) {
  const std::string_view delimiter = QuotedPrintable ? "--=20" : "-- ";
  const std::string_view rest = reader.Text().substr(reader.Position());
  lines.reserve(LineCount(rest), rest.size());
  std::string gathered;
  while (!reader.AtEnd()) {
    const std::string_view line = reader.Peek();
    if (IsStopLine(line, reader)) {
      if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
        Remainder.assign(kCrLf);
      }
      return false;
    }
    reader.Consume();
    if (stop_at_delimiter && line == delimiter) {
      SigFound = true;
      return true;
    }
    if (!QuotedPrintable || !line.ends_with('=') || reader.AtEnd()) {
      lines.push_back(line);
      continue;
    }
    gathered.assign(line);
    while (gathered.back() == '=' && !reader.AtEnd()) gathered.append(kCrLf).append(reader.TakeLine());
    lines.push_back(gathered);
  }
  return true;
}

void TArtikel::SetText(std::string text) {
  Header.Clear();
  Header2.Clear();
  Preamble.clear();
  Body.clear();
  Sig.clear();
  Remainder.clear();
  part_header_follows_ = false;
  placeholder_body_ = false;
  BodyCharset = TextCharset::kAsIs;
  HeaderCharset = TextCharset::kAsIs;
  BodyConverted = false;
  Base64Body = false;
  base64_lines_.clear();
  invalid_lines_.clear();
  RawText = std::move(text);
  const bool raw_leads = RawText.find(kForeignLead) != std::string::npos;
  Reader reader(RawText);
  const bool separated = ParseHeaderBlock(reader, Header);
  DetectMime();
  // The header block the text may end in: the part's header after a
  // boundary, else the posting's own.
  part_block_open_ = Mime == MimeState::Multipart && ParsePreambleAndPartHeader(reader);
  const bool block_open = part_block_open_ || !separated;
  SigFound = false;
  bool stopped = !ParseLines(reader, Body, /*stop_at_delimiter=*/true);
  // An empty body (or first part, right before the next boundary): the
  // empty body line that scripts see is not written back.
  placeholder_body_ = Body.empty();
  if (Body.empty()) Body.emplace_back();
  if (SigFound && !stopped) stopped = !ParseLines(reader, Sig, /*stop_at_delimiter=*/false);
  if (stopped) Remainder.append(reader.Text().substr(reader.Position()));
  // The reader takes the empty line at the very end for the text's end:
  // the script does not see it, but it is written back.
  lost_empty_lines_ = stopped ? 0 : BreakCount(reader.Text().substr(reader.Position()));
  last_part_size_ = (SigFound ? Sig : Body).size();
  // In a text that is all header, the first of them ends the header.
  header_only_ = block_open && placeholder_body_ && !SigFound;
  DetectBodyCharset();
  ConvertHeaders(raw_leads);
  if (!QuotedPrintable) DecodeBase64Part();
  if (!QuotedPrintable && !Base64Body) ConvertDecodedBody(false, raw_leads);
  // Its room too: the parts now hold the posting, and a large one must not
  // be held twice while the script runs.
  std::string().swap(RawText);
}

bool TArtikel::EndUnchanged(const LineList& intro, const LineList& body) const {
  // Where the script changed the end of the text (deleted its empty lines,
  // added lines), the empty lines it never saw are not brought back.
  if (Base64Body) return intro.empty() && body == decoded_body_ && Sig == decoded_sig_;
  return (SigFound || !Sig.empty() ? Sig : body).size() == last_part_size_;
}

std::string TArtikel::GetText() const {
  std::string out;
  AppendText(out, LineList(), Body);
  return out;
}

void TArtikel::AppendText(std::string& out, const LineList& intro, const LineList& body) const {
  // Sized first: a text grown by doubling would for a moment be held twice.
  // The slack lets the actions add their header lines (X-ReImported, a new
  // Message-ID) in place.
  constexpr std::size_t kSlack = 1024;
  out.reserve(out.size() + CrLfSize(Header.Entries()) + CrLfSize(Preamble) + CrLfSize(Header2.Entries()) +
              CrLfSize(intro) + CrLfSize(body) + CrLfSize(Sig) + Remainder.size() + kSlack);
  const bool lone_empty_line = intro.size() + body.size() == 1 && (intro.empty() ? body : intro).front().empty();
  AppendHeader(out, Header);
  // Text that ends in a header block gets the empty line after it only
  // where it had one.
  const bool all_header = header_only_ && lone_empty_line && !SigFound && Sig.empty();
  const bool block_closed = !all_header || lost_empty_lines_ > 0;
  if (part_block_open_ || block_closed) out.append(kCrLf);
  AppendLines(out, Preamble);
  if (Header2.Count() > 0 || part_header_follows_ || (part_block_open_ && block_closed)) {
    AppendHeader(out, Header2);
    if (!part_block_open_ || block_closed) out.append(kCrLf);
  }
  if (Base64Body) {
    AppendBase64Part(out, intro, body);
  } else if (!placeholder_body_ || !lone_empty_line) {
    AppendPart(out, intro);
    AppendPart(out, body);
  }
  if (!Base64Body && (SigFound || !Sig.empty())) {
    out.append(QuotedPrintable ? "--=20" : "-- ").append(kCrLf);
    AppendPart(out, Sig);
  }
  if (!Remainder.empty()) {
    out.append(Remainder);
    // It runs to the text's end, with the last line's break.
    if (!Remainder.ends_with('\n')) out.append(kCrLf);
  } else if (EndUnchanged(intro, body)) {
    for (int i = header_only_ ? 1 : 0; i < lost_empty_lines_; ++i) out.append(kCrLf);
  }
}

namespace {

// Lines of a charset of single bytes, written as one piece: they are the
// bytes they hold unless a foreign character is among them, which one look
// over the whole piece tells.
template <typename Lines>
void AppendSingleByteLines(std::string& out, const Lines& lines) {
  const std::size_t start = out.size();
  AppendLines(out, lines);
  if (out.find(kForeignLead, start) == std::string::npos) return;
  out.resize(start);
  for (const std::string_view line : lines) {
    AppendCharsetText(line, TextCharset::kAsIs, out);
    out.append(kCrLf);
  }
}

}  // namespace

void TArtikel::AppendPart(std::string& out, const LineList& lines) const {
  if (!BodyConverted) {
    AppendLines(out, lines);
    return;
  }
  if (!Converts(BodyCharset)) {
    AppendSingleByteLines(out, lines);
    return;
  }
  for (const std::string_view line : lines) {
    AppendStoredLine(out, line);
    out.append(kCrLf);
  }
}

void TArtikel::AppendStoredLine(std::string& out, std::string_view line) const {
  const bool invalid = !invalid_lines_.empty() && invalid_lines_.find(line) != invalid_lines_.end();
  if (invalid) {
    AppendCharsetText(line, TextCharset::kAsIs, out);
  } else {
    AppendBodyCharsetText(line, out);
  }
}

bool TArtikel::AppendBodyEngineText(std::string_view bytes, std::string& out) const {
  if (const IconvCharset* iconv = BodyIconv()) return iconv->AppendEngineText(bytes, out);
  return AppendEngineText(bytes, BodyCharset, out);
}

void TArtikel::AppendBodyCharsetText(std::string_view text, std::string& out) const {
  if (const IconvCharset* iconv = BodyIconv()) {
    iconv->AppendCharsetText(text, out);
  } else {
    AppendCharsetText(text, BodyCharset, out);
  }
}

void TArtikel::AppendBase64Part(std::string& out, const LineList& intro, const LineList& body) const {
  if (intro.empty() && body == decoded_body_ && Sig == decoded_sig_) {
    AppendLines(out, base64_lines_);
    return;
  }
  std::string bytes;
  const auto append = [&](const LineList& lines) {
    for (const std::string_view line : lines) {
      AppendStoredLine(bytes, line);
      bytes.append(kCrLf);
    }
  };
  append(intro);
  append(body);
  if (SigFound || !Sig.empty()) {
    bytes.append("-- ").append(kCrLf);
    append(Sig);
  }
  out.append(EncodeBase64Lines(bytes));
}

std::string TArtikel::RawLines(const LineList& lines) const {
  if (!BodyConverted && !Base64Body) return JoinLines(lines);
  std::string text;
  text.reserve(CrLfSize(lines));
  for (const std::string_view line : lines) {
    AppendStoredLine(text, line);
    text.append(kCrLf);
  }
  return text;
}

bool TArtikel::TransferEncodingIs(std::string_view lower) const {
  const std::string value = (Mime == MimeState::Multipart ? Header2 : Header).GetValue("Content-Transfer-Encoding");
  return ToLowerAscii(TrimView(value)) == lower;
}

void TArtikel::DecodeBase64Part() {
  // An empty part right before the next boundary has nothing to decode;
  // a part that is no text, or text in a charset the engine does not read,
  // stays as it came.
  if (!text_part_read_ || placeholder_body_ || !TransferEncodingIs("base64")) return;
  const std::string bytes = DecodeBase64(JoinLines(Body));
  LineList body, sig;
  bool sig_found = false;
  std::string text;
  std::vector<std::pair<std::string, bool>> converted;  // a line not in the charset: false
  for (const std::string& line : SplitLines(bytes)) {
    if (!sig_found && line == "-- ") {
      sig_found = true;
      continue;
    }
    text.clear();
    const bool valid = AppendBodyEngineText(line, text);
    if (!valid) {
      text.clear();
      AppendEngineText(line, TextCharset::kAsIs, text);
    }
    (sig_found ? sig : body).push_back(text);
    if (!ReadsUnconverted(line, BodyCharset)) converted.emplace_back(text, valid);
  }
  std::vector<std::pair<std::string_view, bool>> lines(converted.begin(), converted.end());
  RememberInvalidLines(lines);
  if (body.empty()) body.emplace_back();
  base64_lines_ = std::move(Body);
  Body = std::move(body);
  Sig = std::move(sig);
  SigFound = sig_found;
  decoded_body_ = Body;
  decoded_sig_ = Sig;
  Base64Body = true;
}

void TArtikel::AppendHeader(std::string& out, const THeader& header) const {
  if (!Converts(HeaderCharset)) {
    AppendSingleByteLines(out, header.Entries());
    return;
  }
  for (const std::string_view entry : header.Entries()) {
    AppendCharsetText(entry, HeaderCharset, out);
    out.append(kCrLf);
  }
}

void TArtikel::ConvertHeaders(bool raw_leads) {
  THeader* const headers[] = {&Header, &Header2};
  // Raw bytes in the header of a posting in another charset are held as
  // they came, as they always were.
  TextCharset charset =
      BodyCharset == TextCharset::kUtf8 || BodyCharset == TextCharset::kIso885915 ? BodyCharset : TextCharset::kAsIs;
  bool eight_bit = false, all_utf8 = true;
  for (const THeader* header : headers) {
    for (const std::string_view entry : header->Entries()) {
      if (!HasNonAscii(entry)) continue;
      eight_bit = true;
      all_utf8 = all_utf8 && IsValidUtf8(entry);
    }
  }
  // Raw 8-bit text in header fields that is valid UTF-8 is UTF-8 (RFC
  // 6532), whatever the body's charset; bytes of another charset in a UTF-8
  // posting are held as they came.
  if (eight_bit && all_utf8) {
    charset = TextCharset::kUtf8;
  } else if (eight_bit && charset == TextCharset::kUtf8) {
    charset = TextCharset::kAsIs;
  }
  HeaderCharset = charset;
  if (!Converts(charset) && !raw_leads) return;
  std::string converted;
  for (THeader* header : headers) {
    for (int i = 0; i < header->Count(); ++i) {
      const std::string_view entry = header->Get(i);
      if (Converts(charset) ? !HasNonAscii(entry) : entry.find(kForeignLead) == std::string_view::npos) continue;
      converted.clear();
      AppendEngineText(entry, charset, converted);
      header->Put(i, converted);
    }
  }
}

void TArtikel::DetectBodyCharset() {
  text_part_read_ = false;
  const std::string type = (Mime == MimeState::Multipart ? Header2 : Header).GetValue("Content-Type");
  const std::string_view media = TrimView(std::string_view(type).substr(0, type.find(';')));
  // A part without a type is text; one of another type is not read as text.
  if (!media.empty() && !StartsWithLower(media, "text/")) return;
  const std::string charset = CharsetParameter(type);
  BodyCharset = TextCharsetNamed(charset);
  if (BodyCharset == TextCharset::kAsIs && !ReadsAsEngineText(charset)) {
    if (body_iconv_ == nullptr || body_iconv_->Name() != charset) body_iconv_ = IconvCharset::Open(charset);
    if (body_iconv_ != nullptr) BodyCharset = TextCharset::kIconv;
  }
  // Text whose bytes are the engine's text as they stand: US-ASCII,
  // ISO-8859-1 or no charset, besides those the engine converts.
  text_part_read_ = BodyCharset != TextCharset::kAsIs || ReadsAsEngineText(charset);
}

void TArtikel::ConvertDecodedBody(bool with_intro, bool raw_leads) {
  BodyConverted = true;
  const bool converts = Converts(BodyCharset);
  if (!converts && !raw_leads) return;  // the bytes are the engine text
  LineList* const parts[] = {&Body, &Sig, &Intro};
  const std::size_t count = with_intro ? 3 : 2;
  // Most lines are ASCII, which reads the same in every charset here (and
  // in a charset of single bytes, most hold no 0x81): only the others are
  // converted, all of them first into one buffer, then each written over
  // its line.
  std::string& converted = conversion_.text;
  auto& lines = conversion_.lines;
  converted.clear();
  lines.clear();
  for (std::size_t p = 0; p < count; ++p) {
    for (std::size_t i = 0; i < parts[p]->size(); ++i) {
      const std::string_view stored = (*parts[p])[i];
      if (ReadsUnconverted(stored, BodyCharset)) continue;
      const std::size_t begin = converted.size();
      const bool valid = AppendBodyEngineText(stored, converted);
      if (!valid) {
        converted.resize(begin);
        AppendEngineText(stored, TextCharset::kAsIs, converted);
      }
      lines.push_back({p, i, begin, valid});
    }
  }
  const auto text_of = [&](std::size_t k) {
    const std::size_t end = k + 1 < lines.size() ? lines[k + 1].begin : converted.size();
    return std::string_view(converted).substr(lines[k].begin, end - lines[k].begin);
  };
  // Most bodies are valid throughout: nothing to remember.
  if (std::any_of(lines.begin(), lines.end(), [](const auto& l) { return !l.valid; })) {
    std::vector<std::pair<std::string_view, bool>> texts;
    texts.reserve(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) texts.emplace_back(text_of(k), lines[k].valid);
    RememberInvalidLines(texts);
  }
  for (std::size_t k = 0; k < lines.size(); ++k) parts[lines[k].part]->Set(lines[k].index, text_of(k));
}

void TArtikel::RememberInvalidLines(const std::vector<std::pair<std::string_view, bool>>& lines) {
  for (const auto& [text, valid] : lines) {
    if (!valid) invalid_lines_.emplace(text);
  }
  // A valid line that reads the same as an invalid one (a quote of it in
  // the other charset) must not be written as those bytes: both go out in
  // the charset, with the same characters.
  for (const auto& [text, valid] : lines) {
    if (invalid_lines_.empty()) return;
    if (!valid) continue;
    if (const auto it = invalid_lines_.find(text); it != invalid_lines_.end()) invalid_lines_.erase(it);
  }
}

std::string TArtikel::BodyText(std::string_view stored) const {
  std::string text;
  BodyTextInto(stored, text);
  return text;
}

void TArtikel::BodyTextInto(std::string_view stored, std::string& out) const {
  if (!QuotedPrintable) {
    out.assign(stored);
    return;
  }
  DecodeQPInto(stored, false, out);
  if (ReadsUnconverted(out, BodyCharset)) return;
  std::string text;
  text.reserve(out.size() + kForeignSize);
  if (!AppendBodyEngineText(out, text)) {
    text.clear();
    AppendEngineText(out, TextCharset::kAsIs, text);  // not valid in the charset: its bytes
  }
  out.swap(text);
}

std::string TArtikel::StoredBody(std::string_view text) const {
  if (!QuotedPrintable) return std::string(text);
  std::string bytes;
  bytes.reserve(text.size());
  AppendBodyCharsetText(text, bytes);
  return EncodeQP(bytes);
}

void TArtikel::ComposeOutput(std::string& article_lines) {
  article_lines.clear();
  const LineList none;
  bool on_top = Intro.size() <= Body.size();
  for (std::size_t i = 0; on_top && i < Intro.size(); ++i) on_top = Intro[i] == Body[i];
  if (on_top) {
    AppendText(article_lines, none, Body);
  } else if (Body.size() == 1 && Body.front().empty()) {
    AppendText(article_lines, none, Intro);
  } else {
    AppendText(article_lines, Intro, Body);
    ArticleChanged = true;
  }
}

void TArtikel::RestoreBody() {
  const auto joined = [](std::string_view line) { return line.find(kCrLf) != std::string_view::npos; };
  if (std::none_of(Body.begin(), Body.end(), joined)) return;
  LineList split;
  split.reserve(Body.size());
  for (std::string_view line : Body) {
    for (std::size_t at = line.find(kCrLf); at != std::string_view::npos; at = line.find(kCrLf)) {
      split.push_back(line.substr(0, at));
      line.remove_prefix(at + kCrLf.size());
    }
    split.push_back(line);
  }
  Body = std::move(split);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  text.reserve(CrLfSize(lines));
  AppendLines(text, lines);
  return text;
}

std::string JoinLines(const LineList& lines) {
  std::string text;
  text.reserve(CrLfSize(lines));
  AppendLines(text, lines);
  return text;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  lines.reserve(LineCount(text));
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = FindLineBreak(text, pos);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

}  // namespace tavrin
