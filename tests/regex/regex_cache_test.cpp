#include "regex/regex_cache.h"

#include <gtest/gtest.h>

#include "regex/perlre.h"

namespace tavrin {
namespace {

TEST(RegexCacheTest, RepeatedCompileIsALookup) {
  RegexCache cache;
  TPerlre re(true, 0, &cache);
  re.Compile("a+");
  re.Compile("b+");
  re.Compile("a+");
  re.Compile("a+");  // unchanged pattern on the same instance: not even a look-up
  EXPECT_EQ(cache.Misses(), 2u);
  EXPECT_EQ(cache.Hits(), 1u);
  TPerlre second(true, 0, &cache);
  EXPECT_TRUE(second.Match("a+", "xaay"));
  EXPECT_EQ(cache.Misses(), 2u);
  EXPECT_EQ(cache.Hits(), 2u);
}

TEST(RegexCacheTest, KeyIncludesOptionsAndStudy) {
  RegexCache cache;
  cache.Get("a", 0, true);
  cache.Get("a", PCRE2_CASELESS, true);
  cache.Get("a", 0, false);
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_EQ(cache.Hits(), 0u);
}

TEST(RegexCacheTest, BoundedLeastRecentlyUsedFirst) {
  RegexCache cache(2);
  auto a = cache.Get("a", 0, true);
  cache.Get("b", 0, true);
  cache.Get("a", 0, true);  // a is now the most recent
  cache.Get("c", 0, true);  // drops b
  EXPECT_EQ(cache.Size(), 2u);
  const auto misses = cache.Misses();
  cache.Get("a", 0, true);
  EXPECT_EQ(cache.Misses(), misses);
  cache.Get("b", 0, true);
  EXPECT_EQ(cache.Misses(), misses + 1);
  // A dropped entry stays usable by whoever holds it.
  cache.Get("d", 0, true);
  cache.Get("e", 0, true);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->Code(), nullptr);
}

TEST(RegexCacheTest, ErrorsAreNotCached) {
  RegexCache cache;
  EXPECT_THROW(cache.Get("(", 0, true), EPerlRe);
  EXPECT_THROW(cache.Get("(", 0, true), EPerlRe);
  EXPECT_EQ(cache.Size(), 0u);
}

TEST(RegexCacheTest, CachedInstancesKeepTheirOwnWalk) {
  RegexCache cache;
  TPerlre one(true, 0, &cache), two(true, 0, &cache);
  one.Compile("x");
  two.Compile("x");
  one.SetSubject("xx");
  two.SetSubject("x");
  EXPECT_TRUE(one.MatchNext());
  EXPECT_TRUE(two.MatchNext());
  EXPECT_TRUE(one.MatchNext());
  EXPECT_FALSE(two.MatchNext());
}

}  // namespace
}  // namespace tavrin
