// The second core of a run over the store: the next postings of a group are
// read and split into the article model on a thread of their own while the
// script works on the one in hand.
//
// What was read ahead is used only while it is what the store holds: the
// reader notes the store's change count before each read, and a posting
// whose count moved since (the script copied, replaced or deleted postings)
// is read again by the run itself, as are the ones after it; so is all that
// was read before a program the script ran and waited for (it may have
// changed the store from outside). The thread
// reads nothing but posting files by their numbers, keeps at most two
// postings in hand, and leaves postings over kMaxReadAhead bytes to the run,
// so that a large posting is never held twice.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "article/artikel.h"
#include "server/news_server.h"

namespace tavrin {

// A posting as the run takes it: its Message-ID, whether it is larger than
// the limit (then not split), whether it is one of our own re-imports, and
// the split posting (none for a gap).
struct PreparedPosting {
  std::int32_t number = 0;
  std::size_t size = 0;
  std::size_t size_limit = 0;
  bool too_large = false;
  bool empty = false;
  bool reimported = false;
  std::string message_id;
  TArtikel article;
};

// Splits text (posting number, as the server gave it) the way the run takes
// a posting.
PreparedPosting PreparePosting(std::int32_t number, std::string text, std::size_t size_limit);

// Whether a posting's header holds our re-import mark.
bool IsReImportedText(std::string_view text);

class PostingPrefetcher {
 public:
  static constexpr std::uint64_t kMaxReadAhead = 1u << 20;
  // At most kAhead postings wait; the reader goes on once half of them are
  // taken, so that neither side wakes the other for every posting.
  static constexpr std::size_t kAhead = 8;

  // Reads first .. last ahead. programs: how many programs the run has
  // waited for so far.
  PostingPrefetcher(std::unique_ptr<PostingReader> reader, std::int32_t first, std::int32_t last,
                    std::size_t size_limit, std::uint64_t programs = 0);
  ~PostingPrefetcher();
  PostingPrefetcher(const PostingPrefetcher&) = delete;
  PostingPrefetcher& operator=(const PostingPrefetcher&) = delete;

  // Posting number (the next one of the walk) as read ahead; none when the
  // run must read it itself (the store changed since, a program ran, it is
  // too large to read ahead, the size limit changed). A failure of the read
  // is thrown here, at the posting it belongs to.
  std::optional<PreparedPosting> Take(std::int32_t number, std::size_t size_limit, std::uint64_t programs = 0);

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
  void Read(std::int32_t first);
  // Waits a little without sleeping for the reader to put an item.
  void AwaitBriefly() const;
  // The item read before a change still stands for what the store holds.
  bool StillHeld(const Item& item) const;

  std::unique_ptr<PostingReader> reader_;
  const std::int32_t last_;
  std::size_t size_limit_;
  std::uint64_t programs_;
  std::mutex mutex_;
  std::condition_variable to_reader_;
  std::condition_variable to_run_;
  std::deque<Item> items_;
  std::atomic<std::size_t> waiting_items_{0};  // items_.size(), read without the lock
  bool reading_ = false;  // the thread may still put items
  bool stop_ = false;
  bool reader_asleep_ = false;
  bool run_asleep_ = false;
  std::thread thread_;
};

}  // namespace tavrin
