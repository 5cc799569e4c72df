#include "server/embedded_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp1252.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "server/posting_text.h"
#include "server/store_lock.h"

namespace tavrin {
namespace {

[[noreturn]] void Fail(const std::string& operation, const std::string& target, int err) {
  throw ENewsServer(operation, target, std::strerror(err), err);
}

// A full disk or quota refuses one posting; the run can go on with the next.
bool IsOutOfSpace(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The reason of a failed file operation, in the store's words.
std::string ReasonOf(const EFileError& e) {
  return e.SystemError() != 0 ? std::strerror(e.SystemError()) : e.what();
}

// The file's bytes, or nullopt when it does not exist.
std::optional<std::string> ReadIfExists(const std::string& path, const std::string& operation) {
  try {
    return ReadFileIfExists(path);
  } catch (const EFileError& e) {
    throw ENewsServer(operation, path, ReasonOf(e));
  }
}

void WriteWhole(const std::string& path, const std::string& text, const std::string& operation) {
  try {
    WriteFileAtomically(path, text, false);
  } catch (const EFileError& e) {
    throw ENewsServer(operation, path, ReasonOf(e), e.SystemError());
  }
}

bool IsReadOnlyError(int err) { return err == EROFS || err == EACCES || err == EPERM; }

// Probing a few numbers one by one is cheaper than listing a large folder;
// past that, the folder is listed, so the cost follows the postings present
// and not the numbers the marks claim.
constexpr std::int64_t kProbeLimit = 16;

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("sync folder", folder, errno);
  const bool ok = ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) Fail("sync folder", folder, err);
}

// Moves a file into place unless the target exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: link() refuses an existing target too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace


EmbeddedStore::EmbeddedStore(std::string folder)
    : folder_(WithoutTrailingSlashes(std::move(folder))), index_(folder_ + "/mid") {
  // A store whose active file is lost is still one: check --repair rebuilds it.
  if (!std::filesystem::is_directory(folder_ + "/Groups")) {
    throw ENewsServer("open store", folder_,
                      "no news store here (create one with: tavrin-store --store " + folder_ + " init)");
  }
}

int EmbeddedStore::LockFd() {
  // Writable() leaves errno as the failed open set it.
  if (!Writable()) Fail("lock store", folder_ + "/lock", errno);
  return lock_fd_;
}

bool EmbeddedStore::Writable() {
  if (lock_fd_ >= 0) return true;
  // Only writers need the lock: a store on a read-only mount, or one the
  // user may only read, can still be listed, read and walked.
  lock_fd_ = ::open((folder_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ >= 0) return true;
  if (IsReadOnlyError(errno)) return false;
  Fail("lock store", folder_ + "/lock", errno);
}

EmbeddedStore::~EmbeddedStore() {
  if (marks_unwritten_) {
    try {
      StoreLock lock(LockFd(), folder_ + "/lock");
      WriteKeptMarks();
      SetWriterMark(WriterState::kIdle);
    } catch (const std::exception& e) {
      // The next writer takes in the postings above the marks on the file.
      LogQuietly(std::string("marks not written: ") + e.what(), 1);
    }
  }
  SyncFolders();
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (mark_fd_ >= 0) ::close(mark_fd_);
  if (log_fd_ >= 0) ::close(log_fd_);
}

void EmbeddedStore::Init(const std::string& folder) {
  std::error_code ec;
  for (const char* sub : {"", "/Groups", "/Mails", "/Mails/mail.out", "/mid"}) {
    std::filesystem::create_directories(folder + sub, ec);
    if (ec) throw ENewsServer("init", folder + sub, ec.message());
  }
  if (!Exists(folder + "/active")) WriteWhole(folder + "/active", "", "init");
  const int fd = ::open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) Fail("init", folder + "/lock", errno);
  ::close(fd);
}

std::string EmbeddedStore::PostingPath(const std::string& group, std::int32_t number) const {
  return folder_ + "/Groups/" + group + "/" + std::to_string(number);
}

const std::vector<GroupMarks>& EmbeddedStore::Active() {
  const std::string path = folder_ + "/active";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Fail("read active", path, errno);
  const std::int64_t stamp[3] = {static_cast<std::int64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size),
                                 st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  if (std::equal(stamp, stamp + 3, active_stamp_)) return active_;
  const auto text = ReadIfExists(path, "read active");
  if (!text) Fail("read active", path, ENOENT);
  active_ = ParseActive(*text, path);
  std::copy(stamp, stamp + 3, active_stamp_);
  // Another writer replaced the file, and took in the postings above the
  // marks that this process had not yet written down.
  marks_unwritten_ = false;
  return active_;
}

std::string EmbeddedStore::WriteTempActive(const std::vector<GroupMarks>& groups) {
  const std::string stem = folder_ + "/" + std::string(kTempPrefix) + "active." + std::to_string(::getpid()) + ".";
  const std::string text = FormatActive(groups);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string temp = stem + std::to_string(temp_counter_++);
    if (WriteNewFile(temp, text)) return temp;
    if (errno != EEXIST) Fail("write active", temp, errno);
  }
  Fail("write active", stem + "*", EEXIST);
}

void EmbeddedStore::InstallActive(const std::string& temp, const std::vector<GroupMarks>& groups) {
  // The rename is made durable with the store's folder later (see
  // SyncFolders): a crash before that leaves the older marks, which the
  // next writer raises to the postings it finds above them.
  const std::string path = folder_ + "/active";
  if (!ReplaceByExchange(temp, path)) Fail("write active", path, errno);
  NoteUnsyncedFolder(folder_);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    active_stamp_[0] = -1;  // re-read on next use
    return;
  }
  active_ = groups;
  marks_unwritten_ = false;
  active_stamp_[0] = static_cast<std::int64_t>(st.st_ino);
  active_stamp_[1] = static_cast<std::int64_t>(st.st_size);
  active_stamp_[2] = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  std::copy(active_stamp_, active_stamp_ + 3, written_stamp_);
}

void EmbeddedStore::KeepMarks(const std::vector<GroupMarks>& groups) {
  // Only when this process wrote the file last (else it is written now, so
  // that no marks of another writer are lost).
  if (!std::equal(active_stamp_, active_stamp_ + 3, written_stamp_)) {
    WriteActive(groups);
    return;
  }
  active_ = groups;
  if (!marks_unwritten_) marks_unwritten_since_ = std::chrono::steady_clock::now();
  marks_unwritten_ = true;
}

void EmbeddedStore::WriteKeptMarks() {
  if (!marks_unwritten_) return;
  const std::vector<GroupMarks> kept = active_;
  // Active() drops them when another writer replaced the file meanwhile:
  // that one took in whatever lay above the marks it read.
  Active();
  if (marks_unwritten_) WriteActive(kept);
  marks_unwritten_ = false;
}

void EmbeddedStore::WriteActive(const std::vector<GroupMarks>& groups) {
  const std::string temp = WriteTempActive(groups);
  try {
    // Synced before its rename, so that it is never found cut short.
    SyncContents({temp}, "write active");
    InstallActive(temp, groups);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

std::vector<GroupMarks> EmbeddedStore::GroupsForWriting() {
  // What waits waits a second at most, so that a crash in a long run takes
  // back no more than the last second's replaces.
  const auto now = std::chrono::steady_clock::now();
  if (marks_unwritten_ && now - marks_unwritten_since_ > std::chrono::seconds(1)) WriteKeptMarks();
  if (!unsynced_folders_.empty() && now - unsynced_since_ > std::chrono::seconds(1)) SyncFolders();
  std::vector<GroupMarks> groups = Active();
  // Unless this process wrote the active file last, another writer may have
  // been killed after storing postings above the marks or before indexing
  // them; a run's replaces, one after the other, skip the look.
  if (std::equal(active_stamp_, active_stamp_ + 3, written_stamp_) && !index_lags_) {
    index_.Open(true);
    return groups;
  }
  AdoptOrphans(groups);
  CatchUpIndex(groups);
  index_lags_ = false;
  return groups;
}

GroupMarks* EmbeddedStore::FindGroup(std::vector<GroupMarks>& groups, const std::string& name) {
  for (auto& g : groups) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

const std::string& EmbeddedStore::HandleGroup(const std::string& operation, std::int32_t handle) const {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) throw ENewsServer(operation, "handle " + std::to_string(handle), "no open group");
  return found->second;
}

std::int32_t EmbeddedStore::LowestPresent(const GroupMarks& g, std::int32_t from) const {
  const std::int64_t high = g.highest, none = std::min<std::int64_t>(high + 1, INT32_MAX);
  std::int64_t n = std::max(from, 1);
  for (const std::int64_t probe_end = std::min(high, n + kProbeLimit - 1); n <= probe_end; ++n) {
    if (Exists(PostingPath(g.name, static_cast<std::int32_t>(n)))) return static_cast<std::int32_t>(n);
  }
  if (n > high) return static_cast<std::int32_t>(none);
  for (const std::int32_t present : ListPostingNumbers(folder_ + "/Groups/" + g.name)) {
    if (present >= n && present <= high) return present;
  }
  return static_cast<std::int32_t>(none);
}

std::int32_t EmbeddedStore::NewsGrpCount() { return static_cast<std::int32_t>(Active().size()); }

std::string EmbeddedStore::NewsGrpName(std::int32_t index) {
  const auto& groups = Active();
  if (index < 0 || static_cast<std::size_t>(index) >= groups.size()) {
    throw ENewsServer("NewsGrpName", std::to_string(index), "no group with this index");
  }
  return groups[static_cast<std::size_t>(index)].name;
}

std::int32_t EmbeddedStore::NewsGrpOpen(const std::string& name) {
  std::vector<GroupMarks> groups = Active();
  if (FindGroup(groups, name) == nullptr) throw ENewsServer("NewsGrpOpen", name, "no such group");
  const std::int32_t handle = next_handle_++;
  handles_[handle] = name;
  return handle;
}

std::int32_t EmbeddedStore::NewsArtNoMin(std::int32_t handle) {
  const std::string& name = HandleGroup("NewsArtNoMin", handle);
  for (const auto& g : Active()) {
    if (g.name == name) return LowestPresent(g, g.lowest);
  }
  throw ENewsServer("NewsArtNoMin", name, "the group is gone");
}

std::int32_t EmbeddedStore::NewsArtNoMax(std::int32_t handle) {
  const std::string& name = HandleGroup("NewsArtNoMax", handle);
  for (const auto& g : Active()) {
    if (g.name == name) return g.highest;
  }
  throw ENewsServer("NewsArtNoMax", name, "the group is gone");
}

std::string EmbeddedStore::NewsArtText(std::int32_t handle, std::int32_t number) {
  const std::string& name = HandleGroup("NewsArtText", handle);
  if (number < 1) return {};
  auto text = ReadIfExists(PostingPath(name, number), "NewsArtText");
  return text ? std::move(*text) : std::string();
}

namespace {

// The posting files of one group, read by their numbers alone.
class StoreFileReader final : public PostingReader {
 public:
  StoreFileReader(std::string folder, std::shared_ptr<const std::atomic<std::uint64_t>> changes)
      : folder_(std::move(folder)), changes_(std::move(changes)) {}
  std::optional<std::uint64_t> Size(std::int32_t number) const override {
    struct stat st {};
    if (number < 1 || ::stat(Path(number).c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }
  std::string Text(std::int32_t number) const override {
    if (number < 1) return {};
    auto text = ReadIfExists(Path(number), "NewsArtText");
    return text ? std::move(*text) : std::string();
  }
  std::uint64_t Changes() const override { return changes_->load(); }
  bool TextsOnlyVanish() const override { return true; }
  // open, read, close: a posting file is never written after its rename,
  // so a read that returns less than it asked for has reached the end (the
  // caller's thread takes no signals that could cut a read short).
  Outcome TextUpTo(std::int32_t number, std::size_t max_bytes, std::string& text,
                   std::vector<char>& room) const override {
    if (number < 1) return Outcome::kGap;
    const std::string path = Path(number);
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT) return Outcome::kGap;
      Fail("NewsArtText", path, errno);
    }
    if (room.size() < max_bytes + 1) room.resize(max_bytes + 1);
    std::size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd.get(), room.data() + got, room.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("NewsArtText", path, errno);
      got += static_cast<std::size_t>(n);
      if (got > max_bytes) return Outcome::kTooLarge;
      if (n == 0 || got < room.size()) break;
    }
    text.assign(room.data(), got);
    return Outcome::kText;
  }

 private:
  std::string Path(std::int32_t number) const { return folder_ + "/" + std::to_string(number); }
  std::string folder_;
  std::shared_ptr<const std::atomic<std::uint64_t>> changes_;
};

}  // namespace

std::unique_ptr<PostingReader> EmbeddedStore::ConcurrentReader(std::int32_t handle) {
  const std::string& name = HandleGroup("NewsArtText", handle);
  // The same place NewsArtText reads: PostingPath(name, number).
  return std::make_unique<StoreFileReader>(folder_ + "/Groups/" + name, changes_);
}

void EmbeddedStore::NewsGrpClose(std::int32_t handle) {
  HandleGroup("NewsGrpClose", handle);
  handles_.erase(handle);
}

bool EmbeddedStore::AdoptOrphans(std::vector<GroupMarks>& groups) {
  bool changed = false;
  for (auto& g : groups) {
    while (g.highest < INT32_MAX && Exists(PostingPath(g.name, g.highest + 1))) {
      ++g.highest;
      changed = true;
    }
  }
  if (changed) WriteActive(groups);
  return changed;
}

void EmbeddedStore::CatchUpIndex(const std::vector<GroupMarks>& groups, bool persist) {
  index_.Open(persist);
  std::vector<IndexRecord> missing;
  const auto take = [&](const GroupMarks& g, std::int32_t n) {
    if (auto text = ReadIfExists(PostingPath(g.name, n), "index posting")) {
      missing.push_back({true, g.name, n, MessageIdOf(*text)});
    }
  };
  for (const auto& g : groups) {
    const std::int64_t covered = index_.Coverage(g.name);
    if (covered >= g.highest) continue;
    if (g.highest - covered <= kProbeLimit) {
      for (std::int64_t n = covered + 1; n <= g.highest; ++n) take(g, static_cast<std::int32_t>(n));
    } else {
      for (const std::int32_t n : ListPostingNumbers(folder_ + "/Groups/" + g.name)) {
        if (n > covered && n <= g.highest) take(g, n);
      }
    }
    // Record how far the index now reaches even when the top numbers are
    // gaps, so that the next writer does not look for them again.
    if (persist && (missing.empty() || missing.back().group != g.name || missing.back().number != g.highest)) {
      missing.push_back({false, g.name, g.highest, ""});
    }
  }
  if (persist) {
    index_.Append(missing);
  } else {
    index_.ApplyUnsaved(missing);
  }
}

bool EmbeddedStore::AddGroup(const std::string& name) {
  if (auto bad = BadGroupName(name)) throw ENewsServer("add group", name, *bad);
  StoreLock lock(LockFd(), folder_ + "/lock");
  std::vector<GroupMarks> groups = Active();
  if (FindGroup(groups, name) != nullptr) return false;
  for (const auto& g : groups) {
    // Positions are kept under the group name in an INI file, whose keys
    // ignore case: two such groups would share one position.
    if (EqualsIgnoringAsciiCase(g.name, name)) {
      throw ENewsServer("add group", name, "the store holds " + g.name + ", which differs only in case");
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(folder_ + "/Groups/" + name, ec);
  if (ec) throw ENewsServer("add group", folder_ + "/Groups/" + name, ec.message());
  SyncFolder(folder_ + "/Groups");
  groups.push_back({name, 1, 0});
  WriteActive(groups);
  return true;
}

bool EmbeddedStore::HoldsMessageId(const std::string& message_id) {
  const auto locations = index_.Lookup(message_id);
  if (locations.empty()) return false;
  std::vector<IndexRecord> stale;
  for (const auto& l : locations) {
    if (Exists(PostingPath(l.group, l.number))) return true;
    stale.push_back({false, l.group, l.number, message_id});
  }
  // A deletion killed between unlinking the posting and recording it left
  // these entries; the posting is gone, so it may come again.
  index_.Append(stale);
  return false;
}

std::string EmbeddedStore::WhereHeld(const std::string& message_id) {
  std::vector<std::string> groups;
  for (const auto& l : index_.Lookup(message_id)) {
    if (std::find(groups.begin(), groups.end(), l.group) == groups.end()) groups.push_back(l.group);
  }
  std::string where;
  for (const auto& g : groups) where += (where.empty() ? "" : ", ") + g;
  return where;
}

std::vector<std::string> EmbeddedStore::ImportTargets(const ImportRequest& r, std::vector<GroupMarks>& groups,
                                                      Refusal& refused) {
  std::vector<std::string> targets;
  if (!r.group.empty()) {
    if (FindGroup(groups, r.group) == nullptr) {
      refused = {Refusal::Kind::kNoSuchGroup, r.group, {}, {}};
    } else {
      targets.push_back(r.group);
    }
    return targets;
  }
  for (const auto& name : NewsgroupsOf(r.text)) {
    if (FindGroup(groups, name) != nullptr && std::find(targets.begin(), targets.end(), name) == targets.end()) {
      targets.push_back(name);
    }
  }
  if (targets.empty()) refused = {Refusal::Kind::kNoGroupOfNewsgroups, {}, {}, {}};
  return targets;
}

std::vector<ImportOutcome> EmbeddedStore::Import(const std::vector<ImportRequest>& requests) {
  const ChangeCount change(*changes_);
  StoreLock lock(LockFd(), folder_ + "/lock");
  const Writing writing(*this);
  std::vector<GroupMarks> groups = GroupsForWriting();
  return ImportLocked(requests, groups);
}

std::vector<ImportOutcome> EmbeddedStore::ImportLocked(const std::vector<ImportRequest>& requests,
                                                       std::vector<GroupMarks>& groups, NameSync name_sync) {
  std::vector<ImportOutcome> outcomes(requests.size());
  std::vector<PendingPosting> pending;
  std::vector<std::string> batch_mids;
  std::string active_temp;
  try {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const ImportRequest& r = requests[i];
      ImportOutcome& out = outcomes[i];
      if (r.text.empty()) {
        out.refused = {Refusal::Kind::kEmpty, {}, {}, {}};
        continue;
      }
      const std::vector<std::string> targets = ImportTargets(r, groups, out.refused);
      if (targets.empty()) continue;
      const std::string text = NormalizeToCrLf(r.text);
      const std::string mid = MessageIdOf(text);
      if (!r.force && !mid.empty() &&
          (std::find(batch_mids.begin(), batch_mids.end(), mid) != batch_mids.end() || HoldsMessageId(mid))) {
        out.refused = {Refusal::Kind::kDuplicate, mid, WhereHeld(mid), {}};
        continue;
      }
      batch_mids.push_back(mid);
      for (const auto& name : targets) {
        GroupMarks& g = *FindGroup(groups, name);
        if (g.highest == INT32_MAX) throw ENewsServer("NewsImport", name, "the group has no numbers left");
        const std::int32_t n = ++g.highest;
        try {
          pending.push_back({WriteTempPosting(name, text), PostingPath(name, n), name, mid, n, false});
        } catch (const ENewsServer& e) {
          // Name the posting by where it came from, not by its temporary file.
          throw ENewsServer("import", r.source.empty() ? name : r.source, e.Reason());
        }
        out.stored.push_back({name, n});
      }
    }
    if (pending.empty()) return outcomes;
    if (name_sync == NameSync::kNow) active_temp = WriteTempActive(groups);
    PublishPostings(pending, active_temp, groups, name_sync);
  } catch (...) {
    // Nothing of the batch is reported stored, so nothing of it may stay:
    // a retry must not find its own postings as duplicates.
    WithdrawPostings(pending);
    if (!active_temp.empty()) ::unlink(active_temp.c_str());
    throw;
  }
  std::vector<IndexRecord> records;
  records.reserve(pending.size());
  for (const auto& p : pending) records.push_back({true, p.group, p.number, p.mid});
  try {
    index_.Append(records);
  } catch (const ENewsServer& e) {
    // The postings are stored and in the marks; the index is a cache that
    // the next writer catches up from the posting files.
    index_lags_ = true;
    LogQuietly("index not updated: " + std::string(e.what()) + " (the next writer catches up)", 1);
  }
  return outcomes;
}

void EmbeddedStore::SyncContents(const std::vector<std::string>& files, const std::string& operation) {
  // Written out together and then waited for, so that a batch costs about
  // one commit of the file system's journal, not one per file.
  constexpr std::size_t kOpenAtOnce = 256;  // well below any limit of open files
  for (std::size_t from = 0; from < files.size(); from += kOpenAtOnce) {
    const std::size_t to = std::min(files.size(), from + kOpenAtOnce);
    std::vector<FileDescriptor> open;
    open.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
      open.emplace_back(::open(files[i].c_str(), O_RDONLY | O_CLOEXEC));
      if (open.back().get() < 0) Fail(operation, files[i], errno);
      ::sync_file_range(open.back().get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    for (std::size_t i = from; i < to; ++i) {
      if (::fdatasync(open[i - from].get()) != 0) Fail(operation, files[i], errno);
    }
  }
}

void EmbeddedStore::PublishPostings(std::vector<PendingPosting>& pending, const std::string& active_temp,
                                    const std::vector<GroupMarks>& groups, NameSync name_sync) {
  // Contents first (the postings' and the new marks' together), then the
  // postings' names, then the marks and the index: whatever a crash
  // interrupts, a posting file under its final name is complete. Only the
  // files and folders written are synced, never the whole file system.
  std::vector<std::string> contents;
  contents.reserve(pending.size() + 1);
  for (const auto& p : pending) contents.push_back(p.temp);
  if (!active_temp.empty()) contents.push_back(active_temp);
  SyncContents(contents, "NewsImport");
  std::vector<std::string> touched;
  for (auto& p : pending) {
    if (!RenameNoReplace(p.temp, p.final_path)) Fail("NewsImport", p.final_path, errno);
    p.published = true;
    if (std::find(touched.begin(), touched.end(), p.group) == touched.end()) touched.push_back(p.group);
  }
  for (const auto& name : touched) {
    const std::string folder = folder_ + "/Groups/" + name;
    if (name_sync == NameSync::kLater) {
      NoteUnsyncedFolder(folder);
      continue;
    }
    SyncFolder(folder);
    std::erase(unsynced_folders_, folder);
  }
  if (active_temp.empty()) {
    KeepMarks(groups);
  } else {
    InstallActive(active_temp, groups);
  }
}

void EmbeddedStore::NoteUnsyncedFolder(const std::string& folder) {
  if (unsynced_folders_.empty()) unsynced_since_ = std::chrono::steady_clock::now();
  if (std::find(unsynced_folders_.begin(), unsynced_folders_.end(), folder) == unsynced_folders_.end()) {
    unsynced_folders_.push_back(folder);
  }
}

void EmbeddedStore::SyncFolders() noexcept {
  // What waits here loses nothing in a crash: a removal undone brings an
  // old version back beside its replacement, older marks are raised again.
  std::vector<std::string> folders;
  folders.swap(unsynced_folders_);
  for (const auto& folder : folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fsync(fd);
    ::close(fd);
  }
}

void EmbeddedStore::WithdrawPostings(const std::vector<PendingPosting>& pending) {
  for (const auto& p : pending) ::unlink((p.published ? p.final_path : p.temp).c_str());
}

std::string EmbeddedStore::WriteTempPosting(const std::string& group, const std::string& text) {
  // The pid keeps the names of concurrent writers apart; a name that a
  // killed process with the same pid left behind is skipped.
  const std::string stem = folder_ + "/Groups/" + group + "/" + std::string(kTempPrefix) + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string temp = stem + std::to_string(temp_counter_++);
    if (WriteNewFile(temp, text)) return temp;
    if (errno != EEXIST) Fail("NewsImport", temp, errno);
  }
  Fail("NewsImport", stem + "*", EEXIST);
}

template <typename Store>
bool EmbeddedStore::Refusable(Store store) {
  last_refusal_ = {};
  try {
    return store();
  } catch (const ENewsServer& e) {
    // What an import wrote is withdrawn when it fails, so the store is as
    // before; a full disk refuses this posting, anything else ends the run.
    if (!IsOutOfSpace(e.SystemError())) throw;
    last_refusal_ = {Refusal::Kind::kNoSpace, {}, e.what(), {}};
    return false;
  }
}

bool EmbeddedStore::NewsImport(const std::string& text, const std::string& group, bool flag1, bool /*flag2*/) {
  last_stored_.clear();
  return Refusable([&] {
    const auto outcomes = Import({{text, group, flag1, ""}});
    last_refusal_ = outcomes.front().refused;
    last_stored_ = outcomes.front().stored;
    return !outcomes.front().stored.empty();
  });
}

std::vector<PostingLocation> EmbeddedStore::PlacesOf(const std::string& message_id) {
  const std::string mid(TrimView(message_id));
  std::vector<PostingLocation> places;
  if (mid.empty()) return places;
  RefreshIndexForReading();
  for (const auto& l : index_.Lookup(mid)) {
    if (Exists(PostingPath(l.group, l.number))) places.push_back(l);
  }
  return places;
}

bool EmbeddedStore::PutBack(const PostingLocation& place, const std::string& text) {
  if (auto bad = BadStoreName(place.group)) throw ENewsServer("put back", place.group, *bad);
  const ChangeCount change(*changes_);
  StoreLock lock(LockFd(), folder_ + "/lock");
  const Writing writing(*this);
  std::vector<GroupMarks> groups = GroupsForWriting();
  GroupMarks* g = FindGroup(groups, place.group);
  if (g == nullptr) throw ENewsServer("put back", place.group, "no such group");
  const std::string path = PostingPath(place.group, place.number);
  if (place.number < 1 || place.number > g->highest || Exists(path)) return false;
  const std::string mid = MessageIdOf(text);
  std::vector<PendingPosting> pending{{WriteTempPosting(place.group, text), path, place.group, mid, place.number, false}};
  std::string active_temp;
  try {
    if (place.number < g->lowest) {
      g->lowest = place.number;
      active_temp = WriteTempActive(groups);
    }
    PublishPostings(pending, active_temp, groups, NameSync::kNow);
  } catch (...) {
    WithdrawPostings(pending);
    if (!active_temp.empty()) ::unlink(active_temp.c_str());
    throw;
  }
  index_.Append({{true, place.group, place.number, mid}});
  return true;
}

bool EmbeddedStore::NewsGroupHolds(const std::string& group, const std::string& message_id) {
  const std::string mid(TrimView(message_id));
  if (mid.empty()) return false;
  RefreshIndexForReading();
  for (const auto& l : index_.Lookup(mid)) {
    if (l.group == group && Exists(PostingPath(l.group, l.number))) return true;
  }
  return false;
}

bool EmbeddedStore::NewsDeleteByMID(const std::string& message_id) {
  const std::string mid(TrimView(message_id));
  if (mid.empty()) return false;
  const ChangeCount change(*changes_);
  StoreLock lock(LockFd(), folder_ + "/lock");
  const Writing writing(*this);
  std::vector<GroupMarks> groups = GroupsForWriting();
  return DeleteLocked(mid, groups, {});
}

bool EmbeddedStore::DeletePosting(const std::string& group, std::int32_t number) {
  if (auto bad = BadStoreName(group)) throw ENewsServer("delete", group, *bad);
  const ChangeCount change(*changes_);
  StoreLock lock(LockFd(), folder_ + "/lock");
  const Writing writing(*this);
  std::vector<GroupMarks> groups = GroupsForWriting();
  if (FindGroup(groups, group) == nullptr) throw ENewsServer("delete", group, "no such group");
  const auto text = ReadIfExists(PostingPath(group, number), "delete");
  if (!text) return false;
  return RemoveLocked(MessageIdOf(*text), {{group, number}}, groups, {}, NameSync::kNow);
}

bool EmbeddedStore::NewsReplace(const std::string& message_id, const std::string& text,
                                const PostingLocation& current) {
  last_stored_.clear();
  return Refusable([&] {
    const std::string mid(TrimView(message_id));
    const ChangeCount change(*changes_);
    StoreLock lock(LockFd(), folder_ + "/lock");
    const Writing writing(*this);
    std::vector<GroupMarks> groups = GroupsForWriting();
    std::vector<PostingLocation> old_places = mid.empty() ? std::vector<PostingLocation>{} : index_.Lookup(mid);
    // The posting being processed goes last: a kill while the old versions
    // are removed then leaves it in place, so the next run does the replace
    // again and no old copy is left beside a new one.
    std::erase(old_places, current);
    old_places.push_back(current);
    std::vector<ImportRequest> requests;
    const auto add_target = [&](const std::string& group) {
      if (FindGroup(groups, group) == nullptr) return;
      for (const auto& r : requests) {
        if (r.group == group) return;
      }
      requests.push_back({text, group, true, "replacement of " + mid});
    };
    for (const auto& place : old_places) add_target(place.group);
    // The groups its Newsgroups field names only when the script changed
    // that field: a copy keeps the original's field, and filing its new text
    // by it would put the posting twice into the original's group.
    const std::vector<std::string> named = NewsgroupsOf(NormalizeToCrLf(text));
    const std::optional<std::string> old_text = ReadIfExists(PostingPath(current.group, current.number), "NewsReplace");
    if (!old_text || NewsgroupsOf(*old_text) != named) {
      for (const auto& group : named) add_target(group);
    }
    if (requests.empty()) {
      last_refusal_ = {Refusal::Kind::kNoSuchGroup, current.group, {}, {}};
      return false;
    }
    // The new names are made durable with the group commit (NameSync): the
    // old versions' removals come after them in the file system's journal,
    // so a crash before the sync undoes the replace whole or leaves old and
    // new side by side, and the contents were synced before their renames.
    const auto outcomes = ImportLocked(requests, groups, NameSync::kLater);
    std::vector<PostingLocation> stored;
    for (const auto& out : outcomes) {
      if (out.stored.empty()) {
        last_refusal_ = out.refused;
        return false;  // cannot happen for a forced import into a held group, but never lose the old one
      }
      stored.insert(stored.end(), out.stored.begin(), out.stored.end());
    }
    // A crash from here on leaves old and new side by side, never neither.
    groups = Active();
    RemoveLocked(mid, old_places, groups, stored, NameSync::kLater);
    last_stored_ = stored;
    return true;
  });
}

bool EmbeddedStore::DeleteLocked(const std::string& mid, std::vector<GroupMarks>& groups,
                                 const std::vector<PostingLocation>& keep) {
  return RemoveLocked(mid, index_.Lookup(mid), groups, keep, NameSync::kNow);
}

bool EmbeddedStore::RemoveLocked(const std::string& mid, const std::vector<PostingLocation>& places,
                                 std::vector<GroupMarks>& groups, const std::vector<PostingLocation>& keep,
                                 NameSync name_sync) {
  std::vector<PostingLocation> locations;
  for (const auto& l : places) {
    if (std::find(keep.begin(), keep.end(), l) == keep.end()) locations.push_back(l);
  }
  if (locations.empty()) return false;
  bool removed = false;
  std::vector<IndexRecord> records;
  std::vector<std::string> touched;
  for (const auto& l : locations) {
    if (::unlink(PostingPath(l.group, l.number).c_str()) == 0) {
      removed = true;
    } else if (errno != ENOENT) {
      Fail("NewsDeleteByMID", PostingPath(l.group, l.number), errno);
    }
    records.push_back({false, l.group, l.number, mid});
    if (std::find(touched.begin(), touched.end(), l.group) == touched.end()) touched.push_back(l.group);
  }
  // The removals are made durable with the next posting stored in the
  // folder or when the store is closed: a crash before that brings an old
  // version back beside its replacement, which loses nothing, and a replace
  // then costs one sync of its folder, not two.
  for (const auto& name : touched) NoteUnsyncedFolder(folder_ + "/Groups/" + name);
  index_.Append(records);
  bool marks_changed = false;
  for (const auto& l : locations) {
    // Only deleting the lowest posting moves the lowest mark.
    GroupMarks* g = FindGroup(groups, l.group);
    if (g == nullptr || l.number != g->lowest) continue;
    g->lowest = LowestPresent(*g, g->lowest);
    marks_changed = true;
  }
  if (marks_changed && name_sync == NameSync::kLater) {
    KeepMarks(groups);
  } else if (marks_changed) {
    WriteActive(groups);
  }
  return removed;
}

void EmbeddedStore::OpenLog() {
  const std::string path = folder_ + "/log";
  if (log_fd_ >= 0) ::close(log_fd_);
  log_fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log_fd_ < 0) Fail("ControlAddLog", path, errno);
  struct stat st {};
  log_size_ = ::fstat(log_fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void EmbeddedStore::RotateLogIfFull(std::size_t adding) {
  if (log_size_ + adding <= log_limit_) return;
  const std::string path = folder_ + "/log";
  struct stat open_file {}, named {};
  const bool same = ::fstat(log_fd_, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 &&
                    open_file.st_ino == named.st_ino && open_file.st_dev == named.st_dev;
  if (same && Writable()) {
    // Under the lock, so that of several processes only one rotates.
    StoreLock lock(LockFd(), folder_ + "/lock");
    if (::stat(path.c_str(), &named) == 0 && named.st_ino == open_file.st_ino &&
        static_cast<std::uint64_t>(named.st_size) + adding > log_limit_) {
      ::rename((path + ".1").c_str(), (path + ".2").c_str());
      ::rename(path.c_str(), (path + ".1").c_str());
    }
  } else if (same) {
    return;  // a log that may not be rotated grows
  }
  OpenLog();  // another process rotated it, or we did
}

void EmbeddedStore::ControlAddLog(const std::string& text, std::int32_t level) {
  const std::string path = folder_ + "/log";
  const std::string line = LocalTimestamp() + " " + std::to_string(level) + " " + OneLine(text) + "\n";
  if (log_fd_ < 0) OpenLog();
  RotateLogIfFull(line.size());
  // One write: O_APPEND keeps lines of several processes whole.
  const ssize_t n = ::write(log_fd_, line.data(), line.size());
  if (n != static_cast<ssize_t>(line.size())) Fail("ControlAddLog", path, n < 0 ? errno : ENOSPC);
  log_size_ += static_cast<std::uint64_t>(n);
}

void EmbeddedStore::LogQuietly(const std::string& text, std::int32_t level) noexcept {
  try {
    ControlAddLog(text, level);
  } catch (...) {
    // The log is where this would have been said; there is no other place.
  }
}

std::vector<std::string> EmbeddedStore::LogFiles() const {
  std::vector<std::string> files;
  for (const char* suffix : {".2", ".1", ""}) {
    if (Exists(folder_ + "/log" + suffix)) files.push_back(folder_ + "/log" + suffix);
  }
  return files;
}

std::string EmbeddedStore::ControlGetGroupsPath() { return folder_ + "/Groups/"; }
std::string EmbeddedStore::ControlGetMailsPath() { return folder_ + "/Mails/"; }
std::string EmbeddedStore::ControlGetPath() { return folder_ + "/"; }

std::vector<GroupListing> EmbeddedStore::List() {
  std::vector<GroupListing> listing;
  for (const auto& g : Active()) {
    GroupListing entry{g, 0};
    entry.marks.lowest = static_cast<std::int32_t>(std::min<std::int64_t>(g.highest + std::int64_t{1}, INT32_MAX));
    for (const std::int32_t n : ListPostingNumbers(folder_ + "/Groups/" + g.name)) {
      if (n < g.lowest || n > g.highest) continue;
      if (entry.count++ == 0) entry.marks.lowest = n;
    }
    listing.push_back(entry);
  }
  return listing;
}

std::optional<std::string> EmbeddedStore::Cat(const std::string& group, std::int32_t number) {
  if (auto bad = BadStoreName(group)) throw ENewsServer("cat", group, *bad);
  if (number < 1) return std::nullopt;
  return ReadIfExists(PostingPath(group, number), "cat");
}

void EmbeddedStore::RefreshIndexForReading() {
  std::vector<GroupMarks> groups = Active();
  if (!Writable()) {
    CatchUpIndex(groups, /*persist=*/false);
    return;
  }
  StoreLock lock(LockFd(), folder_ + "/lock");
  MendAfterKilledWriter();
  GroupsForWriting();
}

std::optional<std::string> EmbeddedStore::CatByMessageId(const std::string& message_id) {
  RefreshIndexForReading();
  for (const auto& l : index_.Lookup(std::string(TrimView(message_id)))) {
    if (auto text = ReadIfExists(PostingPath(l.group, l.number), "cat")) return text;
  }
  return std::nullopt;
}

std::string EmbeddedStore::AddMail(const std::string& mailbox, const std::string& text) {
  if (auto bad = BadStoreName(mailbox)) throw ENewsServer("add mail", mailbox, *bad);
  const std::string folder = folder_ + "/Mails/" + mailbox;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw ENewsServer("add mail", folder, ec.message());
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = std::to_string(std::time(nullptr)) + "." + std::to_string(::getpid()) + "." +
                             std::to_string(random() % 1000000) + ".msg";
    if (Exists(folder + "/" + name)) continue;
    try {
      WriteFileAtomically(folder + "/" + name, NormalizeToCrLf(text), false);
    } catch (const TavrinError& e) {
      throw ENewsServer("add mail", folder + "/" + name, e.what());
    }
    return name;
  }
  throw ENewsServer("add mail", folder, "no free file name");
}

}  // namespace tavrin
