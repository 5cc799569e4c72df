// Postings read ahead on a second thread: in order, split as the run splits
// them, never used once the store changed, large ones and failures left to
// the posting they belong to.
#include "app/posting_prefetch.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sched.h>
#include <set>
#include <thread>

namespace tavrin {
namespace {

// Postings in memory, changed by the test as a script's actions would
// change the store.
struct Shelf {
  std::mutex mutex;
  std::map<std::int32_t, std::string> texts;
  std::set<std::int32_t> broken;
  std::atomic<std::uint64_t> changes{0};
  std::atomic<int> reads{0};

  void Change(std::int32_t number, std::string text) {
    ++changes;
    {
      std::lock_guard lock(mutex);
      texts[number] = std::move(text);
    }
    ++changes;
  }
  // What a replace does in a store whose postings only vanish: the old
  // version goes, the new one gets a number above the walk.
  void Replace(std::int32_t old_number, std::int32_t new_number, std::string text) {
    ++changes;
    {
      std::lock_guard lock(mutex);
      texts.erase(old_number);
      texts[new_number] = std::move(text);
    }
    ++changes;
  }
  void WaitForReads(int count) {
    while (reads < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

class ShelfReader final : public PostingReader {
 public:
  explicit ShelfReader(Shelf& shelf, bool only_vanish = false) : shelf_(shelf), only_vanish_(only_vanish) {}
  bool TextsOnlyVanish() const override { return only_vanish_; }
  std::optional<std::uint64_t> Size(std::int32_t number) const override {
    std::lock_guard lock(shelf_.mutex);
    const auto found = shelf_.texts.find(number);
    if (found == shelf_.texts.end()) return std::nullopt;
    return found->second.size();
  }
  std::string Text(std::int32_t number) const override {
    std::string text;
    {
      std::lock_guard lock(shelf_.mutex);
      if (shelf_.broken.contains(number)) throw ENewsServer("NewsArtText", std::to_string(number), "unreadable");
      text = shelf_.texts.at(number);
    }
    ++shelf_.reads;
    return text;
  }
  std::uint64_t Changes() const override { return shelf_.changes; }

 private:
  Shelf& shelf_;
  const bool only_vanish_;
};

std::string Posting(std::int32_t n, const std::string& subject = "s") {
  return "Subject: " + subject + "\nMessage-ID: <" + std::to_string(n) + "@x>\n\nbody " + std::to_string(n) + "\n";
}

constexpr std::size_t kNoLimit = 1u << 30;

TEST(PostingPrefetcherTest, GivesThePostingsInOrderSplitAsTheRunSplitsThem) {
  Shelf shelf;
  shelf.texts = {{1, Posting(1)}, {2, "X-ReImported: Tavrin\n" + Posting(2)}, {4, Posting(4)}};
  PostingPrefetcher ahead(std::make_unique<ShelfReader>(shelf), 1, 4, kNoLimit);
  for (std::int32_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    std::unique_ptr<PreparedPosting> p = ahead.Take(n, kNoLimit);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->number, n);
    EXPECT_EQ(p->empty, n == 3);  // a gap
    EXPECT_EQ(p->reimported, n == 2);
    if (n == 3) continue;
    EXPECT_EQ(p->message_id, "<" + std::to_string(n) + "@x>");
    EXPECT_EQ(p->article.Header.GetValue("Subject"), "s");
    EXPECT_EQ(p->article.Body.size(), 1u);
    EXPECT_EQ(p->article.Body[0], "body " + std::to_string(n));
  }
  EXPECT_FALSE(ahead.Take(5, kNoLimit));  // past the window
}

TEST(PostingPrefetcherTest, WhatWasReadBeforeTheStoreChangedIsReadAgain) {
  Shelf shelf;
  for (std::int32_t n = 1; n <= 4; ++n) shelf.texts[n] = Posting(n, "old");
  PostingPrefetcher ahead(std::make_unique<ShelfReader>(shelf), 1, 4, kNoLimit);
  shelf.WaitForReads(1);
  // The script of an earlier posting replaced 1 and 3 (copies under one
  // Message-ID): nothing read before counts any more.
  shelf.Change(1, Posting(1, "new"));
  shelf.Change(3, Posting(3, "new"));
  EXPECT_FALSE(ahead.Take(1, kNoLimit));  // the run reads it itself
  for (std::int32_t n = 2; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const std::unique_ptr<PreparedPosting> p = ahead.Take(n, kNoLimit);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->article.Header.GetValue("Subject"), n == 3 ? "new" : "old");
  }
}

TEST(PostingPrefetcherTest, WhereTextsOnlyVanishWhatIsStillThereIsNotReadAgain) {
  Shelf shelf;
  for (std::int32_t n = 1; n <= 4; ++n) shelf.texts[n] = Posting(n, "old");
  PostingPrefetcher ahead(std::make_unique<ShelfReader>(shelf, /*only_vanish=*/true), 1, 4, kNoLimit);
  shelf.WaitForReads(4);
  ASSERT_TRUE(ahead.Take(1, kNoLimit));
  // The script of posting 1 replaced it, and posting 3 too (a copy under
  // the same Message-ID): 2 and 4 are still what the store holds.
  shelf.Replace(1, 5, Posting(1, "new"));
  shelf.Replace(3, 6, Posting(3, "new"));
  const std::unique_ptr<PreparedPosting> second = ahead.Take(2, kNoLimit);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->article.Header.GetValue("Subject"), "old");
  EXPECT_EQ(shelf.reads, 4);
  EXPECT_FALSE(ahead.Take(3, kNoLimit));  // gone since: the run finds the gap itself
  const std::unique_ptr<PreparedPosting> fourth = ahead.Take(4, kNoLimit);
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->article.Header.GetValue("Subject"), "old");
}

TEST(PostingPrefetcherTest, WhatWasReadBeforeAProgramRanIsReadAgain) {
  Shelf shelf;
  for (std::int32_t n = 1; n <= 3; ++n) shelf.texts[n] = Posting(n, "old");
  PostingPrefetcher ahead(std::make_unique<ShelfReader>(shelf), 1, 3, kNoLimit, 5);
  shelf.WaitForReads(2);
  ASSERT_TRUE(ahead.Take(1, kNoLimit, 5));
  // The script of posting 1 ran a program that changed posting 2 behind the
  // store's back.
  {
    std::lock_guard lock(shelf.mutex);
    shelf.texts[2] = Posting(2, "new");
  }
  EXPECT_FALSE(ahead.Take(2, kNoLimit, 6));
  const std::unique_ptr<PreparedPosting> third = ahead.Take(3, kNoLimit, 6);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->article.Header.GetValue("Subject"), "old");
}

TEST(PostingPrefetcherTest, LargePostingsAndAChangedLimitAreLeftToTheRun) {
  Shelf shelf;
  shelf.texts = {{1, Posting(1)}, {2, std::string(PostingPrefetcher::kMaxReadAhead + 1, 'x')}, {3, Posting(3)},
                 {4, Posting(4)}};
  PostingPrefetcher ahead(std::make_unique<ShelfReader>(shelf), 1, 4, 20);
  const std::unique_ptr<PreparedPosting> first = ahead.Take(1, 20);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->too_large);  // over the run's limit: not split, but its ID is known
  EXPECT_EQ(first->message_id, "<1@x>");
  EXPECT_FALSE(ahead.Take(2, 20));  // never held beside the one in hand
  // A script option moved the limit: what was split with the old one is read again.
  EXPECT_FALSE(ahead.Take(3, kNoLimit));
  const std::unique_ptr<PreparedPosting> fourth = ahead.Take(4, kNoLimit);
  ASSERT_TRUE(fourth);
  EXPECT_FALSE(fourth->too_large);
}

TEST(PostingPrefetcherTest, AFailureToReadArrivesAtItsPosting) {
  Shelf shelf;
  for (std::int32_t n = 1; n <= 5; ++n) shelf.texts[n] = Posting(n);
  shelf.broken = {3};
  PostingPrefetcher ahead(std::make_unique<ShelfReader>(shelf), 1, 5, kNoLimit);
  EXPECT_TRUE(ahead.Take(1, kNoLimit));
  EXPECT_TRUE(ahead.Take(2, kNoLimit));
  EXPECT_THROW(ahead.Take(3, kNoLimit), ENewsServer);
}

TEST(PostingPrefetcherTest, ReadersFollowTheCoresTheProcessMayUse) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  const struct {
    int cores;
    unsigned readers;
  } rows[] = {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {6, 4}};
  for (const auto& row : rows) {
    if (row.cores > CPU_COUNT(&before)) continue;
    SCOPED_TRACE(row.cores);
    // The first cores this thread may run on, as taskset would give them.
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, given = 0; cpu < CPU_SETSIZE && given < row.cores; ++cpu) {
      if (CPU_ISSET(cpu, &before)) {
        CPU_SET(cpu, &some);
        ++given;
      }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(PostingPrefetcher::DefaultReaders(), row.readers);
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
}

TEST(PostingPrefetcherTest, EndsItsThreadWhenTheRunLeavesTheGroupEarly) {
  Shelf shelf;
  for (std::int32_t n = 1; n <= 1000; ++n) shelf.texts[n] = Posting(n);
  {
    PostingPrefetcher ahead(std::make_unique<ShelfReader>(shelf), 1, 1000, kNoLimit);
    EXPECT_TRUE(ahead.Take(1, kNoLimit));
  }
  // Never more than the posting taken, those that may wait and one in each
  // reader's hand were read.
  EXPECT_LE(shelf.reads, 1 + static_cast<int>(PostingPrefetcher::kAhead + PostingPrefetcher::DefaultReaders()));
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// One reader or many: the postings reach the run in the order of their
// numbers, each as the store holds it when the run takes it, also when an
// import changes one while the walk goes on.
TEST(PostingPrefetcherReadersTest, OneReaderOrManyGiveTheSameWalk) {
  // Far more postings than the window holds, of lengths that differ from
  // one to the next: the room a posting leaves is split into again, and
  // nothing of it may show in a later one.
  constexpr std::int32_t kCount = 1500;
  const auto text = [](std::int32_t n, const std::string& subject) {
    return Posting(n, subject) + std::string(static_cast<std::size_t>(n % 7) * 40, 'b') + "\n";
  };
  const auto walk = [&](unsigned readers) {
    Shelf shelf;
    for (std::int32_t n = 1; n <= kCount; ++n) shelf.texts[n] = text(n, "old");
    PostingPrefetcher ahead(std::make_unique<ShelfReader>(shelf), 1, kCount, kNoLimit, 0, readers);
    std::vector<std::string> seen;
    for (std::int32_t n = 1; n <= kCount; ++n) {
      if (n == 100) shelf.Change(200, text(200, "imported"));
      std::unique_ptr<PreparedPosting> p = ahead.Take(n, kNoLimit);
      std::string subject;
      if (p) {
        EXPECT_EQ(p->number, n);
        subject = p->article.Header.GetValue("Subject");
        const std::vector<std::string> body(p->article.Body.begin(), p->article.Body.end());
        std::vector<std::string> expected = {"body " + std::to_string(n)};
        if (n % 7 != 0) expected.push_back(std::string(static_cast<std::size_t>(n % 7) * 40, 'b'));
        EXPECT_EQ(body, expected) << n;
        ahead.Recycle(std::move(p));
      } else {
        // The run reads it itself, as the store holds it now.
        std::lock_guard lock(shelf.mutex);
        subject = shelf.texts.at(n).substr(9, shelf.texts.at(n).find('\n') - 9);
      }
      seen.push_back(std::to_string(n) + " " + subject);
    }
    return seen;
  };
  const std::vector<std::string> one = walk(1);
  ASSERT_EQ(one.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(one[198], "199 old");
  EXPECT_EQ(one[199], "200 imported");
  for (const unsigned readers : {2U, 4U, 8U}) {
    SCOPED_TRACE(readers);
    EXPECT_EQ(walk(readers), one);
  }
}

}  // namespace
}  // namespace tavrin
