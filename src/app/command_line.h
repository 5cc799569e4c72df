// The command line of tavrin. The program is normally started without
// arguments; everything here is optional.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/script_trace.h"
#include "ui/console_ui.h"

namespace tavrin {

// Exit statuses of tavrin.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRunError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoScript = 3;
inline constexpr int kExitAlreadyRunning = 4;
// The run went to its end, but an action (copy, replace, export) failed.
inline constexpr int kExitActionFailed = 5;
// A stop signal ended the run after a posting: 128 + its number (130
// SIGINT, 143 SIGTERM, 129 SIGHUP).

enum class UiChoice { kAuto, kConsole, kGui };

enum class EvalKind { kNone, kString, kNumber, kCondition };

struct CommandLine {
  std::optional<std::string> home;
  std::optional<std::string> server;
  UiChoice ui = UiChoice::kAuto;
  OnScriptError on_error = OnScriptError::kEnd;
  // -v: the news server's log lines also go to standard error.
  bool verbose = false;
  // --quiet: no progress line, and the result only when an action or a
  // counter asks for it (ShowResultAlways does not count).
  bool quiet = false;
  // --wait: when another run holds the home, wait for it instead of ending.
  bool wait = false;
  bool help = false;
  bool version = false;
  // --check: load the script with its includes and report what loading finds.
  bool check = false;
  // --try FILE [--group G]: run the script once over one posting file.
  std::optional<std::string> try_file;
  std::optional<std::string> try_group;
  // --trace[=actions|lines|values] and --trace-file FILE (which alone
  // traces lines): what the script does with each posting, on standard
  // error or into FILE.
  std::optional<TraceLevel> trace;
  std::optional<std::string> trace_file;
  // --test DIR [--accept [NAME…]]: the script's own test suite in DIR.
  std::optional<std::string> test_dir;
  bool accept = false;
  std::vector<std::string> accept_names;
  // --diff: a posting the script changed is shown as the change (a run in
  // simulation, --try, --test).
  bool diff = false;
  // --runs [N]: the recent real runs, or what run N did.
  bool runs = false;
  int runs_number = 0;
  // --undo [N] [--yes]: take back the last run, or run N and every later one.
  bool undo = false;
  int undo_number = 0;
  bool yes = false;
  // --eval, --eval-num, --eval-cond: evaluate one expression and end.
  EvalKind eval = EvalKind::kNone;
  std::string eval_text;
};

struct CommandLineResult {
  CommandLine options;
  std::string error;  // empty when the command line was good
};

// Parses the arguments after the program name. "--opt VALUE" and
// "--opt=VALUE" are both accepted.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace tavrin
