#include "app/posting_prefetch.h"

#include <chrono>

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

PreparedPosting PreparePosting(std::int32_t number, std::string text, std::size_t size_limit) {
  PreparedPosting p;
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

PostingPrefetcher::PostingPrefetcher(std::unique_ptr<PostingReader> reader, std::int32_t first, std::int32_t last,
                                     std::size_t size_limit, std::uint64_t programs)
    : reader_(std::move(reader)), last_(last), size_limit_(size_limit), programs_(programs) {
  Start(first);
}

PostingPrefetcher::~PostingPrefetcher() { Stop(); }

void PostingPrefetcher::Start(std::int32_t first) {
  if (first > last_) return;
  reading_ = true;
  thread_ = std::thread([this, first] {
    Read(first);
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      reading_ = false;
      wake = run_asleep_;
    }
    if (wake) to_run_.notify_one();
  });
}

void PostingPrefetcher::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    to_reader_.notify_one();
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  stop_ = false;
  reading_ = false;
  items_.clear();
  waiting_items_ = 0;
}

void PostingPrefetcher::Read(std::int32_t first) {
  for (std::int64_t n = first; n <= last_; ++n) {
    {
      std::unique_lock lock(mutex_);
      if (items_.size() >= kAhead) {
        reader_asleep_ = true;
        to_reader_.wait(lock, [&] { return stop_ || items_.size() <= kAhead / 2; });
        reader_asleep_ = false;
      }
      if (stop_) return;
    }
    Item item;
    item.number = static_cast<std::int32_t>(n);
    item.changes = reader_->Changes();
    try {
      const std::optional<std::uint64_t> size = reader_->Size(item.number);
      if (size && *size > kMaxReadAhead) {
        item.read_here = true;
      } else {
        item.posting = PreparePosting(item.number, size ? reader_->Text(item.number) : std::string(), size_limit_);
      }
    } catch (...) {
      item.error = std::current_exception();
    }
    const bool failed = item.error != nullptr;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
      waiting_items_ = items_.size();
      wake = run_asleep_;
    }
    if (wake) to_run_.notify_one();
    if (failed) return;  // the run meets the failure at this posting
  }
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

void PostingPrefetcher::AwaitBriefly() const {
  // About the time the reader takes for a posting of usual size: a wait on
  // the condition would cost two context switches per posting instead.
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
  while (waiting_items_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
  }
}

std::optional<PreparedPosting> PostingPrefetcher::Take(std::int32_t number, std::size_t size_limit,
                                                       std::uint64_t programs) {
  if (number > last_) return std::nullopt;
  AwaitBriefly();
  Item item;
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    if (items_.empty() && reading_) {
      run_asleep_ = true;
      to_run_.wait(lock, [&] { return !items_.empty() || !reading_; });
      run_asleep_ = false;
    }
    if (items_.empty()) return std::nullopt;
    item = std::move(items_.front());
    items_.pop_front();
    waiting_items_ = items_.size();
    wake = reader_asleep_ && items_.size() <= kAhead / 2;
  }
  if (wake) to_reader_.notify_one();
  const bool in_step = item.number == number;
  const bool fresh = size_limit == size_limit_ && programs == programs_ &&
                     (item.changes == reader_->Changes() || StillHeld(item));
  if (!in_step || !fresh) {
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
