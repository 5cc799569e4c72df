// The difference of two texts line by line, and the unified diff that shows
// it (the format of "diff -u", which patch(1) applies and every reviewer
// reads).
//
// Lines are compared as bytes. The common start and end are taken off
// first, so a change in the header of a long posting costs the header;
// between them the shortest edit is searched (Myers) up to kMaxEditSearch
// differing lines, past which the rest is shown as removed and added whole:
// still a correct diff, only not the shortest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// One run of lines of a diff: kept (in both), removed (only in the old
// text) or added (only in the new one). old_start and new_start are 0-based
// indexes of the run's first line in each text.
struct DiffRun {
  enum class Kind : char { kKept = ' ', kRemoved = '-', kAdded = '+' };
  Kind kind;
  std::size_t old_start;
  std::size_t new_start;
  std::size_t count;
};

inline constexpr std::size_t kMaxEditSearch = 1000;

// The runs that turn old_lines into new_lines, in order; empty when both are
// empty. Adjacent runs differ in kind; a removal comes before the addition
// that replaces it.
std::vector<DiffRun> DiffLines(const std::vector<std::string_view>& old_lines,
                               const std::vector<std::string_view>& new_lines);

// The unified diff of the two texts with `context` lines around each change,
// headed "--- old_name" and "+++ new_name"; empty when the lines are the
// same. Each line of the result ends with "\n"; the lines are shown as they
// are (the caller escapes what a reader must not be sent).
std::string UnifiedDiff(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines,
                        std::string_view old_name, std::string_view new_name, std::size_t context = 3);

// The lines of text split at "\n" (a "\r" before it is part of the line);
// a last line without "\n" counts, an empty text has none.
std::vector<std::string_view> LineViews(std::string_view text);

}  // namespace tavrin
