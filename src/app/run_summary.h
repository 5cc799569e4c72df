// The end of a run: the waiting mails added to the counter list, the list
// tidied, and the result shown when the settings ask for it. Every step is
// named; an error in one is shown with that name and then ends the run as
// any error does.
#pragma once

#include <string>
#include <vector>

#include "app/run_framework.h"

namespace tavrin {

class RunSummary {
 public:
  RunSummary(ToolRun& run, UserInterface& ui, const TickClock& clock) : run_(run), ui_(ui), clock_(clock) {}

  // The fourth run callback; true as the framework expects.
  bool FinishRun();

  // Quiet (an unattended run): ShowResultAlways does not count, the result
  // shows only for an action or a counter.
  void SetQuiet(bool quiet) { quiet_ = quiet; }

  // The step in progress, for the report of an error.
  const std::string& Step() const { return step_; }

 private:
  void AddMailInfo();
  void ShowResult();

  ToolRun& run_;
  UserInterface& ui_;
  const TickClock& clock_;
  std::string step_;
  bool quiet_ = false;
};

}  // namespace tavrin
