/*
 * Closes a run: FinishRun puts the waiting mails into the settings' counter list, passes that list
 * to CounterCheck, and lets the settings decide whether ShowResult runs. The mails go in first so
 * that the check covers them too. Each stage stores its name in step_ before it starts, and the
 * handlers in FinishRun put that name in their message. The settings must be loaded by then, and
 * the figures come from the run's Stats.
 */
#include "app/run_summary.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/cp1252.h"
#include "platform/error.h"
#include "settings/counters.h"

namespace tavrin {
namespace {

// The plain "*.msg" files of a mailbox folder, dot files left out.
int CountMails(const std::string& folder) {
  int count = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The size test must come before compare: for a shorter name, size() - 4 would wrap around and
    // compare would throw. The ending is case-sensitive, so "1.MSG" is not counted.
    if (name.empty() || name.front() == '.' || name.size() < 4 || name.compare(name.size() - 4, 4, ".msg") != 0) {
      continue;
    }
    // A file that vanished since readdir fails stat and is passed over; a link counts if it leads
    // to a regular file.
    struct stat st {};
    if (::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++count;
  }
  ::closedir(dir);
  return count;
}

// A list kept short ends with how many it leaves out.
void NoteTheRest(std::vector<std::string>& kept, std::int32_t count) {
  const auto shown = static_cast<std::int32_t>(kept.size());
  // With 25 failures and 20 reasons kept, the added line reads "... und 5 weitere"; a complete
  // list stays as it is.
  if (count > shown) kept.push_back("... und " + std::to_string(count - shown) + " weitere");
}

}  // namespace

bool RunSummary::FinishRun() {
  try {
    step_ = "Setze Application.Title";
    ui_.SetTitle("Fertig!");
    TEinstellungen& settings = *run_.Settings;
    if (settings.MailInfo) {
      step_ = "MailInfo";
      AddMailInfo();
    }
    const std::int64_t total = CounterCheck(settings.Counters, settings.ShowOnlyCounterGreaterThanNull, step_);
    step_ = "Result anzeigen";
    const RunStatistics& s = run_.Stats;
    // Script errors too: a cron user learns of them from this result.
    const bool action =
        s.ExportedCount + s.CopiedCount + s.ChangedCount + s.FailedCount + s.PostingsWithErrors + s.TooLargeCount > 0;
    if ((settings.ShowResultAlways && !quiet_) || (settings.ShowResultIfAction && action) ||
        (settings.ShowResultIfCounter && total >= 1)) {
      ShowResult();
    }
  } catch (const TavrinError& e) {
    ui_.ShowMessage("Fehler \"" + std::string(e.what()) + "\" (" + e.Kind() + ") bei interner Aktion \"" + step_ + "\".");
    throw;
  } catch (const std::exception& e) {
    ui_.ShowMessage("Fehler \"" + std::string(e.what()) + "\" (Exception) bei interner Aktion \"" + step_ + "\".");
    throw;
  }
  return true;
}

void RunSummary::AddMailInfo() {
  std::string mails;
  try {
    mails = run_.Server->ControlGetMailsPath();
  } catch (const TavrinError&) {
    // The folder names are appended directly to this path, hence the slash at its end.
    mails = run_.Server->ControlGetPath() + "Mails/";
  }
  DIR* dir = ::opendir(mails.c_str());
  if (dir == nullptr) return;
  bool first = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    if (EqualsIgnoringAsciiCase(name, "mail.out")) continue;
    const int count = CountMails(mails + name);
    if (count < 1) continue;
    // An empty entry sets the mail lines apart from the counters before them; it is added only
    // once a folder with mails turns up.
    if (first) run_.Settings->Counters.push_back({"", 0});
    first = false;
    run_.Settings->Counters.push_back({"Unabgeholte Mails für \"" + name + "\"", count});
  }
  ::closedir(dir);
}

void RunSummary::ShowResult() {
  step_ = "Showresult - Berechne Dauer";
  // Taken before the dialog opens, so the time the user spends reading it does not count.
  const std::int64_t duration = clock_.NowMs() - run_.Stats.StartTick;
  step_ = "Showresult - Berechne Fertig";
  ResultView view;
  view.ready_tick = clock_.NowMs() + 100;
  step_ = "Showresult - Erzeuge Form";
  view.caption = "Tavrin V" + run_.Version + " - Ergebnisse";
  step_ = "Showresult - Setze Labels";
  view.groups_tested = run_.Stats.GroupsTested;
  view.postings_tested = run_.Stats.PostingsTested;
  view.exported = run_.Stats.ExportedCount;
  view.copied = run_.Stats.CopiedCount;
  view.changed = run_.Stats.ChangedCount;
  view.failed = run_.Stats.FailedCount;
  view.failures = run_.Stats.FailureReasons;
  view.postings_with_errors = run_.Stats.PostingsWithErrors;
  view.too_large = run_.Stats.TooLargeCount;
  view.too_large_postings = run_.Stats.TooLargePostings;
  // The lists in view are copies, so the closing line does not get into the run's statistics.
  NoteTheRest(view.too_large_postings, view.too_large);
  NoteTheRest(view.failures, view.failed);
  step_ = "Showresult - Setze Label Laufzeit";
  view.run_time = duration <= 0 ? "-" : DurationText(duration);
  step_ = "Showresult - Setze Label Laufzeit/Posting";
  // Whole milliseconds: 90000 ms over 400 postings give 225. The test for zero postings also
  // prevents a division by zero.
  view.run_time_per_posting =
      duration <= 0 || run_.Stats.PostingsTested <= 0 ? "-" : DurationText(duration / run_.Stats.PostingsTested);
  step_ = "Showresult - Setze MemoCounter";
  for (const auto& line : run_.Settings->Counters) view.counter_lines.push_back(line.Text);
  step_ = "Showresult - Anzeige";
  ui_.ShowResult(view);
  step_ = "Showresult - Ende";
}

}  // namespace tavrin
