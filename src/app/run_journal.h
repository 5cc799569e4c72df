// The journal of one real run (TestOnly=0), for --runs and --undo: what
// the run changed in the store and where it moved the groups' positions,
// each entry written and synced before the change it records, so that a
// run killed at any point is covered as far as it got. (What an action came
// to is written without a sync of its own: lost in a crash, the undo
// finds the run's postings above the marks recorded before.)
//
// A journal is a file <data folder>/runs/<n>.journal, n counting the runs
// from 1. It is a list of records, one line each: fields separated by TAB
// (a TAB, a line end or a backslash inside a field escaped as \t, \n, \\),
// the first the record's kind. A record that carries a posting ends with
// the text's length in bytes, and the text follows the line, then a line
// end. A record cut off by a kill (no line end, a text too short) ends the
// journal where it stands.
//
//   run      start pid home ini store          (first)
//   position group stored-before               the group's position when the run began
//   mark     group highest                     a group's highest number before the run stored into it
//   replace  group number mid bytes            the posting in hand, before its replace; its text follows
//   also     group number mid bytes            another place under that Message-ID, and its text
//   replaced mid new-mid [group number…]       where the new text went (after the replace)
//   copy     group mid posting-mid             before a copy (mid: the copy's own)
//   copied   mid group number                  where the copy went
//   export   file                              an export written (not taken back)
//   program  text                              a program started (not taken back)
//   end      end replaced copied exported      (last, when the run ended)
//
// A run that ends having changed nothing (it only walked and moved
// positions) leaves no journal: KeepRuns counts the runs worth undoing.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/news_server.h"

namespace tavrin {

struct JournalRecord {
  std::string kind;
  std::vector<std::string> fields;  // after the kind
  std::string text;                 // the posting of replace and also
};

// A journal read back.
struct RunRecordings {
  int number = 0;
  std::string file;
  std::vector<JournalRecord> records;
  // From the first record: when, which home and settings file, which store.
  std::time_t start = 0;
  std::string home, ini, store;
  // From the last: when it ended; none for a run killed (or still going).
  std::optional<std::time_t> end;
  int replaced = 0, copied = 0, exported = 0;
};

// Appends the records of the run going on; every write is synced before it
// returns. Throws EFileError when the journal cannot be written: a real run
// that cannot record what it changes does not change it.
class RunJournal {
 public:
  // A new journal in folder (created when missing), numbered one above the
  // highest there.
  RunJournal(const std::string& folder, const std::string& home, const std::string& ini, const std::string& store);
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  int Number() const { return number_; }
  const std::string& File() const { return file_; }
  // Whether the run recorded a change of the store or the world (a
  // replace, a copy, an export, a program); positions alone are none.
  bool Changed() const { return changed_; }

  // The positions the run is about to store, with what the settings held
  // before: only a group's first move is recorded.
  void Positions(const std::vector<std::pair<std::string, std::string>>& stored_before);
  // A group's highest number before the run first stores into it.
  void Mark(const std::string& group, std::int32_t highest);
  bool Marked(const std::string& group) const { return marked_.contains(group); }
  // The posting at `current` and the other places under mid, with their
  // texts, before they are replaced; then where the new text went.
  void Replacing(const std::string& mid, const PostingLocation& current, const std::string& current_text,
                 const std::vector<std::pair<PostingLocation, std::string>>& others);
  void Replaced(const std::string& mid, const std::string& new_mid, const std::vector<PostingLocation>& stored);
  // mid: the copy's Message-ID; posting_mid: that of the posting in hand.
  void Copying(const std::string& group, const std::string& mid, const std::string& posting_mid);
  void Copied(const std::string& mid, const std::vector<PostingLocation>& stored);
  void Exported(const std::string& file);
  void Program(const std::string& text);
  void End(int replaced, int copied, int exported);

 private:
  // sync false: a record of what was done, which the next record's sync
  // (or the store's own) makes durable; lost in a crash, the undo finds
  // the places by the marks instead.
  void Append(const std::vector<std::string>& fields, const std::string* text = nullptr, bool sync = true);

  std::string file_;
  int number_ = 0;
  int fd_ = -1;
  std::set<std::string> positioned_, marked_;
  bool changed_ = false;
};

// The folder of the journals: <data folder>/runs.
std::string JournalFolder(const std::string& data_folder);
// The journals in folder, oldest first (by number).
std::vector<int> JournalNumbers(const std::string& folder);
// Reads journal n of folder; throws EFileError when it cannot be read.
RunRecordings ReadJournal(const std::string& folder, int number);
// Removes all but the newest keep journals (and of those taken back, all
// but the newest).
void PruneJournals(const std::string& folder, int keep);
// Journal n's run was taken back: it is no longer listed or undone, and its
// number is not given again.
void MarkUndone(const std::string& folder, int number);

}  // namespace tavrin
