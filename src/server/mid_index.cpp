/*
 * Keeps an index from Message-IDs to the places (group and number) of postings in an SQLite
 * database, with a second layer in memory for records that are not written to it. Changes arrive
 * as IndexRecords: Append() and TakeOverLog() apply them to the database in one transaction,
 * ApplyUnsaved() puts them into memory. Lookup(), Coverage() and AllCoverage() merge both layers,
 * while ForEachEntry() reads the database alone. The changing methods open the database for
 * writing themselves; the reading ones use whatever connection is there and treat a null db_ as an
 * empty database, so Open() has to come first. SQLite errors in reads and changes mostly end in
 * Fail(), which throws ENewsServer.
 */
#include "server/mid_index.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/file_io.h"

namespace tavrin {
namespace {

// Prepared statements, one slot each.
enum Slot : std::size_t {
  kFindGroup,
  kAddGroup,
  kRaiseCoverage,
  kSetCoverage,
  kPut,
  kRemove,
  kLookup,
  kCoverage,
  kAllCoverage,
  kGroupEntries,
  kForgetEntries,
  kForgetGroup,
  // The number of slots, which sizes statements_, so it has to stay last.
  kSlots
};

// A file name as an SQLite URI path: everything but the plain characters escaped.
std::string UriPath(const std::string& path) {
  // A "?" left plain would begin the URI's query part, and a "%" would start an escape: "a b?c"
  // becomes "file:a%20b%3Fc". OpenDatabase() can therefore append "?immutable=1" to the result.
  std::string uri = "file:";
  for (const unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
        c == '-' || c == '_') {
      uri += static_cast<char>(c);
    } else {
      // Room for "%", two hex digits and the closing zero; c is unsigned, so bytes above 127 also
      // give just two digits.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

// The view points into SQLite's own memory and ends with the next step, reset or finalize of the
// statement; callers copy what they keep.
std::string_view ColumnBytes(sqlite3_stmt* statement, int column) {
  const void* data = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return data == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

void BindBytes(sqlite3_stmt* statement, int parameter, std::string_view bytes) {
  // A zero-length blob bound from a null pointer would be NULL.
  static constexpr char kEmpty = 0;
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer need not outlive the
  // call.
  sqlite3_bind_blob(statement, parameter, bytes.empty() ? &kEmpty : bytes.data(), static_cast<int>(bytes.size()),
                    SQLITE_TRANSIENT);
}

// Ends the statement's use when the scope ends: a statement left stepping
// would hold its read transaction open, and this connection would go on
// seeing the database as it was then.
class Done {
 public:
  explicit Done(sqlite3_stmt* statement) : statement_(statement) {}
  // A reset keeps the bound values, so each use of a statement has to bind its parameters anew.
  ~Done() { sqlite3_reset(statement_); }
  Done(const Done&) = delete;
  Done& operator=(const Done&) = delete;

 private:
  sqlite3_stmt* statement_;
};

}  // namespace

// Hands each well-formed line to take, in file order, and passes over the others. "+ g 5 <a@b>"
// has its blanks at a = 3 and b = 5, which gives group "g", number 5 and Message-ID "<a@b>". In "-
// g 5" there is no third blank, so the Message-ID is empty. The record is reused from line to
// line: take must copy what it wants to keep.
void ReadIndexLog(std::string_view text, const std::function<void(const IndexRecord&)>& take) {
  std::size_t consumed = 0;
  IndexRecord r;
  while (consumed < text.size()) {
    const std::size_t end = text.find('\n', consumed);
    if (end == std::string_view::npos) break;  // an incomplete last line
    const std::string_view line = text.substr(consumed, end - consumed);
    // Moved on before the line is examined, so that each continue below goes to the next line.
    consumed = end + 1;
    // "+ group n mid": split at the first three blanks; the Message-ID is the rest.
    if (line.size() < 5 || (line[0] != '+' && line[0] != '-') || line[1] != ' ') continue;
    const std::size_t a = line.find(' ', 2);
    if (a == std::string_view::npos || a == 2) continue;
    const std::size_t b = line.find(' ', a + 1);
    const std::string_view number_text = line.substr(a + 1, (b == std::string_view::npos ? line.size() : b) - a - 1);
    std::int32_t number = 0;
    const auto [ptr, ec] = std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
    // The whole field must be a number: "5x", an empty field, a negative number or one too large
    // for 32 bits drops the line.
    if (ec != std::errc() || ptr != number_text.data() + number_text.size() || number < 0) continue;
    r.added = line[0] == '+';
    r.group.assign(line.substr(2, a - 2));
    r.number = number;
    r.message_id.assign(b == std::string_view::npos ? std::string_view() : line.substr(b + 1));
    take(r);
  }
}

MidIndex::MidIndex(std::string folder) : folder_(std::move(folder)), statements_(kSlots, nullptr) {}

// The last connection to close folds the WAL back into the database.
MidIndex::~MidIndex() { Close(); }

void MidIndex::Fail(const std::string& operation) const {
  // A full disk is passed on as ENOSPC so that callers can tell it from other failures, which
  // carry 0.
  const int code = db_ != nullptr ? sqlite3_errcode(db_) : SQLITE_CANTOPEN;
  const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open the database";
  throw ENewsServer(operation, Path(), reason, code == SQLITE_FULL ? ENOSPC : 0);
}

void MidIndex::Execute(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("index");
}

// The SQL text is used only when the slot is still empty, so a slot must go with one text
// throughout. s refers to the entry in statements_, which keeps the statement until Close(); a
// failed prepare leaves it null and the next call tries again.
sqlite3_stmt* MidIndex::Prepared(std::size_t slot, const char* sql) {
  sqlite3_stmt*& s = statements_[slot];
  if (s == nullptr && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    Fail("index");
  }
  return s;
}

void MidIndex::Open(bool for_writing) {
  // A writable connection serves readers too; a read-only one is closed and opened again when
  // writing is asked for.
  if (opened_ && (writable_ || !for_writing)) return;
  OpenDatabase(for_writing);
}

void MidIndex::Close() {
  // Statements go first, because sqlite3_close refuses to close a connection that still has some.
  // The slots stay, set to null, for the next connection; the records in memory stay as well.
  for (sqlite3_stmt*& s : statements_) {
    sqlite3_finalize(s);
    s = nullptr;
  }
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  opened_ = false;
}

void MidIndex::OpenDatabase(bool for_writing) {
  Close();
  const std::string path = Path();
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!for_writing && !exists) {
    // Nothing to read: an older store's log is read into memory instead.
    if (auto log = ReadFileIfExists(LogPath())) ReadIndexLog(*log, [&](const IndexRecord& r) { ApplyInMemory(r); });
    // Counts as open although db_ stays null: the look-ups then answer from memory alone.
    opened_ = true;
    return;
  }
  if (for_writing && ::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) {
    throw ENewsServer("open index", folder_, std::strerror(errno), errno);
  }
  // SQLITE_OPEN_URI makes SQLite undo the escapes of UriPath(). With NOMUTEX the connection has no
  // lock of its own, so two threads must not use it at the same time.
  const int flags = (for_writing ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(UriPath(path).c_str(), &db_, flags, nullptr) != SQLITE_OK) Fail("open index");
  // Waits up to 10 seconds for another process's lock before a statement fails as busy.
  sqlite3_busy_timeout(db_, 10000);
  if (for_writing) {
    const auto set_up = [&] {
      // In WAL mode, NORMAL does not sync at each commit: a power failure may take back the latest
      // commits but leaves the database consistent.
      return sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    // Opening does not yet read the file, so a damaged one first shows here.
    if (!set_up()) {
      const int code = sqlite3_errcode(db_);
      // Other errors, such as a busy database or a full disk, say nothing against the contents and
      // must not cost the index.
      if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT) Fail("open index");
      // Not a database (any more): it is a cache, so it starts afresh and
      // the store reads it back from the postings.
      Discard();
      if (sqlite3_open_v2(UriPath(path).c_str(), &db_, flags, nullptr) != SQLITE_OK || !set_up()) Fail("open index");
      // The timeout belongs to the connection, and Discard() closed the first one.
      sqlite3_busy_timeout(db_, 10000);
    }
    CreateSchema();
    writable_ = true;
    opened_ = true;
    TakeOverLog();
    return;
  }
  // A reader of a WAL database needs its shared-memory file; in a folder it
  // may not write, where none exists, the database is read as it stands.
  if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    // With immutable=1 SQLite takes no locks and ignores the WAL, so commits still waiting there
    // are not seen.
    if (sqlite3_open_v2((UriPath(path) + "?immutable=1").c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      Fail("open index");
    }
  }
  writable_ = false;
  opened_ = true;
}

// Closes first, so that this connection no longer uses the files when they move. The -wal and -shm
// files belong to the old database and must not be found beside a new one of the same name. The
// index is left closed; the next Open(true) creates it empty.
void MidIndex::Discard() {
  Close();
  const std::string path = Path();
  // Kept aside for whoever wants to look at it; an older one goes.
  if (::rename(path.c_str(), (path + ".damaged").c_str()) != 0 && errno != ENOENT) {
    throw ENewsServer("discard index", path, std::strerror(errno), errno);
  }
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
}

// Returns the first finding, or an empty string when quick_check says "ok". If Open() has just
// replaced a file that was no database, the check sees the fresh one and reports nothing.
std::string MidIndex::Damage() {
  Open(true);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &s, nullptr) != SQLITE_OK) return sqlite3_errmsg(db_);
  std::string verdict;
  if (sqlite3_step(s) == SQLITE_ROW) {
    // Copied into verdict here, as the view does not survive the finalize below.
    verdict = ColumnBytes(s, 0);
  } else {
    verdict = sqlite3_errmsg(db_);
  }
  sqlite3_finalize(s);
  return verdict == "ok" ? std::string() : verdict;
}

void MidIndex::CreateSchema() {
  // Runs at each opening for writing, hence IF NOT EXISTS. Names and Message-IDs are BLOBs to
  // match BindBytes(): SQLite never finds a text equal to a blob. The index on mid is not unique,
  // since one Message-ID may stand in several groups.
  Execute(
      "CREATE TABLE IF NOT EXISTS groups(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE,"
      " coverage INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS postings(grp INTEGER NOT NULL, number INTEGER NOT NULL, mid BLOB NOT NULL,"
      " PRIMARY KEY(grp, number)) WITHOUT ROWID;"
      "CREATE INDEX IF NOT EXISTS postings_by_mid ON postings(mid);");
}

void MidIndex::TakeOverLog() {
  const std::string log_path = LogPath();
  const auto log = ReadFileIfExists(log_path);
  if (!log) return;
  // IMMEDIATE takes the write lock at the start rather than at the first change.
  Execute("BEGIN IMMEDIATE");
  try {
    ReadIndexLog(*log, [&](const IndexRecord& r) { Apply(r); });
    Execute("COMMIT");
  } catch (...) {
    // Not through Execute(), which would throw and hide the first error; SQLite may already have
    // rolled back by itself.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  // Removed only once its records are committed; a kill before that takes
  // it over again.
  ::unlink(log_path.c_str());
}

// Returns -1 for an unknown group unless create is set, which adds it with coverage 0.
std::int64_t MidIndex::GroupId(std::string_view group, bool create) {
  sqlite3_stmt* find = Prepared(kFindGroup, "SELECT id FROM groups WHERE name = ?1");
  const Done done_find(find);
  BindBytes(find, 1, group);
  if (sqlite3_step(find) == SQLITE_ROW) return sqlite3_column_int64(find, 0);
  if (!create) return -1;
  sqlite3_stmt* add = Prepared(kAddGroup, "INSERT INTO groups(name) VALUES (?1)");
  const Done done_add(add);
  BindBytes(add, 1, group);
  if (sqlite3_step(add) != SQLITE_DONE) Fail("index");
  return sqlite3_last_insert_rowid(db_);
}

// Removals raise the coverage too, as a removed number has also been seen: from 7, a removal of 9
// gives 9, and adding 5 afterwards leaves 9. Applying the same records again in the same order
// ends in the same state. The callers hold the transaction.
void MidIndex::Apply(const IndexRecord& r) {
  const std::int64_t id = GroupId(r.group, true);
  sqlite3_stmt* raise = Prepared(kRaiseCoverage, "UPDATE groups SET coverage = max(coverage, ?2) WHERE id = ?1");
  const Done done_raise(raise);
  sqlite3_bind_int64(raise, 1, id);
  sqlite3_bind_int(raise, 2, r.number);
  if (sqlite3_step(raise) != SQLITE_DONE) Fail("index");
  sqlite3_stmt* change = nullptr;
  if (r.added) {
    change = Prepared(kPut, "INSERT OR REPLACE INTO postings(grp, number, mid) VALUES (?1, ?2, ?3)");
    BindBytes(change, 3, r.message_id);
  } else {
    // Goes by group and number alone; the record's Message-ID plays no part.
    change = Prepared(kRemove, "DELETE FROM postings WHERE grp = ?1 AND number = ?2");
  }
  const Done done_change(change);
  sqlite3_bind_int64(change, 1, id);
  sqlite3_bind_int(change, 2, r.number);
  if (sqlite3_step(change) != SQLITE_DONE) Fail("index");
}

// The counterpart of Apply() in memory. unsaved_deleted_ hides rows of the database, so adding a
// place again must take it off that list. A removal finds an added place only under the Message-ID
// its record carries.
void MidIndex::ApplyInMemory(const IndexRecord& r) {
  const PostingLocation place{r.group, r.number};
  std::int32_t& covered = unsaved_coverage_[r.group];
  covered = std::max(covered, r.number);
  if (r.added) {
    std::erase(unsaved_deleted_, place);
    // A posting without Message-ID counts for the coverage only, since Lookup() finds nothing for
    // an empty one.
    if (!r.message_id.empty()) unsaved_added_[r.message_id].push_back(place);
    return;
  }
  unsaved_deleted_.push_back(place);
  if (const auto found = unsaved_added_.find(r.message_id); found != unsaved_added_.end()) {
    std::erase(found->second, place);
    if (found->second.empty()) unsaved_added_.erase(found);
  }
}

void MidIndex::Append(const std::vector<IndexRecord>& records) {
  // An empty batch neither opens nor creates the database.
  if (records.empty()) return;
  Open(true);
  Execute("BEGIN IMMEDIATE");
  try {
    // All records go in or none; their order counts, as a later one for the same number overrides
    // an earlier one.
    for (const IndexRecord& r : records) Apply(r);
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void MidIndex::ApplyUnsaved(const std::vector<IndexRecord>& records) {
  for (const IndexRecord& r : records) ApplyInMemory(r);
}

std::vector<PostingLocation> MidIndex::Lookup(std::string_view message_id) {
  std::vector<PostingLocation> locations;
  // The database also holds postings with an empty Message-ID; they must not pass for copies of
  // each other.
  if (message_id.empty()) return locations;
  // Database rows come first, less those deleted in memory, then the places added in memory that
  // are not listed yet. With g 5 in the database, g 5 deleted and h 2 added in memory, the result
  // is h 2 alone.
  EachRow(kLookup,
          "SELECT g.name, p.number FROM postings p JOIN groups g ON g.id = p.grp"
          " WHERE p.mid = ?1 ORDER BY g.id, p.number",
          message_id, [&](sqlite3_stmt* row) {
            PostingLocation place{std::string(ColumnBytes(row, 0)), sqlite3_column_int(row, 1)};
            if (std::find(unsaved_deleted_.begin(), unsaved_deleted_.end(), place) == unsaved_deleted_.end()) {
              locations.push_back(std::move(place));
            }
          });
  if (const auto found = unsaved_added_.find(std::string(message_id)); found != unsaved_added_.end()) {
    for (const PostingLocation& place : found->second) {
      if (std::find(locations.begin(), locations.end(), place) == locations.end()) locations.push_back(place);
    }
  }
  return locations;
}

// The larger of both layers: 7 in the database and 9 in memory give 9. A group known to neither
// gives 0.
std::int32_t MidIndex::Coverage(std::string_view group) {
  std::int32_t covered = 0;
  if (db_ != nullptr) {
    sqlite3_stmt* s = Prepared(kCoverage, "SELECT coverage FROM groups WHERE name = ?1");
    const Done done_s(s);
    BindBytes(s, 1, group);
    const int step = sqlite3_step(s);
    if (step == SQLITE_ROW) {
      covered = sqlite3_column_int(s, 0);
    } else if (step != SQLITE_DONE) {
      Fail("index coverage");
    }
  }
  if (const auto found = unsaved_coverage_.find(std::string(group)); found != unsaved_coverage_.end()) {
    covered = std::max(covered, found->second);
  }
  return covered;
}

std::vector<std::pair<std::string, std::int32_t>> MidIndex::AllCoverage() {
  std::vector<std::pair<std::string, std::int32_t>> all;
  if (db_ != nullptr) {
    sqlite3_stmt* s = Prepared(kAllCoverage, "SELECT name, coverage FROM groups ORDER BY id");
    const Done done_s(s);
    int step = 0;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) all.emplace_back(ColumnBytes(s, 0), sqlite3_column_int(s, 1));
    if (step != SQLITE_DONE) Fail("index coverage");
  }
  for (const auto& unsaved : unsaved_coverage_) {
    const auto known =
        std::find_if(all.begin(), all.end(), [&](const auto& g) { return g.first == unsaved.first; });
    // Groups known only in memory follow those of the database.
    if (known == all.end()) {
      all.push_back(unsaved);
    } else {
      known->second = std::max(known->second, unsaved.second);
    }
  }
  return all;
}

// Entries come in ascending number. The Message-ID passed to take is valid only during that call.
void MidIndex::ForEachEntry(std::string_view group, const std::function<void(std::int32_t, std::string_view)>& take) {
  EachRow(kGroupEntries,
          "SELECT p.number, p.mid FROM postings p JOIN groups g ON g.id = p.grp"
          " WHERE g.name = ?1 ORDER BY p.number",
          group, [&](sqlite3_stmt* row) { take(sqlite3_column_int(row, 0), ColumnBytes(row, 1)); });
}

// take runs while the statement is still stepping, so it must not start a read with the same slot:
// that would rebind and reset the one in use. Should take throw, Done still resets the statement.
void MidIndex::EachRow(std::size_t slot, const char* sql, std::string_view key,
                       const std::function<void(sqlite3_stmt*)>& take) {
  if (db_ == nullptr) return;
  sqlite3_stmt* s = Prepared(slot, sql);
  const Done done_s(s);
  BindBytes(s, 1, key);
  int step = 0;
  while ((step = sqlite3_step(s)) == SQLITE_ROW) take(s);
  if (step != SQLITE_DONE) Fail("index read");
}

void MidIndex::ForgetGroup(std::string_view group) {
  Open(true);
  const std::int64_t id = GroupId(group, false);
  if (id < 0) return;
  // The entries have to go along with the group: SQLite may give the id of a deleted row to a new
  // group, which would then inherit them.
  sqlite3_stmt* entries = Prepared(kForgetEntries, "DELETE FROM postings WHERE grp = ?1");
  const Done done_entries(entries);
  sqlite3_bind_int64(entries, 1, id);
  if (sqlite3_step(entries) != SQLITE_DONE) Fail("index");
  sqlite3_stmt* row = Prepared(kForgetGroup, "DELETE FROM groups WHERE id = ?1");
  const Done done_row(row);
  sqlite3_bind_int64(row, 1, id);
  if (sqlite3_step(row) != SQLITE_DONE) Fail("index");
}

// Unlike Apply(), this can also lower the coverage, and it adds an unknown group. A higher value
// in memory still wins in Coverage().
void MidIndex::SetCoverage(std::string_view group, std::int32_t coverage) {
  Open(true);
  const std::int64_t id = GroupId(group, true);
  sqlite3_stmt* s = Prepared(kSetCoverage, "UPDATE groups SET coverage = ?2 WHERE id = ?1");
  const Done done_s(s);
  sqlite3_bind_int64(s, 1, id);
  sqlite3_bind_int(s, 2, coverage);
  if (sqlite3_step(s) != SQLITE_DONE) Fail("index");
}

}  // namespace tavrin
