/*
 * Decides which names may stand for files and groups in the store, and turns the text of the
 * active file into GroupMarks and back. ParseActive cuts the text into lines and hands the
 * non-empty ones to ParseActiveLine; the first bad line throws, so a caller gets the whole list or
 * none of it. The checks on names return the reason for a refusal, and an empty optional means the
 * name passed. No state is kept between calls.
 */
#include "server/store_files.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <set>

#include "server/news_server.h"

namespace tavrin {

std::optional<std::string> BadStoreName(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "\"" + std::string(name) + "\" is not a name";
  if (name.front() == '.') return "a name must not begin with \".\"";
  for (char c : name) {
    if (c == '/') return "a name must not contain \"/\"";
    if (c == '\0') return "a name must not contain a NUL byte";
    // The cast matters where char is signed: without it the bytes from 0x80 up, as in UTF-8 names,
    // would be negative and count as control characters.
    if (static_cast<unsigned char>(c) <= 32 || c == '\x7f') return "a name must not contain blanks or control characters";
  }
  return std::nullopt;
}

std::optional<std::string> BadGroupName(std::string_view name) {
  if (auto bad = BadStoreName(name)) return bad;
  if (name.find_first_of("=;[]") != std::string_view::npos) {
    return "a group name must not contain \"=\", \";\", \"[\" or \"]\"";
  }
  // News conventions: components between dots are not empty, and a name
  // that begins with "-" would be read as an option by every tool.
  if (name.front() == '-') return "a group name must not begin with \"-\"";
  if (name.back() == '.') return "a group name must not end with \".\"";
  if (name.find("..") != std::string_view::npos) return "a group name must not hold an empty part (\"..\")";
  return std::nullopt;
}

std::optional<std::int32_t> PostingNumberOf(std::string_view file_name) {
  // 2147483647 has ten digits, so longer names cannot fit. Refusing a leading zero gives each
  // number one spelling: "7" is a posting, "07" is not.
  if (file_name.empty() || file_name.size() > 10 || file_name.front() == '0') return std::nullopt;
  std::int32_t n = 0;
  const auto [end, ec] = std::from_chars(file_name.data(), file_name.data() + file_name.size(), n);
  // Requiring the parse to reach the end refuses "12.bak"; a value too large for 32 bits, such as
  // 4294967296, comes back as an error in ec.
  if (ec != std::errc() || end != file_name.data() + file_name.size() || n < 1) return std::nullopt;
  return n;
}

namespace {

std::optional<std::int32_t> ParseMark(std::string_view text) {
  std::int32_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
  return n;
}

// Why a line of the active file is not "group lowest highest", or nullopt.
std::optional<std::string> ParseActiveLine(std::string_view line, GroupMarks& g) {
  const std::size_t a = line.find(' ');
  // For "misc.test 3 9" a is 9 and b is 11, which gives the fields "misc.test", "3" and "9".
  // Without a first blank b becomes npos too, and the line is refused.
  const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
  if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) {
    return "not \"group lowest highest\"";
  }
  g.name = std::string(line.substr(0, a));
  if (auto bad = BadStoreName(g.name)) return "bad group name: " + *bad;
  const auto low = ParseMark(line.substr(a + 1, b - a - 1)), high = ParseMark(line.substr(b + 1));
  if (!low || !high) return "the marks must be numbers from 0 to 2147483647";
  // Widened because highest + 1 would overflow at 2147483647. Marks "10 9" pass as a group without
  // postings; "11 9" do not.
  if (*low < 1 || static_cast<std::int64_t>(*low) > static_cast<std::int64_t>(*high) + 1) {
    return "the lowest mark must lie between 1 and the highest mark + 1";
  }
  g.lowest = *low;
  g.highest = *high;
  return std::nullopt;
}

}  // namespace

std::vector<GroupMarks> ParseActive(std::string_view text, const std::string& file_name) {
  std::vector<GroupMarks> groups;
  std::set<std::string, std::less<>> names;
  std::size_t pos = 0;
  int line_number = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // After a last line without a line feed this lies beyond the text, which ends the loop.
    pos = end + 1;
    // Counted before empty lines are skipped, so the number in an error matches the line in the
    // file.
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    GroupMarks g;
    auto problem = ParseActiveLine(line, g);
    if (!problem && !names.insert(g.name).second) problem = "group " + g.name + " is listed twice";
    if (problem) {
      throw ENewsServer("read active", file_name + ":" + std::to_string(line_number),
                        *problem + ": " + std::string(line.substr(0, 200)));
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

std::vector<std::int32_t> ListPostingNumbers(const std::string& folder) {
  std::vector<std::int32_t> numbers;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return numbers;
  // readdir gives no order, hence the sort afterwards. A folder that cannot be opened reads as one
  // without postings.
  while (const dirent* entry = ::readdir(dir)) {
    if (auto n = PostingNumberOf(entry->d_name)) numbers.push_back(*n);
  }
  ::closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string FormatActive(const std::vector<GroupMarks>& groups) {
  std::string text;
  for (const auto& g : groups) {
    // Every entry ends in a line feed, and since valid names hold no blanks, ParseActive can split
    // the line again.
    text += g.name + " " + std::to_string(g.lowest) + " " + std::to_string(g.highest) + "\n";
  }
  return text;
}

}  // namespace tavrin
