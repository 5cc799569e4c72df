// The Message-ID index of the embedded store: which group and number hold a
// Message-ID, so that deleting by Message-ID and the duplicate test of an
// import cost a look-up, not a walk over the store.
//
// On disk it is an append-only log, one record per line:
//   "+ group n message-id"   posting n of group was stored (message-id may be empty)
//   "- group n message-id"   it was deleted
// A crashed writer can leave an incomplete last line; it is ignored and cut
// off by the next append. The index is a cache: the postings are the truth,
// and the store rebuilds it from them when it lags (see EmbeddedStore).
//
// Not safe for concurrent writers by itself: every method that changes the
// file must run under the store's lock, after Refresh().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/news_server.h"

namespace tavrin {

struct IndexRecord {
  bool added = true;
  std::string group;
  std::int32_t number = 0;
  std::string message_id;
};

class MidIndex {
 public:
  explicit MidIndex(std::string path);
  MidIndex(const MidIndex&) = delete;
  MidIndex& operator=(const MidIndex&) = delete;

  // Reads what others appended since the last call, or everything again
  // when the file was replaced. Throws ENewsServer on a read error.
  void Refresh();

  std::vector<PostingLocation> Lookup(std::string_view message_id) const;
  bool Contains(std::string_view message_id) const;
  // The highest number of the group that the index has a record for, an
  // addition or a deletion: every posting up to it is known to the index.
  std::int32_t Coverage(std::string_view group) const;

  // Appends the records durably (fdatasync) and applies them.
  void Append(const std::vector<IndexRecord>& records);
  // Applies the records in memory only (a store that cannot be written);
  // the next Refresh() reads the file afresh.
  void ApplyUnsaved(const std::vector<IndexRecord>& records);
  // Replaces the whole file atomically by these additions. The given
  // coverage of a group, where it lies above the group's highest addition,
  // is kept as a deletion record without Message-ID, so that postings
  // deleted at the top of a group are not looked for again.
  void Rewrite(const std::vector<IndexRecord>& live_records,
               const std::vector<std::pair<std::string, std::int32_t>>& coverage = {});
  // The coverage of every group the index knows.
  std::vector<std::pair<std::string, std::int32_t>> AllCoverage() const;

  // Every posting the index knows, as additions.
  std::vector<IndexRecord> LiveRecords() const;
  std::size_t LiveCount() const { return live_; }
  std::size_t RecordCount() const { return records_; }
  const std::string& Path() const { return path_; }

 private:
  struct Location {
    std::uint32_t group_id;
    std::int32_t number;
  };

  void Reset();
  // Applies the complete lines of text; returns the bytes consumed.
  std::size_t ApplyLines(std::string_view text);
  void Apply(bool added, std::string_view group, std::int32_t number, std::string_view message_id);
  std::uint32_t GroupId(std::string_view group);
  static std::string Format(const IndexRecord& r);

  std::string path_;
  // File state
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t offset_ = 0;  // bytes of complete lines applied
  bool loaded_ = false;
  // Contents
  std::vector<std::string> groups_;
  std::unordered_map<std::string, std::uint32_t> group_ids_;
  std::vector<std::int32_t> coverage_;
  std::unordered_map<std::string, std::vector<Location>> by_mid_;
  std::unordered_map<std::uint32_t, std::vector<std::int32_t>> without_mid_;
  std::size_t live_ = 0;
  std::size_t records_ = 0;
};

}  // namespace tavrin
