/*
 * Brings a posting's line ends into one form, reads its header and edits that header for a
 * transfer. The readers walk the text with LineCursor, which hands out views into the caller's
 * buffer, and stop at the first empty line, so a body line that looks like a field is not taken
 * for one. MessageIdOf and MessageIdPlace share the same field and fold tests and so agree on
 * which field counts. EditHeaderForTransfer finds lines by CR LF alone, so its text must have that
 * form first, as MakeCrLf gives it.
 */
#include "server/posting_text.h"

#include "platform/cp1252.h"
#include "platform/text.h"

#include <algorithm>

namespace tavrin {

std::string NormalizeToCrLf(std::string_view text) {
  std::string out;
  // Room for one added byte per 32 and a final CR LF: 3200 bytes reserve 3302. Shorter lines just
  // make the string grow.
  out.reserve(text.size() + text.size() / 32 + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out.append("\r\n");
      // The LF of a pair belongs to the CR just handled; without the skip CR LF would become two
      // line ends.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.append("\r\n");
    } else {
      out.push_back(c);
    }
  }
  // An empty text lands here too and becomes a single CR LF.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out.append("\r\n");
  return out;
}

namespace {

bool IsCrLfText(std::string_view text) {
  if (!text.ends_with("\r\n")) return false;
  // As many CR as LF, and every CR before an LF: then every LF has its CR.
  if (const auto [cr, lf] = CountLineBreaks(text); cr != lf) return false;
  // Equal counts are not enough: "a" LF CR "b" CR LF has two of each and fails here, at the CR
  // before "b".
  for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 2)) {
    if (at + 1 >= text.size() || text[at + 1] != '\n') return false;
  }
  return true;
}

}  // namespace

void MakeCrLf(std::string& text) {
  // The empty test comes first because NormalizeToCrLf would turn an empty text into CR LF.
  if (!text.empty() && !IsCrLfText(text)) text = NormalizeToCrLf(text);
}

bool LineCursor::Next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  start_ = pos_;
  std::size_t end = FindLineBreak(text_, pos_);
  if (end == std::string_view::npos) end = text_.size();
  line = text_.substr(pos_, end - pos_);
  pos_ = end;
  // At most one CR and then one LF are passed, so CR LF is one end while LF CR is two, with an
  // empty line between.
  if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  return true;
}

std::string HeaderFieldValue(std::string_view text, std::string_view name) {
  LineCursor cursor(text);
  for (std::string_view line; cursor.Next(line) && !line.empty();) {
    // The size test guards the index after it. "Subject:" matches with an empty value, which the
    // caller cannot tell from a missing field.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        EqualsIgnoringAsciiCase(line.substr(0, name.size()), name)) {
      return std::string(TrimView(line.substr(name.size() + 1)));
    }
  }
  return {};
}

namespace {

constexpr std::string_view kMessageId = "Message-ID";

bool IsMessageIdField(std::string_view line) {
  return line.size() > kMessageId.size() && line[kMessageId.size()] == ':' &&
         EqualsIgnoringAsciiCase(line.substr(0, kMessageId.size()), kMessageId);
}

bool IsContinuation(std::string_view line) { return !line.empty() && (line.front() == ' ' || line.front() == '\t'); }

// Collects the field that starts with first and the continuation lines that
// next() hands out, stopping at the first line that is none.
template <typename NextLine>
std::string UnfoldedMessageId(std::string_view first, NextLine next) {
  std::string value(first.substr(kMessageId.size() + 1));
  // A fold keeps its leading blank and loses only its line end. The line that stops the loop is
  // already consumed from the cursor.
  for (std::string_view more; next(more) && IsContinuation(more);) value.append(more);
  return std::string(TrimView(value));
}

}  // namespace

bool HasHeaderBlock(std::string_view text) {
  LineCursor lines(text);
  bool named = false, fields = false;
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) return fields && named;
    if (line.front() == ' ' || line.front() == '\t') {
      if (!fields) return false;  // a fold with no field before it
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    for (const char c : line.substr(0, colon)) {
      // Bytes above 127 fail whether char is signed (they are negative) or unsigned (they exceed
      // '~').
      if (c <= ' ' || c > '~') return false;
    }
    fields = true;
    const std::string_view name = line.substr(0, colon);
    for (const std::string_view wanted : {"From", "Newsgroups", "Subject", "Message-ID"}) {
      named = named || EqualsIgnoringAsciiCase(name, wanted);
    }
  }
  return false;  // no empty line ends the header
}

std::string MessageIdOf(std::string_view text) {
  LineCursor cursor(text);
  // Shares the one cursor with UnfoldedMessageId, which so goes on at the line after the field.
  const auto next_line = [&](std::string_view& line) { return cursor.Next(line); };
  for (std::string_view line; next_line(line) && !line.empty();) {
    if (IsMessageIdField(line)) return UnfoldedMessageId(line, next_line);
  }
  return {};
}

FieldPlace MessageIdPlace(std::string_view text) {
  LineCursor cursor(text);
  for (std::string_view line; cursor.Next(line) && !line.empty();) {
    if (!IsMessageIdField(line)) continue;
    // End() lies past the line's own end, so start to end covers whole lines: "Message-ID:" CR LF
    // " <a>" CR LF at the start gives 0 to 19.
    FieldPlace place{true, cursor.Start(), cursor.End()};
    while (cursor.Next(line) && IsContinuation(line)) place.end = cursor.End();
    return place;
  }
  return {};
}

std::vector<std::string> NewsgroupsOf(std::string_view text) {
  std::vector<std::string> groups;
  // Its continuation lines are part of it: "de.a," CR LF " de.b" names two.
  std::string value;
  LineCursor cursor(text);
  bool in_field = false;
  for (std::string_view line; cursor.Next(line) && !line.empty();) {
    const bool continuation = line.front() == ' ' || line.front() == '\t';
    if (in_field && continuation) {
      value.append(line);
      continue;
    }
    if (in_field) break;
    constexpr std::string_view kName = "Newsgroups";
    if (line.size() > kName.size() && line[kName.size()] == ':' && EqualsIgnoringAsciiCase(line.substr(0, kName.size()), kName)) {
      value.assign(line.substr(kName.size() + 1));
      in_field = true;
    }
  }
  std::size_t start = 0;
  // For "de.a, de.b" start goes 0, 5, 11 and passes the size of 10. An empty value takes one round
  // and adds nothing.
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    const std::string_view group = TrimView(std::string_view(value).substr(start, comma - start));
    if (!group.empty()) groups.emplace_back(group);
    start = comma + 1;
  }
  return groups;
}

std::string EditHeaderForTransfer(std::string_view text, const TransferEdit& edit) {
  std::string out;
  out.reserve(text.size() + 64);
  bool dropping = false;
  bool newsgroups_written = false;
  std::size_t pos = 0;
  auto end_header = [&] {
    if (!edit.group.empty() && !newsgroups_written) out.append("Newsgroups: ").append(edit.group).append("\r\n");
    // Each added line must come without a line end of its own, or the empty line it makes would
    // end the header early.
    for (const auto& line : edit.add_lines) out.append(line).append("\r\n");
  };
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    end = end == std::string_view::npos ? text.size() : end;
    const std::string_view line = text.substr(pos, end - pos);
    const std::size_t next = std::min(end + 2, text.size());
    if (line.empty()) {
      end_header();
      out.append(text.substr(pos));
      return out;
    }
    if (line.front() != ' ' && line.front() != '\t') {  // a field starts; otherwise it continues
      const std::size_t colon = line.find(':');
      const std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon);
      // Reset only where a field starts, so continuation lines share the fate of their field.
      dropping = false;
      for (const auto drop : edit.drop) dropping = dropping || EqualsIgnoringAsciiCase(name, drop);
      if (!edit.group.empty() && EqualsIgnoringAsciiCase(name, "Newsgroups")) {
        dropping = true;
        // The new field takes the place of the first old one; further Newsgroups fields vanish.
        // This holds even when drop names Newsgroups as well.
        if (!newsgroups_written) out.append("Newsgroups: ").append(edit.group).append("\r\n");
        newsgroups_written = true;
      }
    }
    if (!dropping) out.append(text.substr(pos, next - pos));
    pos = next;
  }
  // No empty line: the whole text was header.
  end_header();
  return out;
}

}  // namespace tavrin
