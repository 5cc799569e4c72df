#include "platform/text.h"

#include <algorithm>

#include "platform/cp1252.h"

namespace tavrin {

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

bool TakeKeyword(std::string_view keyword, std::string& text) {
  if (!text_detail::StartsWithKeyword(keyword, text)) return false;
  const std::string_view rest = TrimView(std::string_view(text).substr(keyword.size()));
  const std::size_t offset = static_cast<std::size_t>(rest.data() - text.data());
  // The tail goes first, while offset still holds: taking "Sub" from "Sub  x " has offset 5, cuts
  // at 6, then drops 5 bytes, leaving "x".
  text.erase(offset + rest.size());
  text.erase(0, offset);
  return true;
}

std::vector<std::string> SplitAtCrLf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::size_t CaselessEditDistance(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string_view NearestName(std::string_view text, const std::vector<std::string_view>& names) {
  std::string_view nearest;
  std::size_t best = std::max<std::size_t>(1, text.size() / 3) + 1;
  for (const std::string_view name : names) {
    const std::size_t distance = CaselessEditDistance(text, name);
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

}  // namespace tavrin
