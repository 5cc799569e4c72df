#include "app/posting_prefetch.h"

#include <algorithm>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <utility>

#include "platform/cp1252.h"
#include "platform/text.h"
#include "server/posting_text.h"

namespace tavrin {

bool IsReImportedText(std::string_view text) {
  // Only the header counts: a body line of that text is what anyone can write.
  LineCursor cursor(text);
  for (std::string_view line; cursor.Next(line) && !line.empty();) {
    if (EqualsIgnoringAsciiCase(line, "X-ReImported: Tavrin")) return true;
  }
  return false;
}

void PreparePosting(std::int32_t number, std::string text, std::size_t size_limit, PreparedPosting& into) {
  into.number = number;
  into.size = text.size();
  into.size_limit = size_limit;
  into.too_large = text.size() > size_limit;
  into.reimported = false;
  into.empty = false;
  if (into.too_large) {
    into.message_id = MessageIdOf(text);
    return;
  }
  MakeCrLf(text);
  into.message_id = MessageIdOf(text);
  into.reimported = IsReImportedText(text);
  into.empty = text.empty();
  if (!into.empty) into.article.SetText(std::move(text));
}

unsigned PostingPrefetcher::DefaultReaders() {
  // The cores this process may run on (taskset, a container's cpuset), not
  // those the machine has.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int count = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  const unsigned cores = count > 0 ? static_cast<unsigned>(count) : std::thread::hardware_concurrency();
  // One core is the run's where there are enough; on one or two, the
  // readers sleep while the run works, and a walk with little script work
  // goes faster with a reader on each. Past four the walk waits for the
  // files, not for splitting them.
  return std::clamp(cores > 2 ? cores - 1 : cores, 1U, 4U);
}

PostingPrefetcher::PostingPrefetcher(std::unique_ptr<PostingReader> reader, std::int32_t first, std::int32_t last,
                                     std::size_t size_limit, std::uint64_t programs, unsigned readers)
    : reader_(std::move(reader)), last_(last), readers_(std::max(readers, 1U)), size_limit_(size_limit),
      programs_(programs), ring_(kAhead) {
  Start(first);
}

PostingPrefetcher::~PostingPrefetcher() { Stop(); }

void PostingPrefetcher::Start(std::int32_t first) {
  start_ = first;
  last_ticket_ = static_cast<std::int64_t>(last_) - first;
  claimed_.store(0);
  taken_.store(0);
  bytes_ahead_.store(0);
  if (first > last_) return;
  const unsigned count = static_cast<unsigned>(std::min<std::int64_t>(readers_, last_ticket_ + 1));
  running_.store(count);
  for (unsigned i = 0; i < count; ++i) {
    threads_.emplace_back([this] {
      // A signal is the run's: taken here it could cut a read short.
      sigset_t all;
      ::sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
      Read();
      // The last reader gone: a run waiting for a number none will bring
      // must not sleep on.
      if (running_.fetch_sub(1) == 1) to_run_.BumpAndWakeAll();
    });
  }
}

void PostingPrefetcher::Stop() {
  stop_.store(true);
  to_readers_.BumpAndWakeAll();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  stop_.store(false);
  running_.store(0);
  readers_asleep_.store(0);
  run_asleep_.store(false);
  // What was read and not taken stays as spares for the next reading.
  for (Slot& slot : ring_) {
    slot.ready.store(0, std::memory_order_relaxed);
    slot.reading.error = nullptr;
    slot.reading.read_here = false;
  }
}

bool PostingPrefetcher::Fits(std::int64_t ticket) const {
  const std::uint32_t taken = taken_.load();
  // The ticket the run takes next always fits: bytes ahead of it must not
  // keep it out.
  return ticket - taken < static_cast<std::int64_t>(kAhead) &&
         (bytes_ahead_.load() < kAheadBytes || ticket == static_cast<std::int64_t>(taken));
}

bool PostingPrefetcher::AwaitRoom(std::int64_t ticket) {
  for (;;) {
    const std::uint32_t gate = to_readers_.Load();
    if (stop_.load()) return false;
    if (Fits(ticket)) return true;
    readers_asleep_.fetch_add(1);
    // Seen asleep, a reader is woken by the run's next move; a run asleep
    // on postings already ready would otherwise wait for a reader that
    // waits for it.
    if (run_asleep_.load() && RunMayWake()) to_run_.BumpAndWakeAll();
    if (!stop_.load() && !Fits(ticket)) to_readers_.SleepWhile(gate);
    readers_asleep_.fetch_sub(1);
  }
}

void PostingPrefetcher::Read() {
  std::vector<char> room;
  for (;;) {
    const std::int64_t ticket = claimed_.fetch_add(1);
    if (ticket > last_ticket_ || !AwaitRoom(ticket)) return;
    Slot& slot = ring_[static_cast<std::size_t>(ticket) % kAhead];
    ReadInto(slot, start_ + static_cast<std::int32_t>(ticket), room);
    if (slot.reading.posting) bytes_ahead_.fetch_add(slot.reading.posting->size);
    slot.ready.store(static_cast<std::uint32_t>(ticket) + 1);
    if (run_asleep_.load() && RunMayWake()) to_run_.BumpAndWakeAll();
  }
}

void PostingPrefetcher::ReadInto(Slot& slot, std::int32_t number, std::vector<char>& room) const {
  slot.reading.changes = reader_->Changes();
  slot.reading.read_here = false;
  slot.reading.error = nullptr;
  // The spare the run left here lends its text's room and its article's.
  std::unique_ptr<PreparedPosting> posting = std::move(slot.reading.posting);
  std::string text;
  if (posting) {
    text = std::move(posting->article.RawText);
    text.clear();
  }
  try {
    switch (reader_->TextUpTo(number, kMaxReadAhead, text, room)) {
      case PostingReader::Outcome::kTooLarge:
        slot.reading.read_here = true;
        break;
      case PostingReader::Outcome::kGap:
        text.clear();
        [[fallthrough]];
      case PostingReader::Outcome::kText:
        if (!posting) posting = std::make_unique<PreparedPosting>();
        PreparePosting(number, std::move(text), size_limit_, *posting);
        slot.reading.posting = std::move(posting);
        break;
    }
  } catch (...) {
    slot.reading.error = std::current_exception();
  }
}

bool PostingPrefetcher::RunMayWake() const {
  // A run faster than its readers (a short script) would sleep and wake for
  // every posting: it wakes when a few in a row are ready, or the last, or
  // when no more come until it takes some (a reader waits for room). A
  // reader about to claim the next number is no reason: with one reader
  // that would be every posting.
  std::int64_t t = taken_.load();
  for (std::size_t ready = 0; ready < kWakeBatch; ++ready, ++t) {
    if (t > last_ticket_) return true;
    if (ring_[static_cast<std::size_t>(t) % kAhead].ready.load() != static_cast<std::uint32_t>(t) + 1) {
      return ready > 0 && readers_asleep_.load() > 0;
    }
  }
  return true;
}

bool PostingPrefetcher::ReadersMayWake(std::uint32_t taken) const {
  // The ticket now next may be held by a reader that saw the window full
  // before the run moved; else the readers wait until half is free, so
  // that they sleep and wake seldom.
  const Slot& next = ring_[taken % kAhead];
  if (static_cast<std::int64_t>(taken) <= last_ticket_ && next.ready.load() != taken + 1) return true;
  return claimed_.load() - taken <= static_cast<std::int64_t>(kAhead / 2 + readers_) &&
         bytes_ahead_.load() <= kAheadBytes / 2;
}

bool PostingPrefetcher::AwaitTicket(std::int64_t ticket) {
  const Slot& slot = ring_[static_cast<std::size_t>(ticket) % kAhead];
  const auto ready = [&] { return slot.ready.load() == static_cast<std::uint32_t>(ticket) + 1; };
  if (ready()) return true;
  for (;;) {
    const std::uint32_t gate = to_run_.Load();
    run_asleep_.store(true);
    if (ready() || running_.load() == 0) break;
    to_run_.SleepWhile(gate);
  }
  run_asleep_.store(false);
  return ready();
}

PostingPrefetcher::Reading PostingPrefetcher::TakeTicket(std::uint32_t ticket, bool ready) {
  Slot& slot = ring_[ticket % kAhead];
  Reading taken;
  if (ready) {
    taken = std::exchange(slot.reading, Reading{});
    if (taken.posting) bytes_ahead_.fetch_sub(taken.posting->size);
  }
  // The reader of ticket + kAhead finds the spare here once the ticket is
  // taken.
  if (!slot.reading.posting) slot.reading.posting = std::move(returned_);
  taken_.store(ticket + 1);
  if (readers_asleep_.load() > 0 && ReadersMayWake(ticket + 1)) to_readers_.BumpAndWakeAll();
  return taken;
}

void PostingPrefetcher::Recycle(std::unique_ptr<PreparedPosting> spent) {
  if (spent && spent->article.RawText.capacity() <= kSpareBytes) returned_ = std::move(spent);
}

bool PostingPrefetcher::StillHeld(const PreparedPosting& posting) const {
  // A replace or copy of the run changed the store since the posting was
  // read; where postings only vanish, the text is good if its file is there
  // (a gap stays a gap: numbers are not given twice). Starting the reading
  // again after every replace would cost more than the replace.
  if (!reader_->TextsOnlyVanish()) return false;
  const std::optional<std::uint64_t> size = reader_->Size(posting.number);
  if (posting.empty) return !size.has_value() || *size == 0;
  return size.has_value() && *size == posting.size;
}

std::unique_ptr<PreparedPosting> PostingPrefetcher::Take(std::int32_t number, std::size_t size_limit,
                                                         std::uint64_t programs) {
  if (number > last_) return nullptr;
  Reading taken;
  bool found = false;
  if (number >= start_ && !threads_.empty()) {
    const auto ticket = static_cast<std::uint32_t>(number - start_);
    // Passed over, they would wait for nothing; a reader may still be
    // filling their slots.
    for (std::uint32_t t = taken_.load(std::memory_order_relaxed); t < ticket; ++t) {
      TakeTicket(t, AwaitTicket(t));
    }
    found = AwaitTicket(ticket);
    taken = TakeTicket(ticket, found);
  }
  const bool fresh = found && size_limit == size_limit_ && programs == programs_ &&
                     (taken.changes == reader_->Changes() ||
                      (!taken.error && !taken.read_here && taken.posting && StillHeld(*taken.posting)));
  if (!fresh) {
    // What was read ahead may no longer be what the store holds: the run
    // reads this posting itself, and the reading starts again after it.
    Stop();
    size_limit_ = size_limit;
    programs_ = programs;
    Start(number + 1);
    return nullptr;
  }
  if (taken.error) std::rethrow_exception(taken.error);
  if (taken.read_here) return nullptr;
  return std::move(taken.posting);
}

}  // namespace tavrin
