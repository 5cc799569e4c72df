// The Message-ID index of the embedded store: which group and number hold a
// Message-ID, so that deleting by Message-ID and the duplicate test of an
// import cost a look-up, not a walk over the store.
//
// It lives in an SQLite database, <store>/mid/index.db, in WAL mode. SQLite
// rather than LMDB: Debian ships it everywhere, a look-up, an insert and a
// delete go through a B-tree of a few levels whatever the store's size, no
// command loads the index whole (its page cache is a few MB), readers of the
// WAL never block the writer, and a kill at any moment leaves the last
// committed state. LMDB would be as fast but needs its map size chosen in
// advance and a second library for what SQLite does alone.
//
// Commits are not synced (synchronous=NORMAL): a kill loses nothing, and a
// crash of the machine can lose only the last commits, whole and in order.
// That is safe because the index is a cache of the posting files, and each
// group's coverage (the highest number the index has seen, added or
// deleted) is committed together with the entries: what a crash took off
// lies above the coverage, where the next writer reads it from the postings
// again (see EmbeddedStore). An entry whose posting is gone is dropped when
// a look-up meets it.
//
// The index of older stores, an append-only log at <store>/mid/index with
// lines "+ group n message-id" and "- group n message-id", is taken over
// when the store is first opened for writing, and then removed.
//
// Changes must run under the store's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/news_server.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrin {

struct IndexRecord {
  bool added = true;
  std::string group;
  std::int32_t number = 0;
  std::string message_id;  // may be empty: a posting without Message-ID
};

// Reads an index log of the older format, calling take for each complete
// line in order; an incomplete last line (a killed writer's) is skipped.
void ReadIndexLog(std::string_view text, const std::function<void(const IndexRecord&)>& take);

class MidIndex {
 public:
  // folder: the store's mid/ folder.
  explicit MidIndex(std::string folder);
  ~MidIndex();
  MidIndex(const MidIndex&) = delete;
  MidIndex& operator=(const MidIndex&) = delete;

  // Opens the database on first use. For writing (under the store's lock)
  // it is created where missing and an older log is taken over; for
  // reading, a missing database reads as empty and an older log is read
  // into memory. Throws ENewsServer naming the file.
  void Open(bool for_writing);

  std::vector<PostingLocation> Lookup(std::string_view message_id);
  // The highest number of the group that the index has a record for, an
  // addition or a deletion: every posting up to it is known to the index.
  std::int32_t Coverage(std::string_view group);
  // The coverage of every group the index knows.
  std::vector<std::pair<std::string, std::int32_t>> AllCoverage();

  // Applies the records in one transaction and raises the coverage.
  void Append(const std::vector<IndexRecord>& records);
  // Applies the records in memory only (a store that cannot be written).
  void ApplyUnsaved(const std::vector<IndexRecord>& records);

  // One group's entries in the order of their numbers.
  void ForEachEntry(std::string_view group, const std::function<void(std::int32_t, std::string_view)>& take);
  // Drops every entry and the coverage of a group the store no longer has.
  void ForgetGroup(std::string_view group);
  // Sets a group's coverage to exactly this (a rebuild knows it).
  void SetCoverage(std::string_view group, std::int32_t coverage);

  // What SQLite's own check finds wrong with the database; empty when
  // nothing is.
  std::string Damage();
  // Puts the database aside (index.db.damaged) and starts an empty one on
  // the next Open.
  void Discard();

  std::string Path() const { return folder_ + "/index.db"; }
  std::string LogPath() const { return folder_ + "/index"; }

 private:
  void Close();
  void OpenDatabase(bool for_writing);
  void CreateSchema();
  void TakeOverLog();
  void Execute(const char* sql);
  [[noreturn]] void Fail(const std::string& operation) const;
  std::int64_t GroupId(std::string_view group, bool create);
  void Apply(const IndexRecord& r);
  void ApplyInMemory(const IndexRecord& r);
  // Runs the query of that slot with key as its parameter, row by row.
  void EachRow(std::size_t slot, const char* sql, std::string_view key,
               const std::function<void(sqlite3_stmt*)>& take);
  // The statement of that slot, prepared on first use.
  sqlite3_stmt* Prepared(std::size_t slot, const char* sql);

  std::string folder_;
  sqlite3* db_ = nullptr;
  bool writable_ = false;
  bool opened_ = false;
  std::vector<sqlite3_stmt*> statements_;
  // What a store that cannot be written learnt in this process.
  std::unordered_map<std::string, std::vector<PostingLocation>> unsaved_added_;
  std::vector<PostingLocation> unsaved_deleted_;
  std::unordered_map<std::string, std::int32_t> unsaved_coverage_;
};

}  // namespace tavrin
