// What a script may ask of the run around it: the actions on the store and
// the world, which the application implements, and what each came to.
#pragma once

#include <string>
#include <vector>

namespace tavrin {

class TEinstellungen;

// What an action on the store came to: go_on false when the user ended
// the viewer (the script stops for this posting); error, when not empty,
// is reported as a script error at the line that asked for it.
struct ActionResult {
  bool go_on = true;
  std::string error;
};

// What the script may ask of the run around it.
class RunHost {
 public:
  virtual ~RunHost() = default;
  // "Do Export as": writes the composed article lines to the first free
  // file name of the pattern (its first "*" a number), or shows them in
  // simulation.
  virtual ActionResult ExportArticle(const std::string& pattern, TEinstellungen& settings) = 0;
  // "Do Copy to Group": the composed lines into group, under a new
  // Message-ID when the settings name a prefix.
  virtual ActionResult CopyArticle(const std::string& group, TEinstellungen& settings) = 0;
  // "Do Save Changes": the composed lines in place of the stored posting.
  virtual ActionResult ReplaceArticle(TEinstellungen& settings) = 0;
  // "Do Touch": marks the groups whose names match pattern as read.
  virtual void TouchGroups(const std::string& pattern) = 0;
  // "Do Open", "Do Print", "Do Exec": the shell-style result (above 32: started).
  virtual int StartDocument(bool print, const std::string& document, const std::vector<std::string>& arguments) = 0;
  // "Do Exec ... and wait": false when the program could not be started.
  virtual bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments) = 0;
  // The posting in hand, as an error report names it; empty outside a run.
  virtual std::string PostingName() const { return ""; }
  // The group being walked (the script's "Group"); empty outside a run.
  virtual std::string GroupName() const { return ""; }
  // The script reported its first error at the posting in hand.
  virtual void NoteScriptErrorInPosting() {}
  // A script's test case: nothing leaves the run, not even what a
  // simulation does (files written with "Do Write", documents opened);
  // what the script asked for is only told.
  virtual bool Sandboxed() const { return false; }
};

// The host of an interpreter that never runs over a posting (the check of a
// script, the list of its words): every action does nothing and succeeds.
class IdleRunHost final : public RunHost {
 public:
  ActionResult ExportArticle(const std::string&, TEinstellungen&) override { return {}; }
  ActionResult CopyArticle(const std::string&, TEinstellungen&) override { return {}; }
  ActionResult ReplaceArticle(TEinstellungen&) override { return {}; }
  void TouchGroups(const std::string&) override {}
  int StartDocument(bool, const std::string&, const std::vector<std::string>&) override { return 42; }
  bool RunAndWait(const std::string&, const std::vector<std::string>&) override { return true; }
};

}  // namespace tavrin
