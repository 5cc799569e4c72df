#include "platform/line_diff.h"

#include <algorithm>
#include <cstdint>

namespace tavrin {
namespace {

using Lines = std::vector<std::string_view>;
using Kind = DiffRun::Kind;

// The edits between a and b, first to last: kKept, kRemoved (a line of a),
// kAdded (a line of b). The furthest-reaching paths of each edit count are
// kept to walk back from the end (memory grows with the square of the edit
// count, hence the bound).
std::vector<Kind> ShortestEdit(const Lines& a, const Lines& b, std::size_t a_begin, std::size_t a_end,
                               std::size_t b_begin, std::size_t b_end) {
  const auto n = static_cast<std::int64_t>(a_end - a_begin);
  const auto m = static_cast<std::int64_t>(b_end - b_begin);
  const auto same = [&](std::int64_t x, std::int64_t y) {
    return a[a_begin + static_cast<std::size_t>(x)] == b[b_begin + static_cast<std::size_t>(y)];
  };
  const std::int64_t limit = std::min<std::int64_t>(n + m, static_cast<std::int64_t>(kMaxEditSearch));
  // trace[d][k + d]: the furthest x on diagonal k (x - y) after d edits.
  std::vector<std::vector<std::int64_t>> trace;
  std::int64_t found = -1;
  for (std::int64_t d = 0; d <= limit && found < 0; ++d) {
    std::vector<std::int64_t> v(static_cast<std::size_t>(2 * d + 1));
    const std::vector<std::int64_t>* prev = d > 0 ? &trace.back() : nullptr;
    const auto at = [&](std::int64_t k) { return (*prev)[static_cast<std::size_t>(k + d - 1)]; };
    for (std::int64_t k = -d; k <= d; k += 2) {
      std::int64_t x = 0;
      if (d == 0) {
        x = 0;
      } else if (k == -d || (k != d && at(k - 1) < at(k + 1))) {
        x = at(k + 1);  // a line of b added: down
      } else {
        x = at(k - 1) + 1;  // a line of a removed: right
      }
      std::int64_t y = x - k;
      while (x < n && y < m && same(x, y)) ++x, ++y;
      v[static_cast<std::size_t>(k + d)] = x;
      if (x >= n && y >= m) found = d;
    }
    trace.push_back(std::move(v));
  }
  std::vector<Kind> edits;
  if (found < 0) {
    // Too many differences to search: everything in between is replaced.
    edits.assign(static_cast<std::size_t>(n), Kind::kRemoved);
    edits.insert(edits.end(), static_cast<std::size_t>(m), Kind::kAdded);
    return edits;
  }
  std::int64_t x = n, y = m;
  for (std::int64_t d = found; d > 0; --d) {
    const std::vector<std::int64_t>& prev = trace[static_cast<std::size_t>(d - 1)];
    const auto at = [&](std::int64_t k) { return prev[static_cast<std::size_t>(k + d - 1)]; };
    const std::int64_t k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    const std::int64_t prev_k = down ? k + 1 : k - 1;
    const std::int64_t prev_x = at(prev_k), prev_y = prev_x - prev_k;
    const std::int64_t mid_x = down ? prev_x : prev_x + 1;
    for (; x > mid_x; --x, --y) edits.push_back(Kind::kKept);
    edits.push_back(down ? Kind::kAdded : Kind::kRemoved);
    x = prev_x;
    y = prev_y;
  }
  for (; x > 0; --x) edits.push_back(Kind::kKept);
  std::reverse(edits.begin(), edits.end());
  return edits;
}

// Appends count lines of kind, joined to the last run when it has that kind.
void AppendRun(std::vector<DiffRun>& runs, Kind kind, std::size_t old_pos, std::size_t new_pos, std::size_t count) {
  if (count == 0) return;
  if (!runs.empty() && runs.back().kind == kind) {
    runs.back().count += count;
    return;
  }
  runs.push_back({kind, old_pos, new_pos, count});
}

// One line of a diff: its kind and, for each text, how many of its lines
// come before it.
struct DiffLine {
  Kind kind;
  std::size_t old_pos;
  std::size_t new_pos;
};

std::vector<DiffLine> Flatten(const std::vector<DiffRun>& runs) {
  std::vector<DiffLine> lines;
  for (const DiffRun& run : runs) {
    for (std::size_t i = 0; i < run.count; ++i) {
      const std::size_t old_pos = run.old_start + (run.kind == Kind::kAdded ? 0 : i);
      const std::size_t new_pos = run.new_start + (run.kind == Kind::kRemoved ? 0 : i);
      lines.push_back({run.kind, old_pos, new_pos});
    }
  }
  return lines;
}

// "-start,count" as diff -u writes it: a count of one is left out, and an
// empty range names the line before it.
std::string Range(char sign, std::size_t pos, std::size_t count) {
  std::string text(1, sign);
  text += std::to_string(count == 0 ? pos : pos + 1);
  if (count != 1) text += "," + std::to_string(count);
  return text;
}

}  // namespace

std::vector<DiffRun> DiffLines(const Lines& old_lines, const Lines& new_lines) {
  const std::size_t n = old_lines.size(), m = new_lines.size();
  std::size_t prefix = 0;
  while (prefix < n && prefix < m && old_lines[prefix] == new_lines[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix && old_lines[n - 1 - suffix] == new_lines[m - 1 - suffix]) {
    ++suffix;
  }
  std::vector<DiffRun> runs;
  AppendRun(runs, Kind::kKept, 0, 0, prefix);
  const std::vector<Kind> edits = ShortestEdit(old_lines, new_lines, prefix, n - suffix, prefix, m - suffix);
  std::size_t old_pos = prefix, new_pos = prefix;
  for (std::size_t i = 0; i < edits.size();) {
    if (edits[i] == Kind::kKept) {
      std::size_t j = i;
      while (j < edits.size() && edits[j] == Kind::kKept) ++j;
      AppendRun(runs, Kind::kKept, old_pos, new_pos, j - i);
      old_pos += j - i;
      new_pos += j - i;
      i = j;
      continue;
    }
    // A stretch of changes reads as its removed lines, then its added ones.
    std::size_t removed = 0, added = 0;
    for (; i < edits.size() && edits[i] != Kind::kKept; ++i) (edits[i] == Kind::kRemoved ? removed : added)++;
    AppendRun(runs, Kind::kRemoved, old_pos, new_pos, removed);
    AppendRun(runs, Kind::kAdded, old_pos + removed, new_pos, added);
    old_pos += removed;
    new_pos += added;
  }
  AppendRun(runs, Kind::kKept, old_pos, new_pos, suffix);
  return runs;
}

std::string UnifiedDiff(const Lines& old_lines, const Lines& new_lines, std::string_view old_name,
                        std::string_view new_name, std::size_t context) {
  const std::vector<DiffLine> lines = Flatten(DiffLines(old_lines, new_lines));
  const auto changed = [&](std::size_t i) { return lines[i].kind != Kind::kKept; };
  std::string out;
  std::size_t i = 0;
  for (;;) {
    while (i < lines.size() && !changed(i)) ++i;
    if (i == lines.size()) break;
    if (out.empty()) out.append("--- ").append(old_name).append("\n+++ ").append(new_name).append("\n");
    const std::size_t start = i >= context ? i - context : 0;
    std::size_t last = i;
    for (std::size_t j = i + 1; j < lines.size();) {
      if (changed(j)) {
        last = j++;
        continue;
      }
      std::size_t k = j;
      while (k < lines.size() && !changed(k)) ++k;
      // Changes closer than twice the context share one hunk.
      if (k == lines.size() || k - j > 2 * context) break;
      j = k;
    }
    const std::size_t end = std::min(lines.size(), last + 1 + context);
    std::size_t old_count = 0, new_count = 0;
    for (std::size_t j = start; j < end; ++j) {
      old_count += lines[j].kind != Kind::kAdded;
      new_count += lines[j].kind != Kind::kRemoved;
    }
    out += "@@ " + Range('-', lines[start].old_pos, old_count) + " " + Range('+', lines[start].new_pos, new_count) +
           " @@\n";
    for (std::size_t j = start; j < end; ++j) {
      const DiffLine& line = lines[j];
      out.push_back(static_cast<char>(line.kind));
      out.append(line.kind == Kind::kAdded ? new_lines[line.new_pos] : old_lines[line.old_pos]);
      out.push_back('\n');
    }
    i = end;
  }
  return out;
}

std::vector<std::string_view> LineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace tavrin
