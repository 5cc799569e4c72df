#include "app/run_framework.h"

#include "app/posting_prefetch.h"
#include "app/run_journal.h"

#include "app/command_line.h"
#include "article/artikel.h"
#include "engine/script_trace.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "platform/charsets.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/stop_signals.h"
#include "server/posting_text.h"
#include "regex/perlre.h"

namespace tavrin {
namespace {

constexpr const char* kInternalCaption = "Ostrel V1.1 by Vandrel";

}  // namespace

bool GroupWanted(const std::string& name, const std::vector<std::string>& ignore,
                 const std::vector<std::string>& dont_ignore, RegexCache* cache) {
  TPerlre re(true, TPerlre::kCaseless, cache);
  bool wanted = true;
  for (std::size_t i = 0; i < ignore.size() && wanted; ++i) {
    if (re.Match(ignore[i], name)) wanted = false;
  }
  for (std::size_t i = 0; i < dont_ignore.size() && !wanted; ++i) {
    if (re.Match(dont_ignore[i], name)) wanted = true;
  }
  return wanted;
}

int ProgressPercent(std::int64_t n, std::int64_t last, std::int64_t max) {
  if (max <= last) return 100;
  const double p = static_cast<double>(n - last) * 100.0 / static_cast<double>(max - last);
  return static_cast<int>(std::clamp(std::trunc(p), -1e9, 1e9));
}

ToolRun::ToolRun(const ProgramPaths& paths, UserInterface& ui, const TickClock& clock, RegexCache& regex_cache,
                 ServerFactory server_factory, ArticleHandler process_article)
    : Positions(clock),
      ScriptFile(paths.ScriptFile()),
      paths_(paths),
      ui_(ui),
      clock_(clock),
      regex_cache_(regex_cache),
      server_factory_(std::move(server_factory)),
      process_article_(std::move(process_article)),
      in_hand_(paths.RedoFile()) {}

int ToolRun::RunMain(const std::function<bool()>& finish_run) {
  LogToServer = true;
  if (!FileExists(ScriptFile)) {
    // The second line says where it was looked for: the home is not always
    // the folder the user thinks of (--home, TAVRIN_HOME, the program's own).
    ui_.ShowMessage("Keine Tavrin.def vorhanden => Abbruch\nGesucht als " + ScriptFile);
    return 3;
  }
  SeenMIDs.clear();
  try {
    RunTool(StandardCallbacks(finish_run));
  } catch (const EAbort&) {
    // The silent abort ends the run without a word.
  }
  return Stats.FailedCount > 0 ? kExitActionFailed : 0;
}

ToolRun::Callbacks ToolRun::StandardCallbacks(const std::function<bool()>& finish_run) {
  return {[this](IniFile& ini) { return StartRun(ini); }, [this] { return LoadSettings(); },
          [this] { return ProcessGroup(); }, finish_run};
}

void ToolRun::RunTool(const Callbacks& callbacks) {
  IniFile tool_ini(paths_.IniFile());
  ToolIni = &tool_ini;
  struct Release {
    ToolRun& run;
    ~Release() {
      run.Server.reset();
      run.ToolIni = nullptr;
    }
  } release{*this};
  Positions.Attach(&tool_ini);
  if (!callbacks.StartRun(tool_ini)) return;
  Server = server_factory_();
  if (!callbacks.LoadSettings()) return;
  struct JournalEnd {
    ToolRun& run;
    ~JournalEnd() { run.EndJournal(); }
  } journal_end{*this};
  BeginJournal();
  try {
    RedoPostingInHand();
    const std::int32_t last_index = Server->NewsGrpCount() - 1;
    for (std::int32_t i = 0; i <= last_index; ++i) {
      StopIfAsked();
      SetGroup(Server->NewsGrpName(i));
      GroupOpen = false;
      CurrentArtNo = -1;
      if (!callbacks.ProcessGroup()) break;  // the group is then not closed
      if (GroupOpen) Server->NewsGrpClose(GroupHandle);
    }
    Positions.Store();
    ForgetPostingInHand();
  } catch (const ERunStopped&) {
    throw;  // stored already
  } catch (...) {
    StorePositionsQuietly();
    throw;
  }
  if (callbacks.FinishRun) callbacks.FinishRun();
}

void ToolRun::BeginJournal() {
  Journal.reset();
  Positions.SetBeforeStore(nullptr);
  if (!Settings || Settings->TestOnly || Settings->KeepRuns <= 0) return;
  Journal = std::make_unique<RunJournal>(JournalFolder(paths_.DataFolder()), paths_.Home(), paths_.IniFile(),
                                         StoreName);
  Positions.SetBeforeStore([this](const std::vector<std::pair<std::string, std::string>>& before) {
    Journal->Positions(before);
  });
}

void ToolRun::EndJournal() noexcept {
  if (!Journal) return;
  Positions.SetBeforeStore(nullptr);
  try {
    if (Journal->Changed()) {
      Journal->End(Stats.ChangedCount, Stats.CopiedCount, Stats.ExportedCount);
      PruneJournals(JournalFolder(paths_.DataFolder()), Settings ? Settings->KeepRuns : 0);
    } else {
      // A run that only walked (cron's every quarter of an hour, mostly)
      // has nothing to take back, and must not push out the journal of
      // the run that has.
      ::unlink(Journal->File().c_str());
    }
  } catch (...) {
    // The run is over; a journal without its end reads as a run killed,
    // which undoes the same.
  }
  Journal.reset();
}

void ToolRun::StorePositionsQuietly() noexcept {
  try {
    Positions.Store();
  } catch (...) {
    // The error that ends the run is the one to report; a position that
    // could not be stored only means those postings come again.
  }
}

void ToolRun::StopIfAsked() {
  const int signal_number = stop_request_ ? stop_request_() : 0;
  if (signal_number == 0) return;
  Positions.Store();
  ForgetPostingInHand();
  std::string text = std::string("Lauf abgebrochen durch ") + SignalName(signal_number);
  if (Settings && Settings->TestOnly) {
    text += "; in der Simulation wird keine Position gespeichert.";
  } else if (GroupOpen && CurrentArtNo > 0) {
    text += " nach Posting " + std::to_string(CurrentArtNo) + " in " + GroupText +
            "; die Positionen sind gespeichert, der nächste Lauf macht dort weiter.";
  } else {
    text += "; die Positionen sind gespeichert, der nächste Lauf macht dort weiter.";
  }
  throw ERunStopped(128 + signal_number, text);
}

bool ToolRun::EffectDoneBefore() {
  if (!Settings || Settings->TestOnly || !GroupOpen || CurrentArtNo < 0) return false;
  if (acting_.group != GroupName || acting_.number != CurrentArtNo || acting_.message_id != ArticleMID) {
    // The first effect of this posting: nothing has changed it in the store
    // yet, so its stored text is the one the script began with. Without it
    // a redo runs only while the old number still holds the posting.
    acting_ = {GroupName, CurrentArtNo, ArticleMID, 0, {}};
    if (Server->RereadsCheaply()) {
      acting_.text = Server->NewsArtText(GroupHandle, CurrentArtNo);
      MakeCrLf(acting_.text);
    } else {
      acting_.text = read_text_;
    }
  }
  if (redo_skip_ > 0) {
    --redo_skip_;
    ++acting_.effects_done;
    return true;
  }
  NoteActing();
  return false;
}

void ToolRun::EffectDone() {
  if (!Settings || Settings->TestOnly || acting_.number != CurrentArtNo || acting_.group != GroupName) return;
  ++acting_.effects_done;
  NoteActing();
}

void ToolRun::NoteActing() {
  if (!GroupOpen || CurrentArtNo < 0 || in_hand_unwritable_) return;
  try {
    in_hand_.Note(acting_);
  } catch (const EFileError& e) {
    // The action itself is as safe as before; only a kill before the
    // posting is done could leave its change undone. Said once per run.
    in_hand_unwritable_ = true;
    const std::string text = std::string("Kein Wiederaufsetzpunkt: ") + e.what();
    LogQuietly(text);
    ui_.ShowMessage(text);
  }
}

void ToolRun::RedoPostingInHand() {
  redone_.reset();
  in_hand_unwritable_ = false;
  if (!Settings || Settings->TestOnly) return;  // a simulation leaves it for the next real run
  const auto entry = in_hand_.Read();
  if (!entry || !IsUsableIniKey(entry->group)) return;
  if (Positions.Stored(entry->group) >= entry->number) {
    ForgetPostingInHand();
    return;
  }
  if (!GroupWanted(entry->group, Settings->IgnoreGroups, Settings->DontIgnoreGroups, &regex_cache_)) return;
  bool found = false;
  for (std::int32_t i = Server->NewsGrpCount() - 1; i >= 0 && !found; --i) {
    found = Server->NewsGrpName(i) == entry->group;
  }
  if (!found) return;
  SetGroup(entry->group);
  OpenGroup();
  struct Close {
    ToolRun& run;
    ~Close() {
      try {
        if (run.GroupOpen) run.Server->NewsGrpClose(run.GroupHandle);
      } catch (...) {
        // Closing never hides the error that ends the run; the walk opens
        // the group afresh.
      }
      run.GroupOpen = false;
      run.CurrentArtNo = -1;
      run.ArticleMID.clear();
    }
  } close{*this};
  if (!entry->text.empty()) {
    // Its text as the killed run read it: the old number may be gone (a
    // replace) and the new version is marked as re-imported. The script
    // runs over it again and skips the effects done before the kill.
    CurrentArtNo = entry->number;
    ArticleLines = entry->text;
    ArticleMID = entry->message_id;
    ++Stats.PostingsTested;
    redone_ = entry;
    acting_ = *entry;
    acting_.effects_done = 0;
    redo_skip_ = entry->effects_done;
    LogQuietly("Posting " + PostingName() + " war beim letzten Lauf in Arbeit und wird zuerst fertig bearbeitet");
    struct Done {
      std::int32_t& skip;
      ~Done() { skip = 0; }
    } done{redo_skip_};
    // Seen, as the walk would have taken it: its cross-posts are passed.
    if (!ShouldSkip(false)) process_article_(ArticleLines, *Settings);
    return;
  }
  if (entry->number < ArtNoMin || entry->number > CurrentArtNoMax()) return;
  // The number must still hold the posting that was in hand.
  if (!LadeArtikel(entry->number) || ArticleMID != entry->message_id || ArticleLines.empty()) return;
  ++Stats.PostingsTested;
  redone_ = entry;
  LogQuietly("Posting " + PostingName() + " war beim letzten Lauf in Arbeit und wird zuerst fertig bearbeitet");
  if (!ShouldSkip(IsReImportedText(ArticleLines))) process_article_(ArticleLines, *Settings);
}

bool ToolRun::WasRedone(std::int32_t n) const {
  return redone_ && redone_->number == n && redone_->group == GroupName;
}

void ToolRun::ForgetPostingInHand() {
  if (Settings && !Settings->TestOnly) in_hand_.Clear();
}

bool ToolRun::StartRun(IniFile& /*ini*/) {
  Stats = RunStatistics{};
  PositionKeys.clear();
  Stats.StartTick = clock_.NowMs();
  return true;
}

bool ToolRun::LoadSettings() {
  Settings = std::make_unique<TEinstellungen>();
  Settings->IniFileName = paths_.IniFile();
  Settings->WinIniFileName = paths_.WinIni();
  Settings->SectionName = "Settings";
  Settings->Load();
  CheckGroupPatterns("IgnoreGroups", Settings->IgnoreGroups);
  CheckGroupPatterns("DontIgnoreGroups", Settings->DontIgnoreGroups);
  for (const std::string& warning : Settings->Warnings) ui_.ShowMessage(warning);
  Settings->Counters.clear();
  if (!Settings->ShowTaskBarEntry) ui_.HideTaskbarEntry();
  return true;
}

void ToolRun::CheckGroupPatterns(std::string_view key, const std::vector<std::string>& patterns) {
  // A pattern that does not compile would end the run at the first group,
  // naming neither the setting nor the item; and one left out would let
  // the script act on groups the user meant to keep it away from.
  TPerlre re(true, TPerlre::kCaseless, &regex_cache_);
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    try {
      re.Compile(patterns[i]);
    } catch (const EPerlRe& e) {
      IniFile ini(Settings->IniFileName);
      throw EPerlRe(std::string(key) + " (" + Settings->IniFileName + ", Zeile " +
                    std::to_string(ini.LineOf(Settings->SectionName, key)) + ", [" + Settings->SectionName +
                    "]), Eintrag " + std::to_string(i + 1) + " \"" + patterns[i] + "\": " + e.what());
    }
  }
}

void ToolRun::OpenGroup() {
  if (GroupOpen) InternalError("Interner Fehler: Versuch, eine Gruppe mehrfach zu öffnen!", kInternalCaption);
  GroupHandle = Server->NewsGrpOpen(GroupName);
  ArtNoMin = Server->NewsArtNoMin(GroupHandle);
  GroupOpen = true;
}

std::int32_t ToolRun::CurrentArtNoMax() { return GroupOpen ? Server->NewsArtNoMax(GroupHandle) : 0; }

void ToolRun::InternalError(const std::string& text, const std::string& caption) {
  ui_.ShowInternalError(text, caption);
  throw EProgramEnd(1);
}

bool ToolRun::LadeArtikel(std::int32_t n) {
  if (!GroupOpen) {
    InternalError("Interner Fehler: Gruppe ist nicht geöffnet, aber \"LadeArtikel\" wurde aufgerufen!",
                  kInternalCaption);
  }
  ArticleLines = Server->NewsArtText(GroupHandle, n);
  CurrentArtNo = n;
  if (ArticleLines.size() > PostingSizeLimit()) {
    ArticleMID = MessageIdOf(ArticleLines);
    const std::size_t size = ArticleLines.size();
    std::string().swap(ArticleLines);
    PassTooLarge(size);
    return false;
  }
  MakeCrLf(ArticleLines);
  // The same rule as the store's index, so that what a replace removes and
  // what the cross-post check remembers is this posting's own ID.
  ArticleMID = MessageIdOf(ArticleLines);
  return true;
}

std::size_t ToolRun::PostingSizeLimit() const {
  // MaxPostingSize=0 lifts the limit as far as the setting itself reaches;
  // the article model holds no more than 4 GiB of lines anyway.
  constexpr auto kLargest = static_cast<std::size_t>(INT32_MAX);
  return Settings && Settings->MaxPostingSize > 0 ? static_cast<std::size_t>(Settings->MaxPostingSize) : kLargest;
}

void ToolRun::PassTooLarge(std::size_t size) {
  const std::string text = "Posting " + PostingName() + " nicht bearbeitet: " + std::to_string(size) +
                           " Bytes, mehr als MaxPostingSize=" + std::to_string(PostingSizeLimit());
  ++Stats.TooLargeCount;
  if (Stats.TooLargePostings.size() < RunStatistics::kMaxFailureReasons) Stats.TooLargePostings.push_back(text);
  LogQuietly(text);
  if (trace_ != nullptr) {
    trace_->NotRun(PostingName(), std::to_string(size) + " bytes, more than MaxPostingSize=" +
                                      std::to_string(PostingSizeLimit()));
  }
}

void ToolRun::SetGroup(std::string name) {
  GroupText = NameAsEngineText(name);
  GroupName = std::move(name);
}

std::string ToolRun::PostingName() const {
  if (!GroupOpen || CurrentArtNo < 0) return "";
  std::string name = GroupText + " " + std::to_string(CurrentArtNo);
  if (!ArticleMID.empty()) name += " " + ArticleMID;
  return name;
}

int ToolRun::FindHeaderLine(std::string_view prefix) const {
  LineCursor cursor(ArticleLines);
  int index = 0;
  for (std::string_view line; cursor.Next(line) && !line.empty(); ++index) {
    if (line.starts_with(prefix)) return index;
  }
  return -1;
}

std::int32_t ToolRun::WindowStart() {
  std::int64_t last = Positions.Stored(GroupName);
  if (last == 0 && Settings->NewGroupsTestMax > 0) {
    const std::int64_t max = CurrentArtNoMax();
    if (max - last > Settings->NewGroupsTestMax) last = max - Settings->NewGroupsTestMax;
  }
  if (last < static_cast<std::int64_t>(ArtNoMin) - 1) last = static_cast<std::int64_t>(ArtNoMin) - 1;
  if (Settings->TestMaxPostings > 0) {
    const std::int64_t max = CurrentArtNoMax();
    if (max - last > Settings->TestMaxPostings) last = max - Settings->TestMaxPostings;
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(last, INT32_MIN, INT32_MAX));
}

void ToolRun::LogQuietly(const std::string& text) {
  if (!LogToServer) return;
  try {
    Server->ControlAddLog("Tavrin: " + text, 3);
  } catch (...) {
    // A server that refuses its log is no reason to stop the run.
    LogToServer = false;
  }
}

bool ToolRun::TakePrepared(PreparedPosting& posting) {
  if (!GroupOpen) {
    InternalError("Interner Fehler: Gruppe ist nicht geöffnet, aber \"LadeArtikel\" wurde aufgerufen!",
                  kInternalCaption);
  }
  CurrentArtNo = posting.number;
  ArticleLines.clear();
  ArticleMID = posting.message_id;
  if (posting.too_large) {
    PassTooLarge(posting.size);
    return false;
  }
  return true;
}

bool ToolRun::ShouldSkip(bool reimported) {
  if (!Settings->TestOnly && reimported) {
    if (trace_ != nullptr) trace_->NotRun(PostingName(), "its X-ReImported field says a run replaced it already");
    return true;
  }
  // A posting without Message-ID is never taken for one already seen.
  if (Settings->CheckXPostingsOnlyOnce && !ArticleMID.empty()) {
    if (!SeenMIDs.Insert(ArticleMID)) {
      if (trace_ != nullptr) trace_->NotRun(PostingName(), "a cross-post this run saw in another group");
      return true;
    }
  }
  return false;
}

bool ToolRun::PositionKeyUsable() {
  std::string reason;
  if (!IsUsableIniKey(GroupName)) {
    reason = "ihr Name kann in " + ToolIni->FileName() + " nicht als Schlüssel stehen";
  } else if (const auto [earlier, fresh] = PositionKeys.insert(GroupName); !fresh) {
    reason = "ihre Position fiele in " + ToolIni->FileName() + " mit der von " + *earlier + " zusammen";
  }
  if (reason.empty()) return true;
  // Without a position of its own the group would be walked again on every
  // run, or would take another group's position; another server than ours
  // may hold such names, so the run goes on with the next group.
  const std::string text = "Gruppe " + GroupText + " übersprungen: " + reason;
  LogQuietly(text);
  ui_.ShowMessage(text);
  return false;
}

bool ToolRun::ProcessGroup() {
  if (!GroupWanted(GroupName, Settings->IgnoreGroups, Settings->DontIgnoreGroups, &regex_cache_)) return true;
  if (!PositionKeyUsable()) return true;
  OpenGroup();
  ++Stats.GroupsTested;
  ui_.SetTitle(GroupText + " wird getestet");
  LogQuietly(GroupText + " wird getestet");
  const std::int32_t last = WindowStart();
  const std::int32_t top = CurrentArtNoMax();
  std::unique_ptr<PostingPrefetcher> ahead;
  if (process_parsed_ && last < top) {
    if (auto reader = Server->ConcurrentReader(GroupHandle)) {
      ahead = std::make_unique<PostingPrefetcher>(std::move(reader), last + 1, top, PostingSizeLimit(),
                                                  ProgramsWaitedFor);
    }
  }
  int logged_percent = -1;
  for (std::int64_t n = static_cast<std::int64_t>(last) + 1; n <= top; ++n) {
    // Against the top read at the start: what arrives during the walk is
    // the next run's. The log gets a line when the figure moves, not one
    // write per posting.
    const int percent = ProgressPercent(n, last, top);
    if (LogToServer && percent != logged_percent) {
      Server->ControlAddLog("Tavrin: " + GroupText + " wird getestet - " + std::to_string(percent) + "%", 7);
      logged_percent = percent;
    }
    ui_.SetProgress(percent);
    std::unique_ptr<PreparedPosting> prepared;
    if (ahead) prepared = ahead->Take(static_cast<std::int32_t>(n), PostingSizeLimit(), ProgramsWaitedFor);
    if (WasRedone(static_cast<std::int32_t>(n))) {
      // Ran before the walk; taken from the read-ahead only to keep its order.
    } else if (prepared) {
      const bool loaded = TakePrepared(*prepared);
      ++Stats.PostingsTested;
      if (loaded && !ShouldSkip(prepared->reimported) && !prepared->empty) {
        process_parsed_(prepared->article, *Settings);
      }
      // The posting it held goes back for a reader to split a later one into.
      ahead->Recycle(std::move(prepared));
    } else {
      const bool loaded = LadeArtikel(static_cast<std::int32_t>(n));
      ++Stats.PostingsTested;
      if (loaded && !ShouldSkip(IsReImportedText(ArticleLines))) {
        // A news server's posting is not read again for the journal of the
        // posting in hand: its text as read is kept while the script runs.
        if (!Settings->TestOnly && !Server->RereadsCheaply()) read_text_ = ArticleLines;
        process_article_(ArticleLines, *Settings);
      }
    }
    PostingDone(static_cast<std::int32_t>(n));
    StopIfAsked();
  }
  // The top this walk reached, not the maximum now: postings that arrived
  // during the walk get numbers above it and are taken by the next run.
  if (!Settings->TestOnly) {
    // Stored with the next write (at most two seconds on, or the end of the
    // run), not at once: a write with its sync at each of thousands of group
    // ends would cost more than the walk.
    Positions.Advance(GroupName, top);
    Positions.StoreIfDue();
  }
  return true;
}

void ToolRun::PostingDone(std::int32_t n) {
  if (Settings->TestOnly) return;
  Positions.Advance(GroupName, n);
  Positions.StoreIfDue();
}

}  // namespace tavrin
