// The article actions on the store that scripts ask for, as the engine's
// RunHost: they read the framework's state (the composed article lines,
// the statistics) and show postings in simulation.
#pragma once

#include <functional>
#include <string>

#include "engine/interpreter.h"

namespace tavrin {

class ToolRun;
class UserInterface;

class ArticleActions final : public RunHost {
 public:
  ArticleActions(ToolRun& run, UserInterface& ui, std::string home) : run_(run), ui_(ui), home_(std::move(home)) {}

  // Writes the article lines to the pattern with its first "*" replaced by
  // the first number whose file does not exist (created exclusively, so a
  // file that appears meanwhile is never overwritten); in simulation shows
  // them instead. Counts the export either way. A file that cannot be
  // written is reported, not fatal.
  ActionResult ExportArticle(const std::string& pattern, TEinstellungen& settings) override;
  // A copy the store refuses (no such group, a name it cannot hold) is
  // reported: a copy that silently went nowhere would be a lost finding.
  ActionResult CopyArticle(const std::string& group, TEinstellungen& settings) override;
  // Stores the new text before the old one goes (NewsReplace); when that
  // fails, the old posting stays, the user is told and a rescue copy
  // "upsN.msg" is written in the home.
  ActionResult ReplaceArticle(TEinstellungen& settings) override;
  // Writes LastClientRead into data.ini of every matching group of the
  // store; a group name that would lead outside the groups folder is skipped.
  void TouchGroups(const std::string& pattern) override;
  int StartDocument(bool print, const std::string& document, const std::string& parameters) override;
  bool RunAndWait(const std::string& program, const std::string& parameters) override;

  // What the viewer's "Debugger" opens.
  void SetDebuggerOpener(std::function<void()> open) { open_debugger_ = std::move(open); }

 private:
  // The viewer in simulation: false when the user chose to end.
  bool Show(const std::string& caption, const std::string& text);
  std::string RescueCopy();
  // The message, and on a second line why the server did not store, when it says.
  std::string WithServerReason(const std::string& message) const;
  bool Import(const std::string& group, bool force);

  ToolRun& run_;
  UserInterface& ui_;
  std::string home_;
  std::function<void()> open_debugger_;
};

}  // namespace tavrin
