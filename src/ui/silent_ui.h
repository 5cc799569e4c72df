// A user interface that nobody watches: every dialog is answered at once,
// as an unattended run would answer it (questions "no", inputs their
// preset, the viewer "Weiter", the debugger "go on"). For readers that must
// not ask anybody: the check of a script, the fuzz targets.
#pragma once

#include <functional>
#include <string>

#include "ui/user_interface.h"

namespace tavrin {

class SilentUi : public UserInterface {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowInfo(const std::string&, const std::string&) override {}
  bool Ask(const std::string&, const std::string&) override { return false; }
  bool Abort(const std::string&, const std::string&) override { return false; }
  void ShowInternalError(const std::string&, const std::string&) override {}
  void ShowUnhandledError(const std::string&) override {}
  std::string Input(const std::string&, const std::string&, const std::string& preset) override { return preset; }
  bool ShowArticle(const std::string&, const std::string&, const std::function<void()>&) override { return true; }
  RunState ShowDebugger(const DebuggerView&) override { return RunState::Continue; }
  void ShowResult(const ResultView&) override {}
  void SetTitle(const std::string&) override {}
  void SetProgress(int) override {}
  void HideTaskbarEntry() override {}
};

}  // namespace tavrin
