// The embedded news store: a folder of our own that holds a user's real
// postings, robust against crashes and against several processes at once.
//
// Writers (imports, deletions, new groups) hold an exclusive flock on
// <store>/lock for each change; readers take no lock, because every file
// appears by rename. Posting files are written to a temporary name, synced
// and renamed into place, and never modified afterwards. Only the files and
// folders written are synced, never the whole file system, and the
// contents of a batch together.
//
// An import reports a posting stored once its contents and its name are
// durable, and writes the marks (the active file, synced before it is
// exchanged into place). A replace syncs the new version's contents before
// its rename and leaves the rest to the group commit: the new names, the
// removals of the old versions and the marks (kept in memory meanwhile)
// are written and synced a second later at most, or when the store is
// closed. The file system's journal keeps a removal from becoming durable
// before the rename that came before it, so a crash in that second undoes
// a replace or leaves old and new side by side, never neither. The index
// commits unsynced; it is a cache that the next writer catches up from the
// postings.
//
// So a kill -9 at any moment loses nothing that was reported; what a kill
// or a crash leaves half done (a posting above the highest mark, a
// temporary file, a lagging index) is finished by the next writer or by
// Check().
//
// Numbers only grow and are never reused; deleting leaves a gap.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/mid_index.h"
#include "server/news_server.h"
#include "server/store_files.h"

namespace tavrin {

struct ImportRequest {
  std::string text;   // any line ends; stored with CR LF
  std::string group;  // empty: the groups of the Newsgroups field that the store holds
  bool force = false; // store even when the Message-ID is already there
  std::string source; // where the text came from, for error messages
};

struct ImportOutcome {
  std::vector<PostingLocation> stored;  // where the posting went; empty when refused
  Refusal refused;                      // why nothing was stored
};

struct CheckReport {
  std::vector<std::string> problems;  // what was found, one line each
  bool repaired = false;              // the problems were mended
  bool Consistent() const { return problems.empty() || repaired; }
};

struct GroupListing {
  GroupMarks marks;
  std::int64_t count = 0;  // postings present
};

class EmbeddedStore final : public NewsServer, public UndoableStore {
 public:
  // Opens an existing store; throws ENewsServer when the folder is none.
  explicit EmbeddedStore(std::string folder);
  ~EmbeddedStore() override;
  EmbeddedStore(const EmbeddedStore&) = delete;
  EmbeddedStore& operator=(const EmbeddedStore&) = delete;

  // Creates the store's folders and files where missing.
  static void Init(const std::string& folder);

  std::int32_t NewsGrpCount() override;
  std::string NewsGrpName(std::int32_t index) override;
  std::int32_t NewsGrpOpen(const std::string& name) override;
  std::int32_t NewsArtNoMin(std::int32_t handle) override;
  std::int32_t NewsArtNoMax(std::int32_t handle) override;
  std::string NewsArtText(std::int32_t handle, std::int32_t number) override;
  void NewsGrpClose(std::int32_t handle) override;
  bool NewsDeleteByMID(const std::string& message_id) override;
  bool NewsImport(const std::string& text, const std::string& group, bool flag1, bool flag2) override;
  // Under one hold of the lock: the new posting into every group that held
  // the old one and those of its Newsgroups field, then the old ones removed.
  bool NewsReplace(const std::string& message_id, const std::string& text,
                   const PostingLocation& current) override;
  bool NewsGroupHolds(const std::string& group, const std::string& message_id) override;
  std::unique_ptr<PostingReader> ConcurrentReader(std::int32_t handle) override;
  // Why the last NewsImport or NewsReplace did not store: no such group, the
  // Message-ID already there (and where), no space left.
  Refusal LastRefusal() const override { return last_refusal_; }
  void ControlAddLog(const std::string& text, std::int32_t level) override;
  UndoableStore* Undoable() override { return this; }
  // UndoableStore
  std::vector<PostingLocation> PlacesOf(const std::string& message_id) override;
  std::optional<std::string> TextAt(const PostingLocation& place) override { return Cat(place.group, place.number); }
  // Durably, into the index; the lowest mark comes down to it where need be.
  bool PutBack(const PostingLocation& place, const std::string& text) override;
  bool Remove(const PostingLocation& place) override { return DeletePosting(place.group, place.number); }
  std::vector<PostingLocation> LastStored() const override { return last_stored_; }
  std::string ControlGetGroupsPath() override;
  std::string ControlGetMailsPath() override;
  std::string ControlGetPath() override;

  // Administration. AddGroup returns false when the group exists already.
  bool AddGroup(const std::string& name);
  // Imports under one hold of the lock, durably, in order.
  std::vector<ImportOutcome> Import(const std::vector<ImportRequest>& requests);
  std::vector<GroupListing> List();
  // The posting of that group and number, or of that Message-ID; nullopt if none.
  std::optional<std::string> Cat(const std::string& group, std::int32_t number);
  std::optional<std::string> CatByMessageId(const std::string& message_id);
  // Removes the one posting of that group and number (a copy elsewhere
  // under its Message-ID stays); false when there is none.
  bool DeletePosting(const std::string& group, std::int32_t number);
  // Stores a waiting mail in Mails/<mailbox>/ and returns its file name.
  std::string AddMail(const std::string& mailbox, const std::string& text);

  // Compares the active file and the index with the posting files; with
  // repair, mends what it found: marks raised or lowered to the files,
  // group folders without an entry taken in, leftover temporary files
  // removed, the index rebuilt. No posting file is ever removed.
  CheckReport Check(bool repair);

  // The mark a writer sets in the store's folder while it changes posting
  // files, the index or the active file (the file holds "1", and "0" when
  // no change is under way). Found set by the next writer (or run that may
  // write), under the lock, it tells that one was killed: the store is then
  // checked and mended as Check(true) does, and the mending logged.
  // A process that keeps the marks of its replaces in memory (see
  // KeepMarks) leaves "2 PID" between its changes: mended only once that
  // process is gone, and then by raising the marks alone.
  static constexpr const char* kWriterMark = "writing";
  static bool WriterMarkLeft(const std::string& folder);
  // What a run does when it opens the store: mends it when a writer's mark
  // is there and the store may be written (one look otherwise).
  void MendIfAWriterWasKilled();

  const std::string& Folder() const { return folder_; }

  // The log is rotated past this size (log -> log.1 -> log.2; older go).
  static constexpr std::uint64_t kDefaultLogLimit = 16u << 20;
  void SetLogLimit(std::uint64_t bytes) { log_limit_ = bytes; }
  // The log files from oldest to newest.
  std::vector<std::string> LogFiles() const;
  std::string PostingPath(const std::string& group, std::int32_t number) const;

 private:
  // Counts the changes to posting files as they begin and end (Import,
  // NewsReplace, NewsDeleteByMID), for readers on other threads.
  class ChangeCount {
   public:
    explicit ChangeCount(std::atomic<std::uint64_t>& count) : count_(count) { ++count_; }
    ~ChangeCount() { ++count_; }
    ChangeCount(const ChangeCount&) = delete;
    ChangeCount& operator=(const ChangeCount&) = delete;

   private:
    std::atomic<std::uint64_t>& count_;
  };
  std::shared_ptr<std::atomic<std::uint64_t>> changes_ = std::make_shared<std::atomic<std::uint64_t>>(0);

  // The writer mark for one scope under the lock: left in place when the
  // scope ends by an exception, as the change may be half done.
  class Writing {
   public:
    explicit Writing(EmbeddedStore& store);
    ~Writing();
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

   private:
    EmbeddedStore& store_;
    int exceptions_;
  };
  // Under the lock: mends what a killed writer left, when its mark is there.
  void MendAfterKilledWriter();
  enum class WriterState { kIdle, kChanging, kMarksKept };
  static WriterState WriterMarkState(const std::string& folder);
  void SetWriterMark(WriterState state);
  CheckReport CheckLocked(bool repair);

  // The active file, re-read when it changed on disk.
  const std::vector<GroupMarks>& Active();
  void WriteActive(const std::vector<GroupMarks>& groups);
  GroupMarks* FindGroup(std::vector<GroupMarks>& groups, const std::string& name);
  const std::string& HandleGroup(const std::string& operation, std::int32_t handle) const;
  // Under the lock: takes in postings a crash left above a group's highest
  // mark, and indexes postings the index has no record of.
  bool AdoptOrphans(std::vector<GroupMarks>& groups);
  // Brings the index up to the posting files before a look-up: under the
  // lock when the store may be written, in memory only when not.
  void RefreshIndexForReading();
  // persist false: a store that cannot be written learns in memory only.
  void CatchUpIndex(const std::vector<GroupMarks>& groups, bool persist = true);
  // Under the lock: the Message-ID names a posting still present. Index
  // entries whose posting is gone are dropped on the way.
  bool HoldsMessageId(const std::string& message_id);
  std::vector<std::string> ImportTargets(const ImportRequest& r, std::vector<GroupMarks>& groups,
                                         Refusal& refused);
  struct PendingPosting {
    std::string temp, final_path, group, mid;
    std::int32_t number;
    bool published;  // renamed to its final name
  };
  // When the folders of new postings are synced: before the call returns
  // (an import, whose posting is then reported stored), or with the next
  // sync of that folder, a second later at most (a replace, whose old
  // version stays until its removal is as durable).
  enum class NameSync { kNow, kLater };
  void PublishPostings(std::vector<PendingPosting>& pending, const std::string& active_temp,
                       const std::vector<GroupMarks>& groups, NameSync name_sync);
  // fdatasync of each file, all written out first.
  void SyncContents(const std::vector<std::string>& files, const std::string& operation);
  // The marks under a temporary name in the store's folder, and that file
  // renamed over the active file.
  std::string WriteTempActive(const std::vector<GroupMarks>& groups);
  void InstallActive(const std::string& temp, const std::vector<GroupMarks>& groups);
  // The marks of a replace: kept in memory and written with the group
  // commit (WriteKeptMarks), a second later at most or when the store is
  // closed. Other processes meanwhile read the older marks; their writers
  // take in the postings above them.
  void KeepMarks(const std::vector<GroupMarks>& groups);
  void WriteKeptMarks();
  void WithdrawPostings(const std::vector<PendingPosting>& pending);
  // The folders whose changes (removed postings, a renamed active file)
  // are made durable later: with the next posting stored in a group
  // folder, else by the first write a second later or when the store is
  // closed.
  void NoteUnsyncedFolder(const std::string& folder);
  void SyncFolders() noexcept;
  // Under the lock: the marks, after taking in what another writer left
  // undone (AdoptOrphans, CatchUpIndex).
  std::vector<GroupMarks> GroupsForWriting();
  // The work of Import and NewsDeleteByMID, with the lock held.
  std::vector<ImportOutcome> ImportLocked(const std::vector<ImportRequest>& requests, std::vector<GroupMarks>& groups,
                                          NameSync name_sync = NameSync::kNow);
  bool DeleteLocked(const std::string& mid, std::vector<GroupMarks>& groups,
                    const std::vector<PostingLocation>& keep);
  // Removes the postings at places (recorded under mid) but those in keep.
  bool RemoveLocked(const std::string& mid, const std::vector<PostingLocation>& places,
                    std::vector<GroupMarks>& groups, const std::vector<PostingLocation>& keep, NameSync name_sync);
  // "group, group" for a Message-ID the index holds; empty otherwise.
  std::string WhereHeld(const std::string& message_id);
  // Runs store() and keeps a full disk as the refusal of this posting.
  template <typename Store>
  bool Refusable(Store store);
  // The lock file, opened on first use: only writers need it.
  int LockFd();
  // False when the store may only be read (read-only mount or permissions).
  bool Writable();
  // Appends to the log, rotating it past its size limit; a log that cannot
  // be written is left alone.
  void LogQuietly(const std::string& text, std::int32_t level) noexcept;
  void OpenLog();
  void RotateLogIfFull(std::size_t adding);
  std::int32_t LowestPresent(const GroupMarks& g, std::int32_t from) const;
  // Writes a posting under a fresh temporary name in its group folder.
  std::string WriteTempPosting(const std::string& group, const std::string& text);

  std::string folder_;  // without trailing "/"
  int lock_fd_ = -1;
  int mark_fd_ = -1;
  int log_fd_ = -1;
  std::uint64_t log_size_ = 0;  // of the log file as this process knows it
  std::uint64_t log_limit_ = kDefaultLogLimit;
  // The active file as last read
  std::vector<GroupMarks> active_;
  std::int64_t active_stamp_[3] = {-1, -1, -1};
  MidIndex index_;
  std::map<std::int32_t, std::string> handles_;
  std::int32_t next_handle_ = 1;
  std::uint64_t temp_counter_ = 0;
  Refusal last_refusal_;
  std::vector<PostingLocation> last_stored_;
  std::vector<std::string> unsynced_folders_;
  std::chrono::steady_clock::time_point unsynced_since_;
  bool marks_unwritten_ = false;  // active_ is ahead of the file
  std::chrono::steady_clock::time_point marks_unwritten_since_;
  // The stamp of the active file as this process last wrote it.
  std::int64_t written_stamp_[3] = {-2, -2, -2};
  bool index_lags_ = false;  // an index write failed
};

}  // namespace tavrin
