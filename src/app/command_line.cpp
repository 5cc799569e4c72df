/*
 * Turns the argument list into a CommandLineResult and holds the text printed for --help.
 * ParseCommandLine walks the arguments by index, lets SplitOption cut each one at its "=", and
 * passes the name through one long if chain whose branches may use up following arguments. A bad
 * argument ends the walk at once with error set; the rules on which options go together wait until
 * the walk is over, since options may come in any order. Callers must look at error before
 * options, which may be only half filled.
 */
#include "app/command_line.h"

#include <string_view>

#include "server/news_server.h"

namespace tavrin {
namespace {

// Splits "--name=value" into name and value; a bare "--name" gets nullopt.
std::pair<std::string_view, std::optional<std::string>> SplitOption(std::string_view arg) {
  // Only the first "=" separates, so "--eval=a=b" gives "--eval" and "a=b".
  const std::size_t eq = arg.find('=');
  // The name is a view into the argument, so args must outlive it. A single-dash form is not
  // split: "-q=1" stays whole and ends as an unknown option.
  if (arg.rfind("--", 0) != 0 || eq == std::string_view::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), std::string(arg.substr(eq + 1))};
}

}  // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& args) {
  CommandLineResult result;
  CommandLine& o = result.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto [name, value] = SplitOption(args[i]);
    // Yields the option's value from after the "=" or from the next argument, and sets the error
    // itself when there is neither. The init captures are there because name and value are
    // structured bindings, which not every compiler lets a lambda capture directly.
    const auto take_value = [&, name = name, &value = value]() -> std::optional<std::string> {
      // A value after "=" counts even when empty: "--home=" yields "" and does not reach for the
      // next argument.
      if (value) return value;
      // The next argument is taken whatever it looks like, so "--try --diff" names a file
      // "--diff". Moving i keeps the loop from parsing it again as an option.
      if (i + 1 < args.size()) return args[++i];
      result.error = "option " + std::string(name) + " needs a value";
      return std::nullopt;
    };
    // For options that are plain switches. An empty value is still a value, so "--quiet=" is
    // refused like "--quiet=1".
    const auto no_value = [&, name = name, &value = value]() {
      if (value) result.error = "option " + std::string(name) + " takes no value";
      return !value;
    };
    if (name == "--test") {
      auto v = take_value();
      if (!v) return result;
      if (v->empty()) {
        result.error = "option --test needs a non-empty value";
        return result;
      }
      o.test_dir = *v;
    } else if (name == "--accept") {
      if (!no_value()) return result;
      o.accept = true;
      // The names of the cases to accept follow, up to the next option.
      while (i + 1 < args.size() && !args[i + 1].starts_with("-")) o.accept_names.push_back(args[++i]);
    } else if (name == "--runs" || name == "--undo") {
      // The number is accepted only as a separate argument: "--runs 3" works, "--runs=3" ends here
      // with an error.
      if (!no_value()) return result;
      (name == "--runs" ? o.runs : o.undo) = true;
      // A run's number may follow.
      if (i + 1 < args.size() && !args[i + 1].empty() &&
          args[i + 1].find_first_not_of("0123456789") == std::string::npos) {
        // Only digits get this far. In "--undo -3" the "-3" is left for the next round of the
        // loop, which reports it as an unknown option.
        const int n = std::atoi(args[++i].c_str());
        // 0 must be refused because runs_number and undo_number use it for "no number given";
        // "--runs 0" would otherwise act like a bare --runs.
        if (n <= 0) {
          result.error = "option " + std::string(name) + " takes a run's number (1 or more), not " + args[i];
          return result;
        }
        (name == "--runs" ? o.runs_number : o.undo_number) = n;
      }
    } else if (name == "--try" || name == "--group") {
      // An empty value passes here, unlike for --home or --test; the --try run treats an empty
      // group as not given and takes it from the posting.
      auto v = take_value();
      if (!v) return result;
      (name == "--try" ? o.try_file : o.try_group) = *v;
    } else if (name == "--home" || name == "--server") {
      auto v = take_value();
      if (!v) return result;
      if (v->empty()) {
        result.error = "option " + std::string(name) + " needs a non-empty value";
        return result;
      }
      if (name == "--server") {
        // Checked while parsing, so a bad URL is reported before any lock or store is touched. Run
        // relies on this and checks the URL itself only when it did not come from --server.
        if (const auto problem = ServerUrlProblem(*v)) {
          result.error = "--server: " + *problem;
          return result;
        }
      }
      (name == "--home" ? o.home : o.server) = *v;
    } else if (name == "--eval" || name == "--eval-num" || name == "--eval-cond") {
      auto v = take_value();
      if (!v) return result;
      // eval doubles as the mark that an expression was already given, so a second one is refused
      // even when it is of the same kind.
      if (o.eval != EvalKind::kNone) {
        result.error = "only one of --eval, --eval-num and --eval-cond may be given";
        return result;
      }
      o.eval = name == "--eval" ? EvalKind::kString : name == "--eval-num" ? EvalKind::kNumber : EvalKind::kCondition;
      o.eval_text = *v;
    } else if (name == "--trace") {
      // The level only after "=": a bare --trace takes no argument after it.
      const std::string level = value.value_or("lines");
      std::string names;
      bool known = false;
      // One pass does two jobs: it looks the level up and builds the list of valid names for the
      // error message. It therefore has no early exit on a match.
      for (const TraceLevelName& n : kTraceLevelNames) {
        if (level == n.name) {
          o.trace = n.level;
          known = true;
        }
        // Compares addresses, which works only because n is a reference into the table; a copy
        // would never be equal.
        const bool last = &n == &kTraceLevelNames[std::size(kTraceLevelNames) - 1];
        // The separator goes before each name but the first: three names a, b and c become "'a',
        // 'b' or 'c'".
        names += std::string(names.empty() ? "" : last ? " or " : ", ") + "'" + n.name + "'";
      }
      // A "--trace=" also fails here unless the table has an empty name: the default "lines"
      // stands in only when there is no "=" at all.
      if (!known) {
        result.error = "--trace must be " + names + ", not '" + level + "'";
        return result;
      }
    } else if (name == "--trace-file") {
      auto v = take_value();
      if (!v) return result;
      if (v->empty()) {
        result.error = "option --trace-file needs a non-empty value";
        return result;
      }
      o.trace_file = *v;
    } else if (name == "--on-error") {
      auto v = take_value();
      if (!v) return result;
      if (*v == "end") {
        o.on_error = OnScriptError::kEnd;
      } else if (*v == "skip") {
        o.on_error = OnScriptError::kSkip;
      } else {
        result.error = "--on-error must be 'end' or 'skip', not '" + *v + "'";
        return result;
      }
    } else if (name == "--console" || name == "--gui" || name == "--help" || name == "-h" ||
               name == "--version" || name == "--check" || name == "--verbose" || name == "-v" ||
               name == "--quiet" || name == "-q" || name == "--wait" || name == "--diff" || name == "--yes") {
      // The switches share this check. A new one has to be added both to the condition above and
      // to the assignments below; in the condition alone it would be accepted and do nothing.
      if (!no_value()) return result;
      if (name == "--quiet" || name == "-q") o.quiet = true;
      if (name == "--wait") o.wait = true;
      if (name == "--diff") o.diff = true;
      if (name == "--yes") o.yes = true;
      if (name == "--verbose" || name == "-v") o.verbose = true;
      if (name == "--check") o.check = true;
      // --console and --gui write the same field, so when both are given the later one wins.
      if (name == "--console") o.ui = UiChoice::kConsole;
      if (name == "--gui") o.ui = UiChoice::kGui;
      if (name == "--help" || name == "-h") o.help = true;
      if (name == "--version") o.version = true;
    } else {
      // Prints the whole argument, "=value" included. Values given without their "=" can land here
      // too: in "--trace values" the second word is an unexpected argument.
      result.error = (name.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + args[i];
      return result;
    }
  }
  // These checks do not return, and each overwrites error, so of several broken rules the last one
  // checked is reported.
  if (o.try_group && !o.try_file) result.error = "--group goes with --try";
  if (o.accept && !o.test_dir) result.error = "--accept goes with --test";
  if (o.yes && !o.undo) result.error = "--yes goes with --undo";
  if ((o.runs || o.undo) && (o.runs && o.undo)) result.error = "only one of --runs and --undo may be given";
  if (o.test_dir && (o.try_file || o.check || o.eval != EvalKind::kNone)) {
    result.error = "--test goes with none of --try, --check and --eval";
  }
  if (o.diff && (o.check || o.eval != EvalKind::kNone)) result.error = "--diff goes with a run, --try or --test";
  // Has to come before the next check, so that "--trace-file F --check" is refused just as
  // "--trace --check" is. It is also what makes --trace-file work alone, because the trace output
  // is opened only when trace is set.
  if (o.trace_file && !o.trace) o.trace = TraceLevel::kLines;
  if (o.trace && (o.check || o.test_dir || o.eval != EvalKind::kNone)) {
    result.error = "--trace goes with a run or --try";
  }
  return result;
}

// Nothing ties this text to the parser: an option added, renamed or given another default in
// ParseCommandLine must be changed here by hand.
std::string UsageText() {
  // In this raw string line breaks and quotes stand for themselves; the first closing parenthesis
  // directly followed by a quote ends it, so the text must not contain that pair.
  return R"(Usage: tavrin [OPTION]...
Runs the script <home>/tavrin.def once over every new posting of every
selected group of the news store. Settings are read from <home>/tavrin.ini;
missing keys are written there with their defaults. Simulation (TestOnly=1)
is the default: nothing in the store changes until TestOnly=0.

Options:
  --home DIR          program folder with tavrin.def and tavrin.ini
                      (default: $TAVRIN_HOME, else for an installed tavrin
                      $XDG_CONFIG_HOME/tavrin, i.e. ~/.config/tavrin, and
                      for one run from its build tree the folder of the
                      executable)
  --server URL        news server: a store folder, store:PATH, or
                      nntp://[user[:password]@]host[:port] or nntps://
                      (a news server; see the README for what it must
                      allow)
                      (default: $TAVRIN_SERVER, else the embedded store:
                      $XDG_DATA_HOME/tavrin/spool, i.e.
                      ~/.local/share/tavrin/spool, for an installed
                      tavrin, <home>/spool in a build tree)
  -q, --quiet         no progress line; the result only when a posting was
                      exported, copied or changed, an action failed, a
                      script error was reported, a posting was too large
                      or a counter is above 0 (for cron; ShowResultAlways
                      is not followed)
  --wait              when another run over the same home is going on,
                      wait for its end (default: exit status 4 at once)
  -v, --verbose       also write the news server's log lines to standard
                      error (a news server over NNTP logs to syslog)
  --console           talk to the user on the terminal, even with a display
  --gui               use the dialogs; an error (exit status 2) when no
                      display can be opened (default: the dialogs when
                      DISPLAY or WAYLAND_DISPLAY is set and opens, else
                      the console)
  --on-error=end|skip what an unattended run does on a script error (any
                      failure inside a line): end the run (default) or
                      skip the failing line and go on (a failed If, ElseIf
                      or While condition counts as false, Until as true)
  --try FILE          run the script once over the posting in FILE, outside
                      any store, in simulation, showing every action and
                      the counters (exit status 1 after a script error)
  --group G           the group the posting of --try is in (default: the
                      first of its Newsgroups field)
  --test DIR          run the script's test suite in DIR: each case (a
                      posting NAME.eml or a folder NAME/ of postings) in
                      simulation, outside any store, sandboxed, compared
                      with the outcome NAME.expected recorded before; one
                      line per case, a diff of each outcome that changed,
                      then "N passed, M failed" (exit status 1 when one
                      failed or has no NAME.expected)
  --accept [NAME]...  with --test: record the outcome of the named cases
                      (default: of all) as their NAME.expected
  --runs [N]          list the recent real runs (TestOnly=0) from their
                      journals: start, end, counts, home, store; with N,
                      what run N did
  --undo [N]          take back the last real run, or run N and every
                      later one, newest first: replaced postings get their
                      text back at their old numbers, the run's copies go,
                      the positions return; exports and programs are only
                      listed. A simulation that shows what it would do,
                      unless --yes; refused, naming the postings, where
                      something else changed them since
  --yes               with --undo: do it
  --diff              show a posting the script changed as a unified diff
                      of its text instead of the whole posting (a run in
                      simulation, --try; with --test, each case's changes)
  --trace[=LEVEL]     write what the script does with each posting to
                      standard error: LEVEL lines (the default: each line
                      that ran, the values of its conditions and what
                      it set), actions (only copies, replacements,
                      exports, programs, counters and errors) or values
                      (also every variable read); with a run or --try
  --trace-file FILE   write the trace into FILE instead (alone: --trace)
  --check             load the script and its includes and read every line
                      without running it: report unloadable includes, open
                      or stray blocks, missing GoSub/Goto targets, unknown
                      commands and functions, wrong parameter counts,
                      strings that do not end and literal patterns that
                      do not compile (file and line); touch no store;
                      exit status 1 when there was one
  --eval EXPR         print the value of a string expression, then the
                      unread rest of the text (if any) on a second line
  --eval-num EXPR     the same for a numeric expression
  --eval-cond EXPR    the same for a condition: 1 or 0
                      (no posting is loaded; errors are reported on
                      standard error, evaluation goes on, exit status 1)
  --help              show this text
  --version           show the version

Exit status: 0 normal end, 1 a run-time error ended the run, 2 bad command
line, 3 no script file, 4 another run over the same home is going on, 5 the
run ended but a copy, replace or export failed (the result lists why), 130,
143, 129: SIGINT, SIGTERM or SIGHUP stopped the run after the posting in
hand, with the positions stored.

The manual pages tavrin(1) and tavrin.def(5) describe the program and the
script language.
)";
}

}  // namespace tavrin
