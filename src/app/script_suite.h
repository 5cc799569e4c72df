// A script's own test suite: tavrin --test DIR.
//
// DIR holds the cases. A case is a sample posting NAME.eml, or a folder
// NAME/ of postings where several postings, cross-posts or groups matter:
// its *.eml files go into every group their Newsgroups field names (in the
// order of the names, numbers counted per group from 1), the *.eml files of
// a subfolder GROUP/ into that group, and a tavrin.ini in it stands for the
// home's settings (its [Groups] positions included). Beside each case,
// NAME.expected is the outcome the last accepted run recorded: for each
// posting, what the script did (copies, replacements, exports, programs,
// files written, counters, messages, script errors) and the posting as the
// script left it, then the counters that are not zero. It is plain UTF-8
// text without times, pids or the home's path, for a person to review.
//
// Every case runs as a simulation over a store of its own in memory, with
// the home's script and a copy of its settings (without positions, so
// every posting is new), sandboxed: nothing is written, started or stored.
// Cases run in parallel, one engine each.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "ui/console_ui.h"

namespace tavrin {

struct SuiteOptions {
  std::string dir;
  // --accept [NAME…]: record the outcome as expected, of the named cases
  // or (none named) of all.
  bool accept = false;
  std::vector<std::string> accept_names;
  // --diff: also show, for each case, how the script changed its postings.
  bool diff = false;
  OnScriptError on_error = OnScriptError::kEnd;
  // Cases run at once; 0: one per core.
  unsigned jobs = 0;
};

struct SuiteCase {
  std::string name;    // NAME
  std::string source;  // DIR/NAME.eml or DIR/NAME
  bool folder = false;
  std::string ExpectedFile(const std::string& dir) const { return dir + "/" + name + ".expected"; }
};

// The cases in DIR by name (digits compared as numbers), and the expected
// files that have no case. Throws EFileError when DIR cannot be read.
struct SuiteContents {
  std::vector<SuiteCase> cases;
  std::vector<std::string> orphans;  // NAME.expected without NAME.eml or NAME/
};
SuiteContents FindCases(const std::string& dir);

// The names in the order a person numbers things: "2" before "10".
bool NaturalLess(const std::string& a, const std::string& b);

// A tavrin.ini without its [Groups] section (the positions).
std::string WithoutPositions(const std::string& ini_text);

// Runs the suite over the script of home: one line per case, a unified diff
// of every outcome that changed, and "N passed, M failed" on out; problems
// with the suite itself on err. The exit status: 0 when every case passed
// (or was accepted), 1 otherwise, 2 for an --accept of a case not there.
int RunSuite(const ProgramPaths& home, const SuiteOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tavrin
