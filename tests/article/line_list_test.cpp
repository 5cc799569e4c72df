#include "article/line_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using Lines = std::vector<std::string>;

// A line of a length that takes one, two or three bytes to write down.
std::string LineOf(std::mt19937& random) {
  static constexpr std::size_t kLengths[] = {0, 1, 15, 127, 128, 300, 16383, 16384, 20000};
  const std::size_t length = kLengths[random() % std::size(kLengths)];
  return std::string(length, static_cast<char>('a' + random() % 26));
}

// The first difference, named briefly: lines here are up to 20,000 characters.
::testing::AssertionResult Same(const LineList& list, const Lines& model) {
  if (list.size() != model.size()) {
    return ::testing::AssertionFailure() << list.size() << " lines instead of " << model.size();
  }
  for (std::size_t i = 0; i < model.size(); ++i) {
    if (list[i] != model[i]) {
      return ::testing::AssertionFailure() << "line " << i << " has " << list[i].size() << " characters beginning with '"
                                           << list[i].substr(0, 1) << "', expected " << model[i].size() << " of '"
                                           << model[i].substr(0, 1) << "'";
    }
  }
  return ::testing::AssertionSuccess();
}

// Every change a script can make, in random order, against a vector of
// strings doing the same: the two must always hold the same lines.
TEST(LineListTest, EditsAgreeWithAVectorOfStrings) {
  std::mt19937 random(20261215);
  LineList list;
  Lines model;
  for (int step = 0; step < 20000; ++step) {
    SCOPED_TRACE(step);
    const std::size_t size = model.size();
    const std::size_t at = size == 0 ? 0 : random() % size;
    switch (random() % 8) {
      case 0:
      case 1: {
        const std::string line = LineOf(random);
        list.push_back(line);
        model.push_back(line);
        break;
      }
      case 2:
        if (size > 0) {
          // A line of another length, or the second half of the line itself.
          if (random() % 3 == 0) {
            list.Set(at, list[at].substr(list[at].size() / 2));
            model[at] = model[at].substr(model[at].size() / 2);
          } else {
            model[at] = LineOf(random);
            list.Set(at, model[at]);
          }
        }
        break;
      case 3: {
        const std::string line = LineOf(random);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), line);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), line);
        break;
      }
      case 4:
        if (size > 0) {
          const std::size_t last = std::min(size, at + random() % 4);
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(at), list.begin() + static_cast<std::ptrdiff_t>(last));
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at), model.begin() + static_cast<std::ptrdiff_t>(last));
        }
        break;
      case 5:
        if (size > 0) {
          list.pop_back();
          model.pop_back();
        }
        break;
      case 6:
        if (size > 0) {
          // A line of the list itself appended to it: the buffer may move.
          const std::string line = model[at];
          list.push_back(list[at]);
          model.push_back(line);
        }
        break;
      case 7:
        if (random() % 50 == 0) {
          list.clear();
          model.clear();
        }
        break;
    }
    ASSERT_TRUE(Same(list, model));
  }
}

TEST(LineListTest, InsertingAListKeepsItsOrderAndMayInsertItself) {
  LineList list = {"a", "d"};
  const LineList middle = {"b", "c"};
  list.insert(list.begin() + 1, middle);
  EXPECT_EQ(list, (Lines{"a", "b", "c", "d"}));
  list.insert(list.end(), list);
  EXPECT_EQ(list, (Lines{"a", "b", "c", "d", "a", "b", "c", "d"}));
}

// Rewriting every line many times over must not let dead text pile up.
TEST(LineListTest, RewrittenLinesLeaveNoGrowingBuffer) {
  LineList list;
  for (int i = 0; i < 1000; ++i) list.push_back(std::string(100, 'x'));
  LineList copy_before = list;
  for (int round = 0; round < 50; ++round) {
    for (std::size_t i = 0; i < list.size(); ++i) list.Set(i, std::string(100 + round % 2 * 50, 'y'));
  }
  EXPECT_EQ(list.size(), 1000u);
  EXPECT_EQ(list[999], std::string(150, 'y'));
  EXPECT_LT(list.BufferSize(), 3 * 1000 * 152u);
  EXPECT_EQ(copy_before[0], std::string(100, 'x'));
}

}  // namespace
}  // namespace tavrin
