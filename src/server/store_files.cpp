#include "server/store_files.h"

#include <charconv>

#include "server/news_server.h"

namespace tavrin {

std::optional<std::string> BadStoreName(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "\"" + std::string(name) + "\" is not a name";
  if (name.front() == '.') return "a name must not begin with \".\"";
  for (char c : name) {
    if (c == '/') return "a name must not contain \"/\"";
    if (c == '\0') return "a name must not contain a NUL byte";
    if (static_cast<unsigned char>(c) <= 32 || c == '\x7f') return "a name must not contain blanks or control characters";
  }
  return std::nullopt;
}

std::optional<std::int32_t> PostingNumberOf(std::string_view file_name) {
  if (file_name.empty() || file_name.size() > 10 || file_name.front() == '0') return std::nullopt;
  std::int32_t n = 0;
  const auto [end, ec] = std::from_chars(file_name.data(), file_name.data() + file_name.size(), n);
  if (ec != std::errc() || end != file_name.data() + file_name.size() || n < 1) return std::nullopt;
  return n;
}

std::vector<GroupMarks> ParseActive(std::string_view text, const std::string& file_name) {
  std::vector<GroupMarks> groups;
  std::size_t pos = 0;
  int line_number = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (line.empty()) continue;
    const std::size_t a = line.find(' ');
    const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    GroupMarks g;
    bool good = b != std::string_view::npos;
    if (good) {
      g.name = std::string(line.substr(0, a));
      const std::string_view low = line.substr(a + 1, b - a - 1), high = line.substr(b + 1);
      good = std::from_chars(low.data(), low.data() + low.size(), g.lowest).ptr == low.data() + low.size() &&
             std::from_chars(high.data(), high.data() + high.size(), g.highest).ptr == high.data() + high.size() &&
             !low.empty() && !high.empty() && !BadStoreName(g.name);
    }
    if (!good) {
      throw ENewsServer("read active", file_name + ":" + std::to_string(line_number),
                        "not \"group lowest highest\": " + std::string(line.substr(0, 200)));
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

std::string FormatActive(const std::vector<GroupMarks>& groups) {
  std::string text;
  for (const auto& g : groups) {
    text += g.name + " " + std::to_string(g.lowest) + " " + std::to_string(g.highest) + "\n";
  }
  return text;
}

}  // namespace tavrin
