// The run's counter list (TEinstellungen::Counters): counters, their
// " - " sub-counters, empty separator lines, and the tidying before the
// result is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/einstellungen.h"

namespace tavrin {

// Appends name with count 0 unless a line equals it (ignoring case).
void DefineCounter(TCounterList& list, std::string_view name);
// Appends an empty line unless the list is empty or already ends with one.
void AddCounterSeparator(TCounterList& list);
// Counts name (appended when missing) and, with a sub-name, its sub-counter
// line " - " + sub_name in the counter's block (added at the block's end).
void IncCounter(TCounterList& list, std::string_view name, std::string_view sub_name);

// The tidying before display, each step named as it is reported:
// zero lines (when asked), the total of all counts, doubled, leading and
// trailing separators, and the counts written into the texts ("*" or ": n").
// Returns the total. step is set to the name of each step as it starts.
std::int64_t CounterCheck(TCounterList& list, bool drop_zero_lines, std::string& step);

// "1.02.03:456" for 3,723,456 ms.
std::string DurationText(std::int64_t ms);

}  // namespace tavrin
