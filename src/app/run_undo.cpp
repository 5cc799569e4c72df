/*
 * Lists recorded runs and takes them back, from the newest down to a chosen one. UndoRuns reads
 * the journals, locks the homes and lets UndoPlan turn each run into Steps; StoreView shows the
 * planner what earlier steps will have changed, so nothing is written while planning. Only when no
 * run has a problem are the steps carried out by ApplySteps, or merely printed in a simulation.
 * Then come the positions, and last the journals are marked undone, so an exception on the way
 * leaves them listed. The steps must keep their planned order, as a cancel depends on the repost
 * before it.
 */
#include "app/run_undo.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <variant>

#include "app/run_journal.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/run_lock.h"
#include "server/news_server.h"
#include "server/posting_text.h"

namespace tavrin {
namespace {

// Local time, 19 characters for a four-digit year, which fits the 20-wide columns of ListRuns.
std::string TimeText(std::time_t t) {
  std::tm local {};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Text without a leading number, or one beyond 32 bits, gives 0.
std::int32_t ToNumber(const std::string& text) {
  std::int32_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

std::string PlaceText(const PostingLocation& place) { return place.group + " " + std::to_string(place.number); }

// The places of a "replaced" or "copied" record: group, number pairs from
// field `first` on.
std::vector<PostingLocation> PlacesFrom(const std::vector<std::string>& fields, std::size_t first) {
  std::vector<PostingLocation> places;
  // A group without a number at the end is dropped. The result may be empty, which differs from a
  // stored that is not set: the action was then recorded as done, with no places.
  for (std::size_t i = first; i + 1 < fields.size(); i += 2) places.push_back({fields[i], ToNumber(fields[i + 1])});
  return places;
}

// What a run did, in the order it did it.
struct ReplaceDone {
  std::string mid;
  std::vector<std::pair<PostingLocation, std::string>> originals;  // the posting in hand first
  std::optional<std::vector<PostingLocation>> stored;              // none: killed before it was recorded
  std::string new_mid;                                             // of the new text, once recorded
};
struct CopyDone {
  std::string group, mid, posting_mid;
  std::optional<std::vector<PostingLocation>> stored;
};
struct OutsideDone {
  std::string what;  // "export FILE", "program TEXT"
};
// The actions keep the journal's order. Marks and positions stand apart because they belong to a
// group and not to one action.
struct RunDone {
  std::vector<std::variant<ReplaceDone, CopyDone, OutsideDone>> actions;
  std::map<std::string, std::int32_t> marks;
  std::vector<std::pair<std::string, std::string>> positions;  // group, before
};

// Replays the records into actions. Kinds not named here, such as run and end, and records with
// too few fields are passed over.
RunDone ActionsOf(const RunRecordings& run) {
  RunDone done;
  for (const JournalRecord& r : run.records) {
    const auto& f = r.fields;
    if (r.kind == "mark" && f.size() >= 2) {
      // emplace keeps the first mark of a group, should there be a second.
      done.marks.emplace(f[0], ToNumber(f[1]));
    } else if (r.kind == "position" && f.size() >= 2) {
      done.positions.emplace_back(f[0], f[1]);
    } else if (r.kind == "replace" && f.size() >= 3) {
      done.actions.emplace_back(ReplaceDone{f[2], {{{f[0], ToNumber(f[1])}, r.text}}, std::nullopt, ""});
    } else if (r.kind == "also" && f.size() >= 3 && !done.actions.empty()) {
      // The record is tied to the action read last, by its position in the journal and not by its
      // mid; if that action is no replace, the record is dropped.
      if (auto* replace = std::get_if<ReplaceDone>(&done.actions.back())) {
        replace->originals.push_back({{f[0], ToNumber(f[1])}, r.text});
      }
    } else if (r.kind == "replaced" && f.size() >= 2 && !done.actions.empty()) {
      if (auto* replace = std::get_if<ReplaceDone>(&done.actions.back())) {
        replace->new_mid = f[1];
        // Fields 0 and 1 are the old and the new mid; the pairs start at 2. In "copied" there is
        // one mid, so they start at 1.
        replace->stored = PlacesFrom(f, 2);
      }
    } else if (r.kind == "copy" && f.size() >= 3) {
      done.actions.emplace_back(CopyDone{f[0], f[1], f[2], std::nullopt});
    } else if (r.kind == "copied" && !f.empty() && !done.actions.empty()) {
      if (auto* copy = std::get_if<CopyDone>(&done.actions.back())) copy->stored = PlacesFrom(f, 1);
    } else if (r.kind == "export" && !f.empty()) {
      done.actions.emplace_back(OutsideDone{"export " + f[0]});
    } else if (r.kind == "program" && !f.empty()) {
      done.actions.emplace_back(OutsideDone{"program " + f[0]});
    }
  }
  return done;
}

// One step of the undo, as planned.
struct Step {
  // kRepost, kCancel: over a news server; a cancel after a repost is done
  // only when the server took the repost.
  enum class Kind { kPutBack, kRemove, kListOnly, kRepost, kCancel } kind;
  // The name as the journal gives it, the key under which the plan keeps the opened store.
  std::string store;
  PostingLocation place;
  std::string mid;
  // kRepost carries its text here too; the remaining kinds leave it empty.
  std::string text;  // kPutBack: the posting
  std::string why;   // what the line says after the place
};

// The store as the undo will have left it after the steps planned so far:
// the store as it is, and over it what the steps put back and removed.
class StoreView {
 public:
  explicit StoreView(UndoableStore& store) : store_(store) {}
  std::optional<std::string> Text(const PostingLocation& place) {
    // A place in the overlay is answered from there even when its text is not set: it then counts
    // as removed, whatever the store still holds.
    if (const auto found = overlay_.find(place); found != overlay_.end()) return found->second.text;
    return store_.TextAt(place);
  }
  // The places under mid that the view holds.
  std::vector<PostingLocation> PlacesOf(const std::string& mid) {
    auto cached = places_.find(mid);
    // The store is asked once per mid. The answer stays good because planning changes the overlay
    // and not the store.
    if (cached == places_.end()) cached = places_.emplace(mid, store_.PlacesOf(mid)).first;
    std::vector<PostingLocation> places;
    for (const PostingLocation& p : cached->second) {
      // The overlay decides for the places it covers. They are left out here and come back below
      // only if it holds a posting under this mid. So when undoing run 2 puts back g 10 and
      // removes g 11, the plan for run 1 finds g 10 and not g 11.
      if (!overlay_.contains(p)) places.push_back(p);
    }
    for (const auto& [place, entry] : overlay_) {
      if (entry.text && entry.mid == mid) places.push_back(place);
    }
    return places;
  }
  void PutBack(const PostingLocation& place, const std::string& mid, const std::string& text) {
    // A later step for the same place replaces the earlier one, so the view shows the state after
    // the last step planned.
    overlay_[place] = {mid, text};
  }
  void Remove(const PostingLocation& place) { overlay_[place] = {"", std::nullopt}; }

 private:
  struct Entry {
    std::string mid;
    std::optional<std::string> text;  // none: removed
  };
  // Orders places by group, then by number, as the map needs a strict order over both.
  struct PlaceLess {
    bool operator()(const PostingLocation& a, const PostingLocation& b) const {
      return a.group != b.group ? a.group < b.group : a.number < b.number;
    }
  };
  UndoableStore& store_;
  std::map<PostingLocation, Entry, PlaceLess> overlay_;
  std::map<std::string, std::vector<PostingLocation>> places_;
};

bool Holds(const std::vector<PostingLocation>& places, const PostingLocation& place) {
  return std::find(places.begin(), places.end(), place) != places.end();
}

// Plans the undo of runs newest first, against the stores they ran over.
class UndoPlan {
 public:
  explicit UndoPlan(const UndoOptions& options) : options_(options) {}

  // Plans one run; its problems are added to Problems().
  void Add(const RunRecordings& run) {
    // The test is on the start of the name, so nntps is taken as a news server too.
    if (run.store.starts_with("nntp")) {
      AddOverServer(run);
      return;
    }
    UndoableStore* store = StoreOf(run);
    // StoreOf has noted the problem, and that alone stops the whole undo, so the rest of this run
    // need not be planned.
    if (store == nullptr) return;
    // The view exists by now: StoreOf creates it together with the store.
    StoreView& view = views_.at(run.store);
    const RunDone done = ActionsOf(run);
    // Last action first: a later action may have worked on what an earlier one stored, so its
    // traces have to go before the earlier one is looked at.
    for (auto it = done.actions.rbegin(); it != done.actions.rend(); ++it) {
      if (const auto* replace = std::get_if<ReplaceDone>(&*it)) {
        PlanReplace(run, done, view, *replace);
      } else if (const auto* copy = std::get_if<CopyDone>(&*it)) {
        PlanCopy(run, done, view, *copy);
      } else {
        steps_.push_back({Step::Kind::kListOnly, run.store, {}, "", "", std::get<OutsideDone>(*it).what});
      }
    }
    TakePositions(run, done);
  }

  const std::vector<std::string>& Problems() const { return problems_; }
  const std::vector<Step>& Steps() const { return steps_; }
  const std::map<std::string, std::map<std::string, std::string>>& Positions() const { return positions_; }
  // at() throws for a name that was not opened. Steps carry only the names of runs whose store or
  // server was opened while planning.
  UndoableStore& Store(const std::string& name) { return *stores_.at(name)->Undoable(); }
  NewsServer& Server(const std::string& name) { return *stores_.at(name); }

 private:
  // Over a news server nothing stands at a number of ours: the originals
  // are posted again and the new versions and copies cancelled, as far as
  // the server allows; nothing is checked before.
  void AddOverServer(const RunRecordings& run) {
    if (!OpenServer(run)) return;
    const RunDone done = ActionsOf(run);
    for (auto it = done.actions.rbegin(); it != done.actions.rend(); ++it) {
      if (const auto* replace = std::get_if<ReplaceDone>(&*it)) {
        if (!replace->stored) continue;  // not recorded as done: the server refused it or it never came
        // The list is not empty: ActionsOf creates a replace with the posting in hand as its first
        // entry.
        const auto& [place, text] = replace->originals.front();
        if (replace->new_mid == replace->mid) {
          steps_.push_back({Step::Kind::kListOnly, run.store, {}, "", "",
                            "replace of " + PlaceText(place) + " " + replace->mid +
                                ": the server holds the new text under the same Message-ID, which a cancel would "
                                "take together with the old"});
          continue;
        }
        // The repost must stand directly before its cancel. ApplySteps skips the next cancel when
        // the server refuses the text, so that the new version is not lost as well.
        steps_.push_back({Step::Kind::kRepost, run.store, place, replace->mid, text, "the text before the run"});
        steps_.push_back({Step::Kind::kCancel, run.store, place, replace->new_mid, "", "the run's new version"});
      } else if (const auto* copy = std::get_if<CopyDone>(&*it)) {
        // Without a "copied" record it is unknown whether the server took the copy, so no cancel
        // is planned.
        if (!copy->stored) continue;
        if (copy->mid == copy->posting_mid) {
          steps_.push_back({Step::Kind::kListOnly, run.store, {}, "", "",
                            "copy of " + copy->mid + " to " + copy->group +
                                ": it has the original's Message-ID, which a cancel would take too"});
          continue;
        }
        // The 0 is no real number: a cancel goes by Message-ID, and its line does not print the
        // place.
        steps_.push_back({Step::Kind::kCancel, run.store, {copy->group, 0}, copy->mid, "", "the run's copy"});
      } else {
        steps_.push_back({Step::Kind::kListOnly, run.store, {}, "", "", std::get<OutsideDone>(*it).what});
      }
    }
    TakePositions(run, done);
  }

  // Newest first: what the oldest run found stands at the end.
  void TakePositions(const RunRecordings& run, const RunDone& done) {
    // Each older run overwrites the entry: if run 5 found a group at 120 and run 4 found it at
    // 100, undoing both sets 100. The key is the settings file first, because the same group can
    // have a position in several homes.
    for (const auto& [group, before] : done.positions) positions_[run.ini][group] = before;
  }

  // The news server of a run, by the URL given now when it names the same
  // server (the journal keeps no password).
  bool OpenServer(const RunRecordings& run) {
    // One connection serves all runs over the same server. A server that failed is not kept, so
    // the next run over it tries again and reports its own problem.
    if (stores_.contains(run.store)) return true;
    const std::string url = ServerName(options_.server_url, "") == run.store ? options_.server_url : run.store;
    try {
      auto server = OpenNewsServer(url, "", {options_.server_state_folder, false});
      server->NewsGrpCount();  // reached and answering, before anything is done
      stores_.emplace(run.store, std::move(server));
      return true;
    } catch (const TavrinError& e) {
      problems_.push_back("run " + std::to_string(run.number) + ": the news server " + run.store +
                          " cannot be reached: " + e.what() +
                          " (with a password, name the server with --server or TAVRIN_SERVER)");
      return false;
    }
  }

  UndoableStore* StoreOf(const RunRecordings& run) {
    if (const auto found = stores_.find(run.store); found != stores_.end()) return found->second->Undoable();
    try {
      auto server = OpenNewsServer(run.store, run.store);
      // The pointer stays good after the move below: moving the unique_ptr does not move the
      // server it owns.
      UndoableStore* store = server->Undoable();
      stores_.emplace(run.store, std::move(server));
      views_.emplace(run.store, StoreView(*store));
      return store;
    } catch (const TavrinError& e) {
      problems_.push_back("run " + std::to_string(run.number) + ": the store " + run.store + " cannot be opened: " +
                          e.what());
      return nullptr;
    }
  }

  static std::int32_t MarkOf(const RunDone& done, const std::string& group) {
    const auto found = done.marks.find(group);
    // Without a mark no number is above the limit, so no place in that group is taken for the
    // run's own.
    return found == done.marks.end() ? INT32_MAX : found->second;
  }

  // One entry is enough to stop the undo of all the runs asked for, before anything is changed.
  void Problem(const RunRecordings& run, const PostingLocation& place, const std::string& mid, const std::string& what) {
    problems_.push_back("run " + std::to_string(run.number) + ": " + PlaceText(place) + " " + mid + ": " + what);
  }

  // Sorts the places under the mid into those replaced, those the run stored and those that came
  // later. Doubtful places become problems; for the others the steps are planned and the view is
  // brought up to date for the older actions.
  void PlanReplace(const RunRecordings& run, const RunDone& done, StoreView& view, const ReplaceDone& replace) {
    std::vector<PostingLocation> originals;
    for (const auto& original : replace.originals) originals.push_back(original.first);
    const std::vector<PostingLocation> places = view.PlacesOf(replace.mid);
    std::vector<PostingLocation> news;
    if (replace.stored) {
      news = *replace.stored;
    } else {
      // Killed before the new places were recorded: the run's are those
      // above the marks it took before the replace.
      for (const PostingLocation& p : places) {
        // With a mark of 40 for g and the original at g 12, a posting at g 41 is the run's, while
        // one at g 30 was there before and is left alone.
        if (!Holds(originals, p) && p.number > MarkOf(done, p.group)) news.push_back(p);
      }
    }
    // This can fail only for recorded places; those found by the marks were taken from the view
    // itself.
    for (const PostingLocation& p : news) {
      if (!Holds(places, p)) Problem(run, p, replace.mid, "its new version is not there any more (changed since)");
    }
    for (const PostingLocation& p : places) {
      // Neither an original nor the run's, yet above the mark: with a mark of 40 and a recorded g
      // 41, a g 45 came from somebody else. Places at or below the mark are older than the run and
      // no cause for complaint.
      if (!Holds(originals, p) && !Holds(news, p) && p.number > MarkOf(done, p.group)) {
        Problem(run, p, replace.mid, "stored since under this Message-ID (a later import or run)");
      }
    }
    // There are three cases: another text is a problem, an empty place gets its text back, and a
    // place that still holds the same text needs no step.
    for (const auto& [place, text] : replace.originals) {
      const std::optional<std::string> now = view.Text(place);
      if (now && *now != text) {
        Problem(run, place, replace.mid, "holds another text than the run replaced");
      } else if (!now) {
        steps_.push_back({Step::Kind::kPutBack, run.store, place, replace.mid, text, "the text before the run"});
        view.PutBack(place, replace.mid, text);
      }
    }
    // The removals come after the steps that put back, so the old text is in the store again
    // before the new version goes.
    for (const PostingLocation& p : news) {
      // Already reported above.
      if (!Holds(places, p)) continue;
      steps_.push_back({Step::Kind::kRemove, run.store, p, replace.mid, "", "the run's new version"});
      view.Remove(p);
    }
  }

  void PlanCopy(const RunRecordings& run, const RunDone& done, StoreView& view, const CopyDone& copy) {
    const std::vector<PostingLocation> places = view.PlacesOf(copy.mid);
    std::vector<PostingLocation> news;
    if (copy.stored) {
      news = *copy.stored;
    } else {
      for (const PostingLocation& p : places) {
        // A copy goes to one group, so a place under the same mid in another group is not the
        // run's, and neither is one at or below the mark.
        if (p.group == copy.group && p.number > MarkOf(done, p.group)) news.push_back(p);
      }
    }
    for (const PostingLocation& p : news) {
      if (!Holds(places, p)) {
        Problem(run, p, copy.mid, "the run's copy is not there any more (changed since)");
        continue;
      }
      steps_.push_back({Step::Kind::kRemove, run.store, p, copy.mid, "", "the run's copy"});
      view.Remove(p);
    }
  }

  // A reference: the options must outlive the plan.
  const UndoOptions& options_;
  std::map<std::string, std::unique_ptr<NewsServer>> stores_;
  // Local stores only. Each view refers into a server owned by stores_, which is declared first
  // and so destroyed last.
  std::map<std::string, StoreView> views_;
  std::vector<std::string> problems_;
  std::vector<Step> steps_;
  std::map<std::string, std::map<std::string, std::string>> positions_;  // ini -> group -> position
};

// The file beside a run's settings file with another ending (the lock, the
// journal of the posting in hand).
std::string BesideIni(const std::string& ini, const std::string& ending) {
  // "a.ini" with ".lock" gives "a.lock"; a name without that ending keeps its full length,
  // "a.conf" giving "a.conf.lock".
  const std::string stem = ini.ends_with(".ini") ? ini.substr(0, ini.size() - 4) : ini;
  return stem + ending;
}

// The apply flag chooses between what was done and what would be done. ApplySteps calls this after
// a step has succeeded, so a refused one does not appear as done.
void PrintStep(const Step& step, bool apply, std::ostream& out) {
  switch (step.kind) {
    case Step::Kind::kPutBack:
      out << (apply ? "put back " : "would put back ") << PlaceText(step.place) << " " << step.mid << " ("
          << step.why << ")\n";
      break;
    case Step::Kind::kRemove:
      out << (apply ? "removed " : "would remove ") << PlaceText(step.place) << " " << step.mid << " (" << step.why
          << ")\n";
      break;
    case Step::Kind::kListOnly:
      out << "not taken back: " << step.why << "\n";
      break;
    case Step::Kind::kRepost:
      out << (apply ? "posted again " : "would post again ") << step.mid << " of " << PlaceText(step.place) << " ("
          << step.why << ")\n";
      break;
    case Step::Kind::kCancel:
      out << (apply ? "cancelled " : "would cancel ") << step.mid << " (" << step.why << ")\n";
      break;
  }
}

// Carries out the steps; over a news server what it refuses is said and
// the rest goes on. false when something could not be done.
bool ApplySteps(UndoPlan& plan, const std::vector<Step>& steps, const std::string& rescue_stem, std::ostream& out,
                std::ostream& err) {
  bool complete = true;
  // Carries the outcome of a repost to the cancel behind it. It starts as true so that the cancel
  // of a copy, which has no repost, goes through.
  bool reposted = true;
  int rescued = 0;
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Kind::kListOnly:
        break;
      case Step::Kind::kPutBack:
        if (!plan.Store(step.store).PutBack(step.place, step.text)) {
          // Unlike a server's refusal this ends the undo at once. The steps before it stay done,
          // and the journals stay listed because Retire is not reached.
          throw ENewsServer("put back", PlaceText(step.place), "the number holds a posting or was never given");
        }
        break;
      case Step::Kind::kRemove:
        plan.Store(step.store).Remove(step.place);
        break;
      case Step::Kind::kRepost: {
        NewsServer& server = plan.Server(step.store);
        reposted = server.NewsImport(step.text, "", true, false);
        if (reposted) break;
        complete = false;
        // Never lost: the text goes into a file when the server will not take it.
        const std::string file = rescue_stem + std::to_string(++rescued) + ".msg";
        // The count starts at 1 and runs through all steps: an undo from run 4 writes
        // undo-4-1.msg, then undo-4-2.msg into the journal folder.
        WriteFileAtomically(file, step.text, false);
        err << "tavrin: " << step.store << " did not take " << step.mid << " of " << PlaceText(step.place)
            << " again (" << server.LastRefusal().English() << "); its text is in " << file
            << ", and the run's new version stays\n";
        // Goes on to the next step past PrintStep, since nothing was posted.
        continue;
      }
      case Step::Kind::kCancel: {
        if (!reposted) {
          // The refusal holds for this one cancel; the flag is reset so that the next one is not
          // skipped too. Nothing is printed, as the message about the repost has already said that
          // the new version stays.
          reposted = true;
          continue;
        }
        NewsServer& server = plan.Server(step.store);
        if (server.NewsDeleteByMID(step.mid)) break;
        complete = false;
        // An empty refusal means the server gave no reason, which is reported as no posting being
        // there.
        const Refusal why = server.LastRefusal();
        err << "tavrin: " << step.store << " did not cancel " << step.mid << " ("
            << (why.Empty() ? std::string("it holds no posting under it any more") : why.English()) << ")\n";
        continue;
      }
    }
    PrintStep(step, true, out);
  }
  return complete;
}

}  // namespace

void ListRuns(const std::string& journal_folder, std::ostream& out) {
  const std::vector<int> numbers = JournalNumbers(journal_folder);
  if (numbers.empty()) {
    out << "no real run recorded in " << journal_folder << "\n";
    return;
  }
  out << "run  start                end                  replaced  copied  exported  home  store\n";
  for (const int n : numbers) {
    const RunRecordings run = ReadJournal(journal_folder, n);
    char line[160];
    // The temporary strings behind c_str() live until the call is over. Home and store have no
    // bounded length, so they go to the stream below and not through this buffer.
    std::snprintf(line, sizeof line, "%-4d %-20s %-20s %8d  %6d  %8d  ", n, TimeText(run.start).c_str(),
                  run.end ? TimeText(*run.end).c_str() : "(killed or running)", run.replaced, run.copied,
                  run.exported);
    out << line << run.home << "  " << run.store << "\n";
  }
}

bool ShowRun(const std::string& journal_folder, int number, std::ostream& out) {
  const std::vector<int> numbers = JournalNumbers(journal_folder);
  // Goes by the journals still listed, so a run already taken back gives false like a number that
  // never was.
  if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) return false;
  const RunRecordings run = ReadJournal(journal_folder, number);
  out << "run " << number << ": " << TimeText(run.start) << " to "
      << (run.end ? TimeText(*run.end) : std::string("(killed or running)")) << ", home " << run.home << ", store "
      << run.store << "\n";
  // The same reading of the records as the undo uses, here printed in the order in which the run
  // acted.
  const RunDone done = ActionsOf(run);
  for (const auto& action : done.actions) {
    if (const auto* replace = std::get_if<ReplaceDone>(&action)) {
      for (const auto& [place, text] : replace->originals) {
        out << PlaceText(place) << " " << replace->mid << " replaced";
        // Without "by" the line tells that the journal does not say where the new text went.
        if (replace->stored) {
          out << " by";
          for (const PostingLocation& p : *replace->stored) out << " " << PlaceText(p);
        }
        out << "\n";
      }
    } else if (const auto* copy = std::get_if<CopyDone>(&action)) {
      out << copy->mid << " copied to " << copy->group;
      if (copy->stored) {
        // Numbers alone, as the group stands at the start of the line.
        for (const PostingLocation& p : *copy->stored) out << " " << p.number;
      }
      out << "\n";
    } else {
      out << std::get<OutsideDone>(action).what << "\n";
    }
  }
  for (const auto& [group, before] : done.positions) out << "position of " << group << " was " << before << "\n";
  return true;
}

namespace {

// The home's run lock of every run, or the exit status 4 after saying who
// holds one.
bool LockHomes(const std::vector<RunRecordings>& runs, std::vector<std::unique_ptr<RunLock>>& locks,
               std::ostream& err) {
  std::set<std::string> homes;
  for (const RunRecordings& run : runs) {
    // Several runs can share a settings file; its lock is taken once, as a second RunLock would
    // compete with the first.
    if (!homes.insert(run.ini).second) continue;
    // The caller owns the locks and holds them until the undo is over. They are kept in the vector
    // even when a later one fails, and go with it.
    locks.push_back(std::make_unique<RunLock>(BesideIni(run.ini, ".lock")));
    if (!locks.back()->TryLock()) {
      err << "tavrin: a run over " << run.home << " is going on (pid " << locks.back()->HolderPid()
          << "); nothing was taken back\n";
      return false;
    }
  }
  return true;
}

// The positions back where the runs found them (with apply), as said on out.
void PutPositionsBack(const UndoPlan& plan, bool apply, std::ostream& out) {
  for (const auto& [ini, groups] : plan.Positions()) {
    std::vector<std::pair<std::string, std::string>> entries(groups.begin(), groups.end());
    // The positions of one home are handed over in a single call. Without apply the file is not
    // touched and only the lines below are printed.
    if (apply) IniFile(ini).WriteStrings("Groups", entries);
    for (const auto& [group, position] : entries) {
      out << (apply ? "position of " : "would set the position of ") << group << (apply ? " back to " : " to ")
          << position << "\n";
    }
  }
}

// After the undo: each home's posting in hand forgotten (the newest run over
// each of these homes is taken back: what a killed one had in hand is as it
// was, and the next run walks it afresh), the journals marked undone.
void Retire(const std::string& journal_folder, const std::vector<RunRecordings>& runs) {
  // The runs come newest first, so if a rename throws, the ones still listed are the older ones.
  // The result of unlink is not looked at, as there may be no such file.
  for (const RunRecordings& run : runs) {
    ::unlink(BesideIni(run.ini, ".redo").c_str());
    MarkUndone(journal_folder, run.number);
  }
}

}  // namespace

// Returns 0 when all was taken back or only simulated, 1 when there was no such run, a problem or
// a server's refusal, and 4 when a home is locked.
int UndoRuns(const std::string& journal_folder, const UndoOptions& options, std::ostream& out, std::ostream& err) {
  const std::vector<int> numbers = JournalNumbers(journal_folder);
  if (numbers.empty()) {
    err << "tavrin: --undo: no real run recorded in " << journal_folder << "\n";
    return 1;
  }
  // A from of 0 means the newest run alone.
  const int from = options.from == 0 ? numbers.back() : options.from;
  if (std::find(numbers.begin(), numbers.end(), from) == numbers.end()) {
    err << "tavrin: --undo " << from << ": no journal of that run in " << journal_folder << " (tavrin --runs lists them)\n";
    return 1;
  }
  std::vector<RunRecordings> runs;  // newest first
  // Takes the chosen run and all later ones: with journals 3, 5, 6 and from 5 these are 6 and 5.
  // The later ones may have built on what the chosen run stored.
  for (auto it = numbers.rbegin(); it != numbers.rend() && *it >= from; ++it) runs.push_back(ReadJournal(journal_folder, *it));
  std::vector<std::unique_ptr<RunLock>> locks;
  // Locked before planning and for a simulation too, so that no run over these homes changes the
  // stores between the checks and the steps.
  if (!LockHomes(runs, locks, err)) return 4;
  UndoPlan plan(options);
  // The order matters to the plan: both the view and the positions rely on newer runs being added
  // before older ones.
  for (const RunRecordings& run : runs) plan.Add(run);
  // Checked after all the runs are planned, so the user sees the problems together and the stores
  // are still as they were.
  if (!plan.Problems().empty()) {
    for (const std::string& problem : plan.Problems()) err << "tavrin: cannot take back " << problem << "\n";
    err << "tavrin: nothing was taken back\n";
    return 1;
  }
  for (const RunRecordings& run : runs) {
    out << "run " << run.number << " (" << TimeText(run.start) << ", home " << run.home << ")\n";
  }
  bool complete = true;
  if (options.apply) {
    complete = ApplySteps(plan, plan.Steps(), journal_folder + "/undo-" + std::to_string(from) + "-", out, err);
  } else {
    for (const Step& step : plan.Steps()) PrintStep(step, false, out);
  }
  // After the steps: when one of them throws, the positions stay where the runs left them.
  PutPositionsBack(plan, options.apply, out);
  if (!options.apply) {
    out << "a simulation: nothing was changed; tavrin --undo " << from << " --yes does it\n";
    return 0;
  }
  // Done even when a server refused something. The runs are then no longer listed, and what is
  // left over is told on err and in the files written for refused texts.
  Retire(journal_folder, runs);
  out << (complete ? "taken back: run" : "taken back as far as the server allowed: run")
      << (runs.size() == 1 ? " " : "s ") << from
      << (runs.size() == 1 ? "" : " to " + std::to_string(runs.front().number)) << "\n";
  return complete ? 0 : 1;
}

}  // namespace tavrin
