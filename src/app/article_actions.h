// The article actions on the store that scripts ask for, as the engine's
// RunHost: they read the framework's state (the composed article lines,
// the statistics) and show postings in simulation.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>

#include "engine/interpreter.h"
#include "server/refusal.h"

namespace tavrin {

class TArtikel;

class ToolRun;
class UserInterface;

class ArticleActions final : public RunHost {
 public:
  ArticleActions(ToolRun& run, UserInterface& ui, std::string home) : run_(run), ui_(ui), home_(std::move(home)) {}

  // Outside simulation every action counts only what it did: a failure is
  // counted as failed (Stats.FailedCount, with its reason), never as done.
  //
  // Writes the article lines to the pattern with its first "*" replaced by
  // the first number whose file does not exist (created exclusively, so a
  // file that appears meanwhile is never overwritten); in simulation shows
  // them instead. A file that cannot be written is reported as a script
  // error at the line, not fatal.
  ActionResult ExportArticle(const std::string& pattern, TEinstellungen& settings) override;
  // A copy into a group that holds its Message-ID already is done (a run
  // repeated after a kill stores nothing twice) and counted once per run.
  // A copy the store refuses (no such group, a name it cannot hold) is
  // told with the store's reason: a copy that silently went nowhere would
  // be a lost finding.
  ActionResult CopyArticle(const std::string& group, TEinstellungen& settings) override;
  // Stores the new text in the place of the posting being processed and of
  // its copies under the same Message-ID (NewsReplace), new first; when that
  // fails, the old postings stay, the user is told and a rescue copy
  // "upsN.msg" is written in the home.
  ActionResult ReplaceArticle(TEinstellungen& settings) override;
  // Writes LastClientRead into data.ini of every matching group of the
  // store; a group name that would lead outside the groups folder is skipped.
  void TouchGroups(const std::string& pattern) override;
  int StartDocument(bool print, const std::string& document, const std::vector<std::string>& arguments) override;
  bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments) override;
  std::string PostingName() const override;
  std::string GroupName() const override;
  void NoteScriptErrorInPosting() override;
  bool Sandboxed() const override { return sandboxed_; }

  // A script's test case (in simulation): exports are told by their
  // pattern, a file name inside the home relative to it, with no look at
  // the disk, and Do Touch writes nothing, so that the outcome is the same
  // on every machine.
  void SetSandboxed(bool sandboxed) { sandboxed_ = sandboxed; }

  // What the viewer's "Debugger" opens.
  void SetDebuggerOpener(std::function<void()> open) { open_debugger_ = std::move(open); }
  // The posting whose declared charset the viewer reads the text in.
  void ShowInCharsetOf(TArtikel& article) { shown_article_ = &article; }
  // --diff: in simulation the viewer shows a posting the script changed as
  // its change from the text as read (AsRead, before each posting's
  // script), and a changed posting that no action showed is shown once
  // after its script (ShowChangeAfterScript).
  void SetShowChanges(bool show) { show_changes_ = show; }
  void AsRead(const std::string& text);
  void ShowChangeAfterScript(TEinstellungen& settings);
  // Where each action is told, done or simulated (--trace); null for none.
  void SetTrace(ScriptTrace* trace) { trace_ = trace; }

 private:
  // The viewer in simulation: false when the user chose to end.
  bool Show(const std::string& caption, const std::string& text);
  std::string RescueCopy();
  // The message, and after ": " why the server did not store, when it says.
  std::string WithServerReason(const std::string& message) const;
  // A store's or server's reason in the words of the result.
  static std::string Reason(Refusal refusal);
  // A copy that is there already (a run repeated after a kill or an error)
  // is done: storing it again would double it. refusal: why not stored.
  // there_already: the group held the Message-ID before.
  bool StoreCopy(const std::string& group, const std::string& mid, bool force, Refusal& refusal,
                 bool& there_already);
  // The copy's Message-ID field gets the prefix and an X-Message-ID line
  // keeps the old one; false when the posting has no Message-ID.
  bool GiveCopyItsOwnMessageId(const std::string& prefix);
  void Failed(const std::string& reason);
  // The run's journal before a replace: the posting in hand and the other
  // places under its Message-ID with their texts, and the marks of the
  // groups the new text may go into.
  void JournalReplacing(const std::string& new_text);
  // A group's highest number, the first time the run may store into it.
  void JournalMark(const std::string& group);
  void Trace(const std::string& text);

  ToolRun& run_;
  UserInterface& ui_;
  std::string home_;
  std::function<void()> open_debugger_;
  TArtikel* shown_article_ = nullptr;
  ScriptTrace* trace_ = nullptr;
  bool sandboxed_ = false;
  bool show_changes_ = false;
  // Per posting with --diff: its text as read, and whether the viewer
  // showed it.
  std::string as_read_;
  bool shown_ = false;
  // "group\nMessage-ID" of the copies made or found in this run.
  std::unordered_set<std::string> copies_done_;
  // The files simulated exports of this run announced.
  std::unordered_set<std::string> simulated_exports_;
};

}  // namespace tavrin
