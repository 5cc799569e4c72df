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
  ArticleActions(ToolRun& run, UserInterface& ui) : run_(run), ui_(ui) {}

  // Writes the article lines to the pattern with its first "*" replaced by
  // the first number whose file does not exist (created exclusively, so a
  // file that appears meanwhile is never overwritten); in simulation shows
  // them instead. Counts the export either way.
  bool ExportArticle(const std::string& pattern, TEinstellungen& settings) override;

  // What the viewer's "Debugger" opens.
  void SetDebuggerOpener(std::function<void()> open) { open_debugger_ = std::move(open); }

 private:
  // The viewer in simulation: false when the user chose to end.
  bool Show(const std::string& caption, const std::string& text);
  ToolRun& run_;
  UserInterface& ui_;
  std::function<void()> open_debugger_;
};

}  // namespace tavrin
