#include "app/posting_prefetch.h"

#include <algorithm>
#include <csignal>
#include <pthread.h>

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

PreparedPosting PreparePosting(std::int32_t number, std::string text, std::size_t size_limit,
                               PreparedPosting reuse) {
  PreparedPosting p;
  p.article = std::move(reuse.article);
  p.number = number;
  p.size = text.size();
  p.size_limit = size_limit;
  if (text.size() > size_limit) {
    p.too_large = true;
    p.message_id = MessageIdOf(text);
    return p;
  }
  MakeCrLf(text);
  p.message_id = MessageIdOf(text);
  p.reimported = IsReImportedText(text);
  p.empty = text.empty();
  if (!p.empty) p.article.SetText(std::move(text));
  return p;
}

unsigned PostingPrefetcher::DefaultReaders() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1U, 1U, 4U);
}

PostingPrefetcher::PostingPrefetcher(std::unique_ptr<PostingReader> reader, std::int32_t first, std::int32_t last,
                                     std::size_t size_limit, std::uint64_t programs, unsigned readers)
    : reader_(std::move(reader)), last_(last), readers_(std::max(readers, 1U)), size_limit_(size_limit),
      programs_(programs) {
  Start(first);
}

PostingPrefetcher::~PostingPrefetcher() { Stop(); }

void PostingPrefetcher::Start(std::int32_t first) {
  start_ = first;
  next_claim_ = first;
  next_take_ = first;
  if (first > last_) return;
  const unsigned count = static_cast<unsigned>(
      std::min<std::int64_t>(readers_, static_cast<std::int64_t>(last_) - first + 1));
  running_ = count;
  spent_.resize(readers_);
  for (unsigned i = 0; i < count; ++i) {
    threads_.emplace_back([this, i] {
      // A signal is the run's: taken here it could cut a read short.
      sigset_t all;
      ::sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
      Read(i);
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        --running_;
        wake = run_asleep_;
      }
      if (wake) to_run_.notify_one();
    });
  }
}

bool PostingPrefetcher::RunMayWake() const {
  // A run faster than its readers (a short script) would sleep and wake for
  // every posting: it wakes when a few in a row are ready, or the last.
  std::int32_t n = next_take_;
  for (std::size_t ready = 0; ready < kWakeBatch; ++ready, ++n) {
    if (n > last_ || !items_.contains(n)) return n > last_ || (ready > 0 && n >= next_claim_);
  }
  return true;
}

bool PostingPrefetcher::WindowFull() const {
  return static_cast<std::int64_t>(next_claim_) - next_take_ >= static_cast<std::int64_t>(kAhead) ||
         bytes_ahead_ >= kAheadBytes;
}

bool PostingPrefetcher::WindowHalfEmpty() const {
  return static_cast<std::int64_t>(next_claim_) - next_take_ <= static_cast<std::int64_t>(kAhead / 2) &&
         bytes_ahead_ <= kAheadBytes / 2;
}

void PostingPrefetcher::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  to_readers_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  stop_ = false;
  running_ = 0;
  items_.clear();
  bytes_ahead_ = 0;
  spent_.clear();
}

void PostingPrefetcher::Recycle(PreparedPosting&& spent) {
  // Handed over with the next Take, under the lock it takes anyway.
  returned_.push_back(std::move(spent));
}

void PostingPrefetcher::Read(unsigned reader) {
  std::vector<char> room;
  std::unique_lock lock(mutex_);
  // One hold of the lock per posting: what was read goes in, the next
  // number comes out.
  for (;;) {
    if (!stop_ && next_claim_ <= last_ && WindowFull()) {
      ++readers_asleep_;
      to_readers_.wait(lock, [&] { return stop_ || next_claim_ > last_ || WindowHalfEmpty(); });
      --readers_asleep_;
    }
    if (stop_ || next_claim_ > last_) return;
    const std::int32_t n = next_claim_++;
    PreparedPosting reuse;
    if (!spent_[reader].empty()) {
      reuse = std::move(spent_[reader].back());
      spent_[reader].pop_back();
    }
    lock.unlock();
    Item item = ReadOne(n, room, std::move(reuse));
    if (item.posting) item.posting->reader = reader;
    lock.lock();
    bytes_ahead_ += item.posting ? item.posting->size : 0;
    items_.emplace(n, std::move(item));
    if (run_asleep_ && RunMayWake()) to_run_.notify_one();
  }
}

PostingPrefetcher::Item PostingPrefetcher::ReadOne(std::int32_t number, std::vector<char>& room,
                                                   PreparedPosting reuse) const {
  Item item;
  item.number = number;
  item.changes = reader_->Changes();
  try {
    std::string text;
    switch (reader_->TextUpTo(number, kMaxReadAhead, text, room)) {
      case PostingReader::Outcome::kTooLarge:
        item.read_here = true;
        break;
      case PostingReader::Outcome::kGap:
        item.posting = PreparePosting(number, std::string(), size_limit_, std::move(reuse));
        break;
      case PostingReader::Outcome::kText:
        item.posting = PreparePosting(number, std::move(text), size_limit_, std::move(reuse));
        break;
    }
  } catch (...) {
    item.error = std::current_exception();
  }
  return item;
}

bool PostingPrefetcher::StillHeld(const Item& item) const {
  // A replace or copy of the run changed the store since the item was
  // read; where postings only vanish, the text is good if its file is there
  // (a gap stays a gap: numbers are not given twice). Starting the reading
  // again after every replace would cost more than the replace.
  if (!reader_->TextsOnlyVanish() || item.error || item.read_here || !item.posting.has_value()) return false;
  const std::optional<std::uint64_t> size = reader_->Size(item.number);
  if (item.posting->empty) return !size.has_value() || *size == 0;
  return size.has_value() && *size == item.posting->size;
}

std::optional<PreparedPosting> PostingPrefetcher::Take(std::int32_t number, std::size_t size_limit,
                                                       std::uint64_t programs) {
  if (number > last_) return std::nullopt;
  Item item;
  bool found = false, wake = false;
  {
    std::unique_lock lock(mutex_);
    // While a reader goes on, a number from the start on comes.
    const auto ready = [&] { return items_.contains(number) || running_ == 0 || number < start_; };
    if (!ready()) {
      run_asleep_ = true;
      to_run_.wait(lock, ready);
      run_asleep_ = false;
    }
    if (const auto it = items_.find(number); it != items_.end()) {
      item = std::move(it->second);
      found = true;
    }
    // Passed over, they would wait for nothing.
    for (auto it = items_.begin(); it != items_.end() && it->first <= number; it = items_.erase(it)) {
      bytes_ahead_ -= it->second.posting ? it->second.posting->size : 0;
    }
    next_take_ = number + 1;
    wake = readers_asleep_ > 0 && WindowHalfEmpty();
    for (PreparedPosting& spent : returned_) {
      if (spent.reader < spent_.size() && spent_[spent.reader].size() < kAhead) {
        spent_[spent.reader].push_back(std::move(spent));
      }
    }
    returned_.clear();
  }
  if (wake) to_readers_.notify_all();
  const bool fresh = found && size_limit == size_limit_ && programs == programs_ &&
                     (item.changes == reader_->Changes() || StillHeld(item));
  if (!fresh) {
    // What was read ahead may no longer be what the store holds: the run
    // reads this posting itself, and the reading starts again after it.
    Stop();
    size_limit_ = size_limit;
    programs_ = programs;
    Start(number + 1);
    return std::nullopt;
  }
  if (item.error) std::rethrow_exception(item.error);
  if (item.read_here) return std::nullopt;
  return std::move(item.posting);
}

}  // namespace tavrin
