#include "app/seen_mids.h"

#include <cctype>
#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(SeenMidSetTest, AnIdIsSeenOnceWhateverItsCase) {
  SeenMidSet seen;
  EXPECT_TRUE(seen.Insert("<abc@x.example>"));
  EXPECT_FALSE(seen.Insert("<ABC@X.EXAMPLE>"));
  EXPECT_TRUE(seen.Insert("<\xe4@x>"));    // ä
  EXPECT_FALSE(seen.Insert("<\xc4@x>"));   // Ä: the same ID
  EXPECT_TRUE(seen.Insert("<abc@x.example"));  // a prefix is another ID
  EXPECT_TRUE(seen.Insert(""));
  EXPECT_FALSE(seen.Insert(""));
  EXPECT_EQ(seen.size(), 4u);
  seen.clear();
  EXPECT_EQ(seen.size(), 0u);
  EXPECT_TRUE(seen.Insert("<abc@x.example>"));
}

TEST(SeenMidSetTest, AnIdLongerThanItsPlaceCanSayIsStillSeenOnce) {
  SeenMidSet seen;
  const std::string id = "<" + std::string(70000, 'a') + "@x>";
  EXPECT_TRUE(seen.Insert(id));
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(seen.Insert(upper));
  EXPECT_TRUE(seen.Insert(id + "b"));  // another digest
}

TEST(SeenMidSetTest, ManyIdsSurviveTheTableGrowing) {
  SeenMidSet seen;
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(seen.Insert("<" + std::to_string(i) + "@x>")) << i;
  for (int i = 0; i < 20000; ++i) ASSERT_FALSE(seen.Insert("<" + std::to_string(i) + "@X>")) << i;
  EXPECT_EQ(seen.size(), 20000u);
}

}  // namespace
}  // namespace tavrin
