/*
 * Keeps the run's counters as one flat list in which order carries the structure: lines starting
 * with " - " belong to the counter above them, and a line with empty text is a separator. Lines
 * are found by their text, so CounterCheck has to come last: it writes the counts into the texts,
 * and a later IncCounter would not find "Mails: 3" under "Mails" and would append a second line.
 */
#include "settings/counters.h"

#include <cstdio>

#include "platform/cp1252.h"

namespace tavrin {
namespace {

constexpr std::string_view kSubPrefix = " - ";

bool IsSubLine(const std::string& text) { return text.compare(0, kSubPrefix.size(), kSubPrefix) == 0; }

std::size_t FindCounter(const TCounterList& list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (EqualsIgnoringAsciiCase(list[i].Text, name)) return i;
  }
  return list.size();
}

}  // namespace

void DefineCounter(TCounterList& list, std::string_view name) {
  if (FindCounter(list, name) == list.size()) list.push_back({std::string(name), 0});
}

void AddCounterSeparator(TCounterList& list) {
  if (!list.empty() && !list.back().Text.empty()) list.push_back({"", 0});
}

void IncCounter(TCounterList& list, std::string_view name, std::string_view sub_name) {
  std::size_t i = FindCounter(list, name);
  if (i == list.size()) list.push_back({std::string(name), 0});
  ++list[i].Count;
  if (sub_name.empty()) return;
  // The sub-line's text is " - " + sub_name; made only when it is new.
  const auto is_sub_text = [&](const std::string& text) {
    return text.size() == kSubPrefix.size() + sub_name.size() &&
           std::string_view(text).substr(kSubPrefix.size()) == sub_name;
  };
  // Walks the block behind the counter. With the lines A, " - x", B and a new sub-counter y of A,
  // end stops at 2 and s stays 3, the list's size, which means not found; the new line goes in at
  // 2, before B.
  std::size_t end = i + 1, s = list.size();
  for (; end < list.size() && IsSubLine(list[end].Text); ++end) {
    if (is_sub_text(list[end].Text)) s = end;
  }
  if (s == list.size()) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(end), {std::string(kSubPrefix) + std::string(sub_name), 0});
    s = end;
  }
  ++list[s].Count;
}

std::int64_t CounterCheck(TCounterList& list, bool drop_zero_lines, std::string& step) {
  step = "Countercheck";
  if (drop_zero_lines) {
    step = "Countercheck: 0er löschen";
    // Runs backwards so that an erase shifts only lines already looked at.
    for (std::size_t i = list.size(); i-- > 0;) {
      if (!list[i].Text.empty() && list[i].Count == 0) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  step = "Countercheck: Addiere Counted";
  // Sub-counters add to the total as well: one IncCounter call with a sub-name raises it by 2.
  std::int64_t total = 0;
  for (const auto& line : list) {
    if (!line.Text.empty()) total += line.Count;
  }
  step = "Countercheck: Doppelleerzeilen löschen";
  // Starts at the last line but one, so that i + 1 stays inside the list.
  for (std::size_t i = list.size() >= 2 ? list.size() - 1 : 0; i-- > 0;) {
    if (list[i].Text.empty() && list[i + 1].Text.empty()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
  step = "Countercheck: Leerzeilen oben löschen";
  while (!list.empty() && list.front().Text.empty()) list.erase(list.begin());
  step = "Countercheck: Leerzeilen unten löschen";
  while (!list.empty() && list.back().Text.empty()) list.pop_back();
  step = "Countercheck: * extrahieren";
  for (auto& line : list) {
    if (line.Text.empty()) continue;
    const std::size_t star = line.Text.find('*');
    if (star != std::string::npos) {
      line.Text.replace(star, 1, std::to_string(line.Count));
    } else {
      line.Text += ": " + std::to_string(line.Count);
    }
  }
  return total;
}

// Hours are neither padded nor wrapped into days: 90,000,000 ms gives "25.00.00:000".
std::string DurationText(std::int64_t ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%02lld.%02lld:%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms % 3600000 / 60000), static_cast<long long>(ms % 60000 / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace tavrin
