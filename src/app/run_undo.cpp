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

std::string TimeText(std::time_t t) {
  std::tm local {};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::int32_t ToNumber(const std::string& text) {
  std::int32_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

std::string PlaceText(const PostingLocation& place) { return place.group + " " + std::to_string(place.number); }

// The places of a "replaced" or "copied" record: group, number pairs after the Message-ID.
std::vector<PostingLocation> PlacesFrom(const std::vector<std::string>& fields) {
  std::vector<PostingLocation> places;
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2) places.push_back({fields[i], ToNumber(fields[i + 1])});
  return places;
}

// What a run did, in the order it did it.
struct ReplaceDone {
  std::string mid;
  std::vector<std::pair<PostingLocation, std::string>> originals;  // the posting in hand first
  std::optional<std::vector<PostingLocation>> stored;              // none: killed before it was recorded
};
struct CopyDone {
  std::string group, mid;
  std::optional<std::vector<PostingLocation>> stored;
};
struct OutsideDone {
  std::string what;  // "export FILE", "program TEXT"
};
struct RunDone {
  std::vector<std::variant<ReplaceDone, CopyDone, OutsideDone>> actions;
  std::map<std::string, std::int32_t> marks;
  std::vector<std::pair<std::string, std::string>> positions;  // group, before
};

RunDone ActionsOf(const RunRecordings& run) {
  RunDone done;
  for (const JournalRecord& r : run.records) {
    const auto& f = r.fields;
    if (r.kind == "mark" && f.size() >= 2) {
      done.marks.emplace(f[0], ToNumber(f[1]));
    } else if (r.kind == "position" && f.size() >= 2) {
      done.positions.emplace_back(f[0], f[1]);
    } else if (r.kind == "replace" && f.size() >= 3) {
      done.actions.emplace_back(ReplaceDone{f[2], {{{f[0], ToNumber(f[1])}, r.text}}, std::nullopt});
    } else if (r.kind == "also" && f.size() >= 3 && !done.actions.empty()) {
      if (auto* replace = std::get_if<ReplaceDone>(&done.actions.back())) {
        replace->originals.push_back({{f[0], ToNumber(f[1])}, r.text});
      }
    } else if (r.kind == "replaced" && !f.empty() && !done.actions.empty()) {
      if (auto* replace = std::get_if<ReplaceDone>(&done.actions.back())) replace->stored = PlacesFrom(f);
    } else if (r.kind == "copy" && f.size() >= 2) {
      done.actions.emplace_back(CopyDone{f[0], f[1], std::nullopt});
    } else if (r.kind == "copied" && !f.empty() && !done.actions.empty()) {
      if (auto* copy = std::get_if<CopyDone>(&done.actions.back())) copy->stored = PlacesFrom(f);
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
  enum class Kind { kPutBack, kRemove, kListOnly } kind;
  std::string store;
  PostingLocation place;
  std::string mid;
  std::string text;  // kPutBack: the posting
  std::string why;   // what the line says after the place
};

// The store as the undo will have left it after the steps planned so far:
// the store as it is, and over it what the steps put back and removed.
class StoreView {
 public:
  explicit StoreView(UndoableStore& store) : store_(store) {}
  std::optional<std::string> Text(const PostingLocation& place) {
    if (const auto found = overlay_.find(place); found != overlay_.end()) return found->second.text;
    return store_.TextAt(place);
  }
  // The places under mid that the view holds.
  std::vector<PostingLocation> PlacesOf(const std::string& mid) {
    auto cached = places_.find(mid);
    if (cached == places_.end()) cached = places_.emplace(mid, store_.PlacesOf(mid)).first;
    std::vector<PostingLocation> places;
    for (const PostingLocation& p : cached->second) {
      if (!overlay_.contains(p)) places.push_back(p);
    }
    for (const auto& [place, entry] : overlay_) {
      if (entry.text && entry.mid == mid) places.push_back(place);
    }
    return places;
  }
  void PutBack(const PostingLocation& place, const std::string& mid, const std::string& text) {
    overlay_[place] = {mid, text};
  }
  void Remove(const PostingLocation& place) { overlay_[place] = {"", std::nullopt}; }

 private:
  struct Entry {
    std::string mid;
    std::optional<std::string> text;  // none: removed
  };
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
  // Plans one run; its problems are added to Problems().
  void Add(const RunRecordings& run) {
    UndoableStore* store = StoreOf(run);
    if (store == nullptr) return;
    StoreView& view = views_.at(run.store);
    const RunDone done = ActionsOf(run);
    for (auto it = done.actions.rbegin(); it != done.actions.rend(); ++it) {
      if (const auto* replace = std::get_if<ReplaceDone>(&*it)) {
        PlanReplace(run, done, view, *replace);
      } else if (const auto* copy = std::get_if<CopyDone>(&*it)) {
        PlanCopy(run, done, view, *copy);
      } else {
        steps_.push_back({Step::Kind::kListOnly, run.store, {}, "", "", std::get<OutsideDone>(*it).what});
      }
    }
    // Newest first: what the oldest run found stands at the end.
    for (const auto& [group, before] : done.positions) positions_[run.ini][group] = before;
  }

  const std::vector<std::string>& Problems() const { return problems_; }
  const std::vector<Step>& Steps() const { return steps_; }
  const std::map<std::string, std::map<std::string, std::string>>& Positions() const { return positions_; }
  UndoableStore& Store(const std::string& name) { return *stores_.at(name)->Undoable(); }

 private:
  UndoableStore* StoreOf(const RunRecordings& run) {
    if (const auto found = stores_.find(run.store); found != stores_.end()) return found->second->Undoable();
    if (run.store.starts_with("nntp")) {
      problems_.push_back("run " + std::to_string(run.number) + " went to the news server " + run.store +
                          ": only a run over the embedded store can be taken back");
      return nullptr;
    }
    try {
      auto server = OpenNewsServer(run.store, run.store);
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
    return found == done.marks.end() ? INT32_MAX : found->second;
  }

  void Problem(const RunRecordings& run, const PostingLocation& place, const std::string& mid, const std::string& what) {
    problems_.push_back("run " + std::to_string(run.number) + ": " + PlaceText(place) + " " + mid + ": " + what);
  }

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
        if (!Holds(originals, p) && p.number > MarkOf(done, p.group)) news.push_back(p);
      }
    }
    for (const PostingLocation& p : news) {
      if (!Holds(places, p)) Problem(run, p, replace.mid, "its new version is not there any more (changed since)");
    }
    for (const PostingLocation& p : places) {
      if (!Holds(originals, p) && !Holds(news, p) && p.number > MarkOf(done, p.group)) {
        Problem(run, p, replace.mid, "stored since under this Message-ID (a later import or run)");
      }
    }
    for (const auto& [place, text] : replace.originals) {
      const std::optional<std::string> now = view.Text(place);
      if (now && *now != text) {
        Problem(run, place, replace.mid, "holds another text than the run replaced");
      } else if (!now) {
        steps_.push_back({Step::Kind::kPutBack, run.store, place, replace.mid, text, "the text before the run"});
        view.PutBack(place, replace.mid, text);
      }
    }
    for (const PostingLocation& p : news) {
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

  std::map<std::string, std::unique_ptr<NewsServer>> stores_;
  std::map<std::string, StoreView> views_;
  std::vector<std::string> problems_;
  std::vector<Step> steps_;
  std::map<std::string, std::map<std::string, std::string>> positions_;  // ini -> group -> position
};

// The file beside a run's settings file with another ending (the lock, the
// journal of the posting in hand).
std::string BesideIni(const std::string& ini, const std::string& ending) {
  const std::string stem = ini.ends_with(".ini") ? ini.substr(0, ini.size() - 4) : ini;
  return stem + ending;
}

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
  }
}

void Apply(UndoPlan& plan, const Step& step) {
  if (step.kind == Step::Kind::kListOnly) return;
  UndoableStore& store = plan.Store(step.store);
  if (step.kind == Step::Kind::kPutBack && !store.PutBack(step.place, step.text)) {
    throw ENewsServer("put back", PlaceText(step.place), "the number holds a posting or was never given");
  }
  if (step.kind == Step::Kind::kRemove) store.Remove(step.place);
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
    std::snprintf(line, sizeof line, "%-4d %-20s %-20s %8d  %6d  %8d  ", n, TimeText(run.start).c_str(),
                  run.end ? TimeText(*run.end).c_str() : "(killed or running)", run.replaced, run.copied,
                  run.exported);
    out << line << run.home << "  " << run.store << "\n";
  }
}

bool ShowRun(const std::string& journal_folder, int number, std::ostream& out) {
  const std::vector<int> numbers = JournalNumbers(journal_folder);
  if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) return false;
  const RunRecordings run = ReadJournal(journal_folder, number);
  out << "run " << number << ": " << TimeText(run.start) << " to "
      << (run.end ? TimeText(*run.end) : std::string("(killed or running)")) << ", home " << run.home << ", store "
      << run.store << "\n";
  const RunDone done = ActionsOf(run);
  for (const auto& action : done.actions) {
    if (const auto* replace = std::get_if<ReplaceDone>(&action)) {
      for (const auto& [place, text] : replace->originals) {
        out << PlaceText(place) << " " << replace->mid << " replaced";
        if (replace->stored) {
          out << " by";
          for (const PostingLocation& p : *replace->stored) out << " " << PlaceText(p);
        }
        out << "\n";
      }
    } else if (const auto* copy = std::get_if<CopyDone>(&action)) {
      out << copy->mid << " copied to " << copy->group;
      if (copy->stored) {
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

int UndoRuns(const std::string& journal_folder, const UndoOptions& options, std::ostream& out, std::ostream& err) {
  const std::vector<int> numbers = JournalNumbers(journal_folder);
  if (numbers.empty()) {
    err << "tavrin: --undo: no real run recorded in " << journal_folder << "\n";
    return 1;
  }
  const int from = options.from == 0 ? numbers.back() : options.from;
  if (std::find(numbers.begin(), numbers.end(), from) == numbers.end()) {
    err << "tavrin: --undo " << from << ": no journal of that run in " << journal_folder << " (tavrin --runs lists them)\n";
    return 1;
  }
  std::vector<RunRecordings> runs;
  for (auto it = numbers.rbegin(); it != numbers.rend() && *it >= from; ++it) runs.push_back(ReadJournal(journal_folder, *it));
  // One run at a time per home, an undo included.
  std::vector<std::unique_ptr<RunLock>> locks;
  std::set<std::string> homes;
  for (const RunRecordings& run : runs) {
    if (!homes.insert(run.ini).second) continue;
    locks.push_back(std::make_unique<RunLock>(BesideIni(run.ini, ".lock")));
    if (!locks.back()->TryLock()) {
      err << "tavrin: a run over " << run.home << " is going on (pid " << locks.back()->HolderPid()
          << "); nothing was taken back\n";
      return 4;
    }
  }
  UndoPlan plan;
  for (const RunRecordings& run : runs) plan.Add(run);
  if (!plan.Problems().empty()) {
    for (const std::string& problem : plan.Problems()) err << "tavrin: cannot take back " << problem << "\n";
    err << "tavrin: nothing was taken back\n";
    return 1;
  }
  for (const RunRecordings& run : runs) {
    out << "run " << run.number << " (" << TimeText(run.start) << ", home " << run.home << ")\n";
  }
  for (const Step& step : plan.Steps()) {
    if (options.apply) Apply(plan, step);
    PrintStep(step, options.apply, out);
  }
  for (const auto& [ini, groups] : plan.Positions()) {
    std::vector<std::pair<std::string, std::string>> entries(groups.begin(), groups.end());
    if (options.apply) IniFile(ini).WriteStrings("Groups", entries);
    for (const auto& [group, position] : entries) {
      out << (options.apply ? "position of " : "would set the position of ") << group << (options.apply ? " back to " : " to ")
          << position << "\n";
    }
  }
  if (!options.apply) {
    out << "a simulation: nothing was changed; tavrin --undo " << from << " --yes does it\n";
    return 0;
  }
  for (const RunRecordings& run : runs) {
    // The newest run over each of these homes is taken back: the posting a
    // killed one had in hand is as it was, and the next run walks it afresh
    // instead of finishing it.
    ::unlink(BesideIni(run.ini, ".redo").c_str());
    MarkUndone(journal_folder, run.number);
  }
  out << "taken back: run" << (runs.size() == 1 ? " " : "s ") << from
      << (runs.size() == 1 ? "" : " to " + std::to_string(runs.front().number)) << "\n";
  return 0;
}

}  // namespace tavrin
