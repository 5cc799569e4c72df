/*
 * Checks a list of text-and-count lines: how it is built up, how it is tidied for output, and how
 * milliseconds become a duration text. Lines flattens a list into "text=count" strings, so one
 * vector comparison covers order, text and count at once. Separators are lines with empty text,
 * which show up as "=0".
 */
#include "settings/counters.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

std::vector<std::string> Lines(const TCounterList& list) {
  std::vector<std::string> lines;
  for (const auto& l : list) lines.push_back(l.Text + "=" + std::to_string(l.Count));
  return lines;
}

TEST(CountersTest, DefineSeparateAndIncrement) {
  TCounterList list;
  DefineCounter(list, "Spam");
  DefineCounter(list, "SPAM");  // one line whatever the case
  AddCounterSeparator(list);
  AddCounterSeparator(list);  // never two in a row
  DefineCounter(list, "Gruppen");
  IncCounter(list, "Gruppen", "x");
  IncCounter(list, "Gruppen", "y");
  IncCounter(list, "gruppen", "x");
  IncCounter(list, "Neu", "");
  IncCounter(list, "Spam", "X");  // sub-names keep their case
  // Gruppen is 3 because all three calls count on the parent, whatever their case, while x gets
  // two and y one. Neu was not defined beforehand and is appended at the end.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"Spam=1", " - X=1", "=0", "Gruppen=3", " - x=2", " - y=1",
                                                   "Neu=1"}));
}

TEST(CountersTest, CounterCheckTidiesAndWritesTheCounts) {
  struct Row {
    const char* name;
    TCounterList list;
    bool drop_zero;
    std::vector<std::string> after;
    std::int64_t total;
  };
  const Row rows[] = {
      {"zero lines go and separators collapse",
       {{"", 0}, {"a", 0}, {"", 0}, {"b", 2}, {"", 0}, {"c", 0}, {"", 0}, {"", 0}, {"d", 1}, {"", 0}},
       true,
       {"b: 2=2", "=0", "d: 1=1"},
       3},
      {"zero lines stay when asked", {{"a", 0}, {"b", 1}}, false, {"a: 0=0", "b: 1=1"}, 1},
      {"a star takes the count", {{"Spam: * Postings", 3}, {" - abc", 2}}, true, {"Spam: 3 Postings=3", " - abc: 2=2"},
       5},
      {"empty list", {}, true, {}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TCounterList list = r.list;
    std::string step;
    // Sub-lines add to the total as well: the star row gives 3 + 2 = 5.
    EXPECT_EQ(CounterCheck(list, r.drop_zero, step), r.total);
    EXPECT_EQ(Lines(list), r.after);
    EXPECT_EQ(step, "Countercheck: * extrahieren");
  }
}

TEST(CountersTest, DurationText) {
  // 3723456 ms is 1 h, 2 min, 3 s and 456 ms. Hours do not wrap at 24, so 360000000 ms gives 100.
  const std::pair<std::int64_t, const char*> rows[] = {
      {3723456, "1.02.03:456"}, {5004, "0.00.05:004"}, {0, "0.00.00:000"}, {360000000, "100.00.00:000"}};
  for (const auto& [ms, text] : rows) EXPECT_EQ(DurationText(ms), text) << ms;
}

}  // namespace
}  // namespace tavrin
