// The other cores of a run over the store: the next postings of a group are
// read and split into the article model on reader threads of their own
// while the script works on the one in hand, and handed to the run in the
// order of their numbers.
//
// What was read ahead is used only while it is what the store holds: a
// reader notes the store's change count before each read, and a posting
// whose count moved since (the script copied, replaced or deleted postings)
// is read again by the run itself, as are the ones after it; so is all that
// was read before a program the script ran and waited for (it may have
// changed the store from outside). The readers read nothing but posting
// files by their numbers (open, read, close), keep at most kAhead postings
// waiting beyond the one the run takes next, and leave postings over
// kMaxReadAhead bytes to the run, so that a large posting is never held
// twice. The run waits on a condition, never in a spin.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "article/artikel.h"
#include "server/news_server.h"

namespace tavrin {

// A posting as the run takes it: its Message-ID, whether it is larger than
// the limit (then not split), whether it is one of our own re-imports, and
// the split posting (none for a gap).
struct PreparedPosting {
  std::int32_t number = 0;
  unsigned reader = 0;  // the reader thread that split it
  std::size_t size = 0;
  std::size_t size_limit = 0;
  bool too_large = false;
  bool empty = false;
  bool reimported = false;
  std::string message_id;
  TArtikel article;
};

// Splits text (posting number, as the server gave it) the way the run takes
// a posting; the article of reuse lends its room.
PreparedPosting PreparePosting(std::int32_t number, std::string text, std::size_t size_limit,
                               PreparedPosting reuse = {});

// Whether a posting's header holds our re-import mark.
bool IsReImportedText(std::string_view text);

class PostingPrefetcher {
 public:
  static constexpr std::uint64_t kMaxReadAhead = 1u << 20;
  // At most this many postings, and about this many bytes of their texts,
  // wait beyond the one the run takes next; the readers go on once half of
  // it is taken, so that they sleep and wake seldom.
  static constexpr std::size_t kAhead = 256;
  static constexpr std::uint64_t kAheadBytes = 16u << 20;
  // A run that waits is woken when this many postings in a row are ready.
  static constexpr std::size_t kWakeBatch = 16;

  // The readers a machine's cores give: one core is the run's, and past
  // four the walk waits for the files, not for splitting them.
  static unsigned DefaultReaders();

  // Reads first .. last ahead on `readers` threads. programs: how many
  // programs the run has waited for so far.
  PostingPrefetcher(std::unique_ptr<PostingReader> reader, std::int32_t first, std::int32_t last,
                    std::size_t size_limit, std::uint64_t programs = 0, unsigned readers = DefaultReaders());
  ~PostingPrefetcher();
  PostingPrefetcher(const PostingPrefetcher&) = delete;
  PostingPrefetcher& operator=(const PostingPrefetcher&) = delete;

  // Posting number (the next one of the walk) as read ahead; none when the
  // run must read it itself (the store changed since, a program ran, it is
  // too large to read ahead, the size limit changed). A failure of the read
  // is thrown here, at the posting it belongs to.
  std::optional<PreparedPosting> Take(std::int32_t number, std::size_t size_limit, std::uint64_t programs = 0);
  // A posting taken, done with: its reader frees it or splits the next
  // into its room (memory is freed cheapest by the thread that took it).
  void Recycle(PreparedPosting&& spent);

 private:
  struct Item {
    std::uint64_t changes = 0;
    bool read_here = false;
    std::exception_ptr error;
    std::optional<PreparedPosting> posting;
    std::int32_t number = 0;
  };
  void Start(std::int32_t first);
  void Stop();
  // One reader thread: claims the next number, reads and splits it.
  void Read(unsigned reader);
  Item ReadOne(std::int32_t number, std::vector<char>& room, PreparedPosting reuse) const;
  // Under mutex_: the readers wait while the window is full, and go on
  // once half of it is taken.
  bool WindowFull() const;
  bool RunMayWake() const;
  bool WindowHalfEmpty() const;
  // The item read before a change still stands for what the store holds.
  bool StillHeld(const Item& item) const;

  std::unique_ptr<PostingReader> reader_;  // shared by the readers: it reads by number only
  const std::int32_t last_;
  const unsigned readers_;
  std::size_t size_limit_;
  std::uint64_t programs_;
  std::mutex mutex_;
  std::condition_variable to_readers_;
  std::condition_variable to_run_;
  // Under mutex_: what was read, by number; the next number to claim and
  // the next the run takes; the readers still going.
  std::map<std::int32_t, Item> items_;
  std::int32_t start_ = 0;  // the first number of this reading
  std::uint64_t bytes_ahead_ = 0;  // of the texts in items_
  std::int32_t next_claim_ = 0;
  std::int32_t next_take_ = 0;
  unsigned running_ = 0;
  bool stop_ = false;
  unsigned readers_asleep_ = 0;
  bool run_asleep_ = false;
  std::vector<std::thread> threads_;
  // Under mutex_: the postings done with, by the reader that split them.
  std::vector<std::vector<PreparedPosting>> spent_;
  // The run's alone: what it gave back since its last Take.
  std::vector<PreparedPosting> returned_;
};

}  // namespace tavrin
