/*
 * Keeps a map from Message-ID to postings in step with a log file that other processes may extend
 * or replace. Refresh() reads only the bytes past offset_, or starts over when the file is a
 * different one; ApplyLines() splits them into records and Apply() enters these in the maps.
 * Append() writes at offset_ and passes its own text through the same ApplyLines(), so memory
 * matches what a later reader of the file would build. It needs a Refresh() before it, and again
 * after ApplyUnsaved(), because both clearing and setting loaded_ decide whether offset_ can be
 * relied on.
 */
#include "server/mid_index.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/file_io.h"
#include "server/news_server.h"

namespace tavrin {
namespace {

[[noreturn]] void Fail(const std::string& operation, const std::string& path, int err) {
  throw ENewsServer(operation, path, std::strerror(err));
}

// Reads from offset to the end of the file.
std::string ReadFrom(int fd, off_t offset, const std::string& path) {
  std::string text;
  char buffer[65536];
  for (;;) {
    // pread takes its own offset and leaves the descriptor's position alone, so the loop carries
    // the offset forward itself until a read returns 0.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read index", path, errno);
    }
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

}  // namespace

MidIndex::MidIndex(std::string path) : path_(std::move(path)) {}

void MidIndex::Reset() {
  device_ = 0;
  inode_ = 0;
  offset_ = 0;
  groups_.clear();
  group_ids_.clear();
  coverage_.clear();
  by_mid_.clear();
  without_mid_.clear();
  live_ = 0;
  records_ = 0;
}

void MidIndex::Refresh() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an empty index, not an error. It leaves inode_ and offset_ at 0 with
    // loaded_ set, the state by which Append() knows that it is creating the file.
    if (errno != ENOENT) Fail("open index", path_, errno);
    Reset();
    loaded_ = true;
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close() may change errno, so it is kept first.
    const int err = errno;
    ::close(fd);
    Fail("stat index", path_, err);
  }
  // A rename puts another inode under the path, and a file shorter than offset_ no longer holds
  // what was applied. In both cases the maps describe old contents and are dropped before reading
  // from 0.
  if (!loaded_ || st.st_ino != inode_ || st.st_dev != device_ || st.st_size < offset_) {
    Reset();
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  loaded_ = true;
  if (st.st_size > offset_) {
    try {
      const std::string tail = ReadFrom(fd, offset_, path_);
      // Moves past complete lines only. A half-written last line stays beyond offset_ and is read
      // again, from its start, by the next call.
      offset_ += static_cast<off_t>(ApplyLines(tail));
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  ::close(fd);
}

std::size_t MidIndex::ApplyLines(std::string_view text) {
  std::size_t consumed = 0;
  while (consumed < text.size()) {
    const std::size_t end = text.find('\n', consumed);
    if (end == std::string_view::npos) break;  // an incomplete last line
    const std::string_view line = text.substr(consumed, end - consumed);
    // Set before the line is examined, so a malformed line is skipped yet counted as consumed and
    // does not hold up those after it.
    consumed = end + 1;
    // "+ group n mid": split at the first three blanks; the Message-ID is the rest.
    if (line.size() < 5 || (line[0] != '+' && line[0] != '-') || line[1] != ' ') continue;
    // For "+ a.b 12 <x@y>" a is 5 and b is 8: the group is "a.b", the number 12, and the
    // Message-ID runs from 9 to the end. It may contain blanks, the group may not.
    const std::size_t a = line.find(' ', 2);
    if (a == std::string_view::npos) continue;
    const std::size_t b = line.find(' ', a + 1);
    const std::string_view number_text = line.substr(a + 1, (b == std::string_view::npos ? line.size() : b) - a - 1);
    std::int32_t number = 0;
    const auto [ptr, ec] = std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
    if (ec != std::errc() || ptr != number_text.data() + number_text.size()) continue;
    const std::string_view mid = b == std::string_view::npos ? std::string_view() : line.substr(b + 1);
    Apply(line[0] == '+', line.substr(2, a - 2), number, mid);
  }
  return consumed;
}

// An id is the position in both groups_ and coverage_, so the two must grow together. Ids last
// until Reset().
std::uint32_t MidIndex::GroupId(std::string_view group) {
  const auto found = group_ids_.find(std::string(group));
  if (found != group_ids_.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(groups_.size());
  groups_.emplace_back(group);
  group_ids_.emplace(groups_.back(), id);
  coverage_.push_back(0);
  return id;
}

void MidIndex::Apply(bool added, std::string_view group, std::int32_t number, std::string_view message_id) {
  ++records_;
  const std::uint32_t id = GroupId(group);
  // Deletions raise the coverage too, which is how a record without a posting can mark a number as
  // known.
  coverage_[id] = std::max(coverage_[id], number);
  // Takes out the first match only: one deletion record cancels one addition.
  const auto remove_from = [&](auto& list, auto matches) {
    const auto it = std::find_if(list.begin(), list.end(), matches);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  };
  if (added) {
    if (message_id.empty()) {
      without_mid_[id].push_back(number);
    } else {
      by_mid_[std::string(message_id)].push_back({id, number});
    }
    ++live_;
    return;
  }
  bool removed = false;
  if (message_id.empty()) {
    removed = remove_from(without_mid_[id], [&](std::int32_t n) { return n == number; });
  } else if (const auto found = by_mid_.find(std::string(message_id)); found != by_mid_.end()) {
    removed = remove_from(found->second, [&](const Location& l) { return l.group_id == id && l.number == number; });
    // Contains() tests only whether the key is there, so an entry without locations must not
    // remain.
    if (found->second.empty()) by_mid_.erase(found);
  }
  // A deletion that matched nothing, such as a coverage marker from Rewrite(), leaves the live
  // count as it was.
  if (removed) --live_;
}

std::vector<PostingLocation> MidIndex::Lookup(std::string_view message_id) const {
  std::vector<PostingLocation> locations;
  if (message_id.empty()) return locations;
  const auto found = by_mid_.find(std::string(message_id));
  if (found == by_mid_.end()) return locations;
  for (const Location& l : found->second) locations.push_back({groups_[l.group_id], l.number});
  return locations;
}

bool MidIndex::Contains(std::string_view message_id) const {
  return !message_id.empty() && by_mid_.count(std::string(message_id)) != 0;
}

// 0 for an unknown group means that none of its postings are known to the index.
std::int32_t MidIndex::Coverage(std::string_view group) const {
  const auto found = group_ids_.find(std::string(group));
  return found == group_ids_.end() ? 0 : coverage_[found->second];
}

std::string MidIndex::Format(const IndexRecord& r) {
  return std::string(r.added ? "+ " : "- ") + r.group + " " + std::to_string(r.number) + " " + r.message_id + "\n";
}

void MidIndex::Append(const std::vector<IndexRecord>& records) {
  if (records.empty()) return;
  std::string text;
  for (const auto& r : records) text += Format(r);
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) Fail("open index", path_, errno);
  struct stat st {};
  ::fstat(fd, &st);
  // Takes on the identity of the file just opened, so that the comparison below accepts it.
  if (loaded_ && inode_ == 0 && offset_ == 0) {  // the index is being created
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  if (!loaded_ || st.st_ino != inode_ || st.st_dev != device_) {
    ::close(fd);
    throw ENewsServer("append index", path_, "the index changed without the store lock");
  }
  // Cut an incomplete line a crashed writer left behind, then append.
  bool ok = ::ftruncate(fd, offset_) == 0;
  const char* data = text.data();
  std::size_t left = text.size();
  off_t at = offset_;
  while (ok && left > 0) {
    const ssize_t n = ::pwrite(fd, data, left, at);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, as retrying it could loop for ever.
    ok = n > 0;
    if (ok) {
      data += n;
      left -= static_cast<std::size_t>(n);
      at += n;
    }
  }
  ok = ok && ::fdatasync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) Fail("append index", path_, err);
  // Reached only after the data is synced. On failure the maps and offset_ are unchanged, and
  // whatever was written lies past offset_.
  ApplyLines(text);
  offset_ = at;
}

void MidIndex::ApplyUnsaved(const std::vector<IndexRecord>& records) {
  for (const auto& r : records) Apply(r.added, r.group, r.number, r.message_id);
  // Makes the next Refresh() drop these records, which the file does not have, and makes Append()
  // refuse until then.
  loaded_ = false;
}

std::vector<std::pair<std::string, std::int32_t>> MidIndex::AllCoverage() const {
  std::vector<std::pair<std::string, std::int32_t>> all;
  for (std::size_t i = 0; i < groups_.size(); ++i) all.emplace_back(groups_[i], coverage_[i]);
  return all;
}

void MidIndex::Rewrite(const std::vector<IndexRecord>& live_records,
                       const std::vector<std::pair<std::string, std::int32_t>>& coverage) {
  std::unordered_map<std::string, std::int32_t> top;
  for (const auto& [group, n] : coverage) top[group] = std::max(top[group], n);
  std::string text;
  for (const auto& r : live_records) {
    if (!r.added) continue;
    text += Format(r);
    auto& t = top[r.group];
    // With coverage 7 and live postings 3 and 5, top stays 7 and a marker "- group 7 " follows.
    // With coverage 5, posting 5 sets it to 0 and no marker is needed.
    if (t <= r.number) t = 0;  // the addition carries the coverage itself
  }
  std::vector<std::pair<std::string, std::int32_t>> markers(top.begin(), top.end());
  // The hash map has no fixed order; sorting gives the same file for the same contents.
  std::sort(markers.begin(), markers.end());
  for (const auto& [group, n] : markers) {
    if (n > 0) text += Format({false, group, n, ""});
  }
  try {
    WriteFileAtomically(path_, text, /*refuse_read_only=*/false);
  } catch (const TavrinError& e) {
    throw ENewsServer("rewrite index", path_, e.what());
  }
  // Forces a full read whatever inode number the new file got, so the maps and both counts come
  // from the file itself.
  loaded_ = false;
  Refresh();
}

std::vector<IndexRecord> MidIndex::LiveRecords() const {
  std::vector<IndexRecord> records;
  records.reserve(live_);
  for (const auto& [mid, locations] : by_mid_) {
    for (const Location& l : locations) records.push_back({true, groups_[l.group_id], l.number, mid});
  }
  for (const auto& [id, numbers] : without_mid_) {
    for (std::int32_t n : numbers) records.push_back({true, groups_[id], n, ""});
  }
  // Hash order is arbitrary, so the records are put in order of group and number.
  std::sort(records.begin(), records.end(), [](const IndexRecord& a, const IndexRecord& b) {
    return a.group != b.group ? a.group < b.group : a.number < b.number;
  });
  return records;
}

}  // namespace tavrin
