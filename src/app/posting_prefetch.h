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
// twice.
//
// The readers and the run share no lock: each number has its slot in a
// ring, which a reader fills and the run empties in turn, and whoever
// waits sleeps on a futex until the other side wakes it; neither spins.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "article/artikel.h"
#include "platform/wake_word.h"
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

// Splits text (posting number, as the server gave it) into `into` the way
// the run takes a posting; what `into` held lends its room.
void PreparePosting(std::int32_t number, std::string text, std::size_t size_limit, PreparedPosting& into);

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

  // The readers the cores this process may use give (see the .cpp).
  static unsigned DefaultReaders();

  // Reads first .. last ahead on `readers` threads. programs: how many
  // programs the run has waited for so far.
  PostingPrefetcher(std::unique_ptr<PostingReader> reader, std::int32_t first, std::int32_t last,
                    std::size_t size_limit, std::uint64_t programs = 0, unsigned readers = DefaultReaders());
  ~PostingPrefetcher();
  PostingPrefetcher(const PostingPrefetcher&) = delete;
  PostingPrefetcher& operator=(const PostingPrefetcher&) = delete;

  // Posting number (the next one of the walk: numbers come in rising
  // order) as read ahead; none when the run must read it itself (the store
  // changed since, a program ran, it is too large to read ahead, the size
  // limit changed). A failure of the read is thrown here, at the posting it
  // belongs to.
  std::unique_ptr<PreparedPosting> Take(std::int32_t number, std::size_t size_limit, std::uint64_t programs = 0);
  // A posting taken, done with: a reader splits a later one into its room.
  void Recycle(std::unique_ptr<PreparedPosting> spent);
  // A spare larger than this is freed, not kept: the ring would otherwise
  // hold the room of the largest postings long after they passed.
  static constexpr std::size_t kSpareBytes = 64u << 10;

 private:
  // What a reader made of one number, in the slot of its ticket. `ready`
  // is the ticket + 1 of the number the slot holds now: the reader sets it
  // last, the run reads the rest only after it, and a reader fills the slot
  // again only after the run has taken the ticket kAhead below. Between the
  // two the slot's posting is a spare the run gave back, whose room the
  // next reader uses.
  struct Reading {
    std::uint64_t changes = 0;  // the store's change count before the read
    bool read_here = false;     // too large: the run reads it itself
    std::exception_ptr error;
    std::unique_ptr<PreparedPosting> posting;
  };
  struct alignas(64) Slot {
    std::atomic<std::uint32_t> ready{0};
    Reading reading;
  };
  void Start(std::int32_t first);
  void Stop();
  // One reader thread: claims the next ticket, reads and splits its number.
  void Read();
  void ReadInto(Slot& slot, std::int32_t number, std::vector<char>& room) const;
  // A reader sleeps until ticket fits into the window; false once stopped.
  bool AwaitRoom(std::int64_t ticket);
  bool Fits(std::int64_t ticket) const;
  // The run sleeps until its ticket is ready; false when no reader will
  // bring it.
  bool AwaitTicket(std::int64_t ticket);
  // Under no lock: whether a sleeping run has enough to go on with, and
  // whether sleeping readers have room; both may err on the side of waking.
  bool RunMayWake() const;
  bool ReadersMayWake(std::uint32_t taken) const;
  // The run's: empties ticket's slot into what it returns and moves on.
  Reading TakeTicket(std::uint32_t ticket, bool ready);
  // The posting read before a change still stands for what the store holds.
  bool StillHeld(const PreparedPosting& posting) const;

  std::unique_ptr<PostingReader> reader_;  // shared by the readers: it reads by number only
  const std::int32_t last_;
  const unsigned readers_;
  std::size_t size_limit_;
  std::uint64_t programs_;
  std::vector<Slot> ring_;
  // Of this reading: number = start_ + ticket; the run's alone between
  // Stop and Start.
  std::int32_t start_ = 0;
  std::int64_t last_ticket_ = -1;
  std::atomic<std::int64_t> claimed_{0};  // the next ticket a reader claims
  std::atomic<std::uint32_t> taken_{0};   // the next ticket the run takes
  std::atomic<std::uint64_t> bytes_ahead_{0};  // of the texts ready and not taken
  std::atomic<unsigned> running_{0};
  std::atomic<unsigned> readers_asleep_{0};
  std::atomic<bool> run_asleep_{false};
  std::atomic<bool> stop_{false};
  WakeWord to_readers_;
  WakeWord to_run_;
  std::unique_ptr<PreparedPosting> returned_;  // the run's: given back since its last Take
  std::vector<std::thread> threads_;
};

}  // namespace tavrin
