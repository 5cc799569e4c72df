// tavrin --runs and --undo: the recent real runs from their journals
// (run_journal.h), and taking them back.
//
// An undo takes back a run and every later one, newest first and each
// run's changes in the reverse order it made them: a replaced posting gets
// its text back, byte for byte, at the number it had in every group it was
// in, and the new versions go; the copies the run stored go; the groups'
// positions return to where they stood before the run, so that the next
// run processes those postings again. The highest numbers stay: no number
// is given twice. Exports and programs are outside the store and are only
// listed. The whole undo is planned first against the store as it is now;
// when something else changed a posting since (a later import, a run whose
// journal is gone), nothing is done and the postings are named.
//
// Over a news server (NNTP) postings have no numbers of ours: the undo
// posts the originals again and cancels the run's new versions and copies,
// as far as the server allows, and says what it did not allow. A server
// keeps the Message-IDs it has seen (INN2 refuses them with 435), so an
// original is mostly not taken again: its text then goes into a file
// beside the journals and the run's new version stays.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace tavrin {

// The table of --runs: one line per journal, oldest first.
void ListRuns(const std::string& journal_folder, std::ostream& out);
// --runs N: what run N recorded, one line per entry. false when there is
// no journal N.
bool ShowRun(const std::string& journal_folder, int number, std::ostream& out);

struct UndoOptions {
  int from = 0;        // the oldest run taken back; 0: the newest run
  bool apply = false;  // --yes; otherwise only what would be done is shown
  // A news server's URL as given now (--server, TAVRIN_SERVER), which may
  // hold the password a journal does not keep; and its state folder.
  std::string server_url;
  std::string server_state_folder;
};

// Plans and, with apply, carries out the undo; what it does (or would do)
// on out, why it cannot on err. The exit status: 0 done (or shown), 1
// refused or failed, 4 a run over a home of these runs is going on.
int UndoRuns(const std::string& journal_folder, const UndoOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tavrin
