#include "server/posting_text.h"

#include "platform/cp1252.h"
#include "platform/text.h"

#include <algorithm>

namespace tavrin {

std::string NormalizeToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out.append("\r\n");
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.append("\r\n");
    } else {
      out.push_back(c);
    }
  }
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out.append("\r\n");
  return out;
}

std::string HeaderFieldValue(std::string_view text, std::string_view name) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = FindLineBreak(text, pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    if (line.empty()) break;
    if (line.size() > name.size() && line[name.size()] == ':' &&
        EqualsIgnoringAsciiCase(line.substr(0, name.size()), name)) {
      return std::string(TrimView(line.substr(name.size() + 1)));
    }
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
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
  for (std::string_view more; next(more) && IsContinuation(more);) value.append(more);
  return std::string(TrimView(value));
}

}  // namespace

std::string MessageIdOf(std::string_view text) {
  std::size_t pos = 0;
  const auto next_line = [&](std::string_view& line) {
    if (pos >= text.size()) return false;
    std::size_t end = FindLineBreak(text, pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    return true;
  };
  for (std::string_view line; next_line(line) && !line.empty();) {
    if (IsMessageIdField(line)) return UnfoldedMessageId(line, next_line);
  }
  return {};
}

std::string MessageIdOf(const std::vector<std::string>& lines, int* field_line) {
  if (field_line != nullptr) *field_line = -1;
  for (std::size_t i = 0; i < lines.size() && !lines[i].empty(); ++i) {
    if (!IsMessageIdField(lines[i])) continue;
    if (field_line != nullptr) *field_line = static_cast<int>(i);
    std::size_t next = i + 1;
    return UnfoldedMessageId(lines[i], [&](std::string_view& line) {
      if (next >= lines.size()) return false;
      line = lines[next++];
      return true;
    });
  }
  return {};
}

std::vector<std::string> NewsgroupsOf(std::string_view text) {
  std::vector<std::string> groups;
  const std::string value = HeaderFieldValue(text, "Newsgroups");
  std::size_t start = 0;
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
      dropping = false;
      for (const auto drop : edit.drop) dropping = dropping || EqualsIgnoringAsciiCase(name, drop);
      if (!edit.group.empty() && EqualsIgnoringAsciiCase(name, "Newsgroups")) {
        dropping = true;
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
