// The run over the news server: start-up order, the group walk, the window
// of new postings per group, loading each posting and handing it to the
// script engine, and the per-group positions in section "Groups" of the
// program's INI file, kept as the walk goes (GroupPositions): outside
// simulation a run that ends on an error, a stop signal or a kill redoes at
// most the postings since the last store. Over a store that allows it, the
// next postings of a group are read and split on reader threads while the
// script runs (posting_prefetch.h); what the script's actions or programs
// may have changed is read again.
//
// ToolRun owns the framework state of one process; later parts (article
// actions, run summary) read and change it through its public fields.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/group_positions.h"
#include "app/posting_in_hand.h"
#include "app/run_journal.h"
#include "app/seen_mids.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "regex/regex_cache.h"
#include "server/news_server.h"
#include "settings/einstellungen.h"
#include "ui/user_interface.h"

namespace tavrin {

class ScriptTrace;
class TArtikel;
struct PreparedPosting;

struct RunStatistics {
  std::int32_t GroupsTested = 0;
  std::int32_t PostingsTested = 0;
  std::int32_t ExportedCount = 0;
  std::int32_t CopiedCount = 0;
  std::int32_t ChangedCount = 0;
  // Actions outside simulation that the store refused or that failed, and
  // why (the first kMaxFailureReasons reasons).
  std::int32_t FailedCount = 0;
  std::vector<std::string> FailureReasons;
  static constexpr std::size_t kMaxFailureReasons = 20;
  // Postings at which the script reported at least one error.
  std::int32_t PostingsWithErrors = 0;
  // Postings above MaxPostingSize, passed without the script, and which
  // (the first kMaxFailureReasons).
  std::int32_t TooLargeCount = 0;
  std::vector<std::string> TooLargePostings;
  std::int64_t StartTick = 0;
};

// The group filter: wanted unless an ignore pattern matches and no
// don't-ignore pattern does (caseless search anywhere in the name).
bool GroupWanted(const std::string& name, const std::vector<std::string>& ignore,
                 const std::vector<std::string>& dont_ignore, RegexCache* cache);

// The percentage of the progress line; 100 once the maximum is at or below
// the start of the window.
int ProgressPercent(std::int64_t n, std::int64_t last, std::int64_t max);

// A stop signal ended the run after a posting: the text says so in one
// line, the exit status is 128 + the signal's number.
class ERunStopped : public EProgramEnd {
 public:
  ERunStopped(int exit_status, std::string text) : EProgramEnd(exit_status), text_(std::move(text)) {}
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

class ToolRun {
 public:
  using ServerFactory = std::function<std::unique_ptr<NewsServer>()>;
  // The script engine's per-posting entry.
  using ArticleHandler = std::function<void(std::string& article_lines, TEinstellungen& settings)>;
  // The same for a posting split already (read ahead on another thread).
  // It swaps the posting in hand into article.
  using ParsedArticleHandler = std::function<void(TArtikel& article, TEinstellungen& settings)>;

  struct Callbacks {
    std::function<bool(IniFile&)> StartRun;
    std::function<bool()> LoadSettings;
    std::function<bool()> ProcessGroup;
    std::function<bool()> FinishRun;
  };

  ToolRun(const ProgramPaths& paths, UserInterface& ui, const TickClock& clock, RegexCache& regex_cache,
          ServerFactory server_factory, ArticleHandler process_article);
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;

  // The main block: checks for the script file and runs. Returns the exit
  // status (3 without script, 5 when an action failed); errors other than
  // the silent abort propagate, after the positions of the postings done
  // are stored.
  int RunMain(const std::function<bool()>& finish_run);
  // Asked between postings and groups: the signal that asks the run to
  // stop, 0 to go on. Once it answers, the run stores its positions and
  // throws ERunStopped.
  void SetStopRequest(std::function<int()> stop_request) { stop_request_ = std::move(stop_request); }
  // Throws ERunStopped, the positions stored, when a stop signal came
  // (also after the run, when one closed its result dialog).
  void StopIfAsked();
  // With a handler for split postings, a store that allows it is read
  // ahead on reader threads (posting_prefetch.h).
  void SetParsedArticleHandler(ParsedArticleHandler handler) { process_parsed_ = std::move(handler); }
  // Where a posting that the script does not see is named, with the reason
  // (--trace); null for none.
  void SetTrace(ScriptTrace* trace) { trace_ = trace; }

  void RunTool(const Callbacks& callbacks);
  Callbacks StandardCallbacks(const std::function<bool()>& finish_run);
  bool StartRun(IniFile& ini);
  bool LoadSettings();
  // Throws EPerlRe naming the setting and the item when one of its group
  // patterns does not compile.
  void CheckGroupPatterns(std::string_view key, const std::vector<std::string>& patterns);
  bool ProcessGroup();
  void OpenGroup();
  std::int32_t CurrentArtNoMax();
  // Reads posting n into ArticleLines; false, with ArticleLines empty and
  // the posting logged and counted, when it is larger than MaxPostingSize.
  bool LadeArtikel(std::int32_t n);
  // Index of the first header line of ArticleLines that starts with prefix
  // (case-sensitive); -1 when none.
  int FindHeaderLine(std::string_view prefix) const;
  // The posting in hand as reports name it ("de.test 17 <id@host>"); empty
  // between postings.
  std::string PostingName() const;
  // Outside simulation, before an effect of the posting in hand's script
  // (an action on the store, an export, a program): true when the run that
  // was killed did it already, as its script runs again first in this run
  // (posting_in_hand.h); it is then not done twice. Otherwise records the
  // posting, its text as read and the effects done so far, so that a run
  // killed before the posting is done finishes it first next time.
  bool EffectDoneBefore();
  // After such an effect (whatever it came to): one more done.
  void EffectDone();
  // Shows a framework consistency error and ends the program at once.
  [[noreturn]] void InternalError(const std::string& text, const std::string& caption);

  // Per process
  std::unique_ptr<NewsServer> Server;
  // The store as the run's journal names it (a path, or a server's URL
  // without its password); set by the caller.
  std::string StoreName;
  // Outside simulation (and with KeepRuns above 0): the journal of this
  // run, for --undo; null otherwise.
  std::unique_ptr<RunJournal> Journal;
  IniFile* ToolIni = nullptr;
  std::unique_ptr<TEinstellungen> Settings;
  std::vector<std::string> TouchedPatterns;
  bool LogToServer = true;
  SeenMidSet SeenMIDs;
  // Group names of this run as keys of section "Groups" (caseless).
  std::set<std::string, AsciiCaselessLess> PositionKeys;
  GroupPositions Positions;
  std::string ScriptFile;
  std::string Version = "1.22";
  RunStatistics Stats;
  // Per group: its name in the store, and as the script and the messages
  // read it (NameAsEngineText); both set by SetGroup.
  std::string GroupName;
  std::string GroupText;
  void SetGroup(std::string name);
  std::int32_t GroupHandle = 0;
  bool GroupOpen = false;
  std::int32_t ArtNoMin = 0;
  // Per posting
  std::int32_t CurrentArtNo = -1;
  // The lines of the posting in hand, each followed by CR LF, in one text:
  // a string per line would cost a posting of short lines many times its
  // size.
  std::string ArticleLines;
  std::string ArticleMID;
  // Programs the scripts ran and waited for ("Do Exec ... and wait").
  std::uint64_t ProgramsWaitedFor = 0;

 private:
  // The first number after the window start: last + 1 .. top are processed.
  std::int32_t WindowStart();
  // A line in the server's log; a server that refuses it gets no more.
  void LogQuietly(const std::string& text);
  // The size above which a posting is passed without the script.
  std::size_t PostingSizeLimit() const;
  // Counts and logs the posting in hand as too large for the script.
  void PassTooLarge(std::size_t size);
  // False, after a log line and a message, for a group whose position the
  // INI file cannot keep apart from others.
  bool PositionKeyUsable();
  // reimported: the posting carries our re-import mark.
  bool ShouldSkip(bool reimported);
  // Takes a posting read ahead as LadeArtikel takes one it reads.
  bool TakePrepared(PreparedPosting& posting);
  // The posting (or group) in hand is done; positions move outside simulation.
  void PostingDone(std::int32_t n);
  // After an error: the positions of the postings done, without hiding the error.
  void StorePositionsQuietly() noexcept;
  // Outside simulation: runs the posting a killed run was acting on, if its
  // group's position has not passed it, before the walk.
  void RedoPostingInHand();
  // The walk passes the posting RedoPostingInHand ran.
  bool WasRedone(std::int32_t n) const;
  // The positions are stored: the posting in hand is done.
  void ForgetPostingInHand();

  const ProgramPaths& paths_;
  UserInterface& ui_;
  const TickClock& clock_;
  RegexCache& regex_cache_;
  ServerFactory server_factory_;
  ArticleHandler process_article_;
  ScriptTrace* trace_ = nullptr;
  ParsedArticleHandler process_parsed_;
  std::function<int()> stop_request_;
  PostingInHand in_hand_;
  std::optional<PostingInHandEntry> redone_;
  bool in_hand_unwritable_ = false;
  // Per posting in hand: the entry its effects are recorded in, and how
  // many effects a redo still skips.
  PostingInHandEntry acting_;
  std::int32_t redo_skip_ = 0;
  // The text of the posting in hand as read, where the server would not
  // read it again cheaply.
  std::string read_text_;
  // Records acting_ (once per change of it).
  void NoteActing();
  // Outside simulation: opens the run's journal (an error that ends the run
  // when it cannot be written); at the run's end closes it and prunes the
  // journals past KeepRuns.
  void BeginJournal();
  void EndJournal() noexcept;
};

}  // namespace tavrin
