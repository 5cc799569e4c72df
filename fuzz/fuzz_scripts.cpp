// Fuzz body for the agreement of --check with the run: scripts built from
// statement fragments, each line checked and run.
#include <filesystem>
#include <compare>
#include <set>
#include <utility>

#include "article/artikel.h"
#include "engine/interpreter.h"
#include "engine/messages.h"
#include "engine/run_host.h"
#include "expr/value_limit.h"
#include "fuzz_bodies.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "regex/perlre.h"
#include "settings/einstellungen.h"
#include "ui/silent_ui.h"

namespace tavrin::fuzz {
namespace {

// Lines whose every report the text alone decides: statements right and
// wrong, one-line and block Ifs whose conditions hold (no Else: a branch
// not taken runs nothing), loops whose bodies run twice or once, loop
// closers without their loops, text blocks, lines continued into the next,
// comments. Run over them, the script runs every line.
constexpr const char* kFragments[] = {
    "X-A: 1",
    "Set %A% = \"x\"",
    "Set %A% = Left(\"abc\" 2)",
    "+ \"b\"",
    "Do Frobnicate",
    "Do Inc Counter \"n\"",
    "Do Inc Counter Foo(\"a\")",
    "If 1 = 1",
    "EndIf",
    "If 1 = 1 then X-B: 2",
    "If 1 = 1 then Do Frobnicate",
    "If 1 = 1 dann X-C: 3",
    "Next",
    "Until 1 = 1",
    "Wend",
    "# comment _",
    "; comment",
    "Set Bodyline 1 %A%",
    "End",
    "Set Option ShowResultAlways 1",
    "Insert BodyLine 1 = \"x\"",
    "Insert Zeile 1",
    "Append %A% = \"y\"",
    "Set %B% = \"%A%\"",
    "Delete Header X-A",
    "Delete Kopf",
    "Subject: neu",
    "no statement at all",
    "",
    "For %I% = 1 to 2",
    "For %I% = 1 bis 2",
    "For %I% = 1 to 2 do X-D: 1",
    "Repeat",
    "Set %T%",
    "Set %A% = \"a\" _",
};
constexpr std::size_t kFragmentCount = sizeof kFragments / sizeof kFragments[0];

struct Report {
  int line;
  std::string message;
  auto operator<=>(const Report&) const = default;
};

// What the debugger was shown, as file line and message; the run goes on.
class ReportingUi final : public SilentUi {
 public:
  RunState ShowDebugger(const DebuggerView& view) override {
    if (!view.message.empty()) reports.insert({view.line_number, view.message});
    return RunState::Continue;
  }
  std::set<Report> reports;
};

std::set<Report> Reports(const ProgramPaths& paths, bool run) {
  ReportingUi ui;
  TArtikel article;
  RegexContext regex;
  IdleRunHost host;
  std::string lines;
  Interpreter engine(ui, article, regex, paths, host, lines, 1);
  if (run) {
    TEinstellungen settings;
    settings.IniFileName = paths.IniFile();
    lines = "Subject: s\r\nMessage-ID: <f@x>\r\n\r\nbody\r\n";
    engine.ProcessArticle(lines, settings);
  } else {
    engine.CheckScript();
  }
  return std::move(ui.reports);
}

std::string Shown(const std::set<Report>& reports) {
  std::string text;
  for (const Report& r : reports) text += "\n  " + std::to_string(r.line) + ": " + r.message;
  return text;
}

}  // namespace

void FuzzScripts(std::string_view input) {
  // Every variable the fragments name exists from the start: whether a
  // reference in a text block or an Append finds its variable is the run's
  // to know.
  std::string script = "Set %A% = \"x\"\r\nSet %B% = \"b\"\r\nSet %I% = \"1\"\r\nSet %T% = \"t\"\r\n";
  for (std::size_t i = 0; i < input.size() && i < 24; ++i) {
    script.append(kFragments[static_cast<unsigned char>(input[i]) % kFragmentCount]).append("\r\n");
  }
  const std::string home = ScratchFolder() + "/scripts";
  std::filesystem::create_directories(home);
  WriteFileAtomically(home + "/tavrin.def", script);
  const ProgramPaths paths(home, "tavrin", home + "/config");
  std::set<Report> checked = Reports(paths, false);
  std::set<Report> ran = Reports(paths, true);
  // A value over the bound (a text block that names its own variable,
  // doubled by the loops around it) is the values' doing: only a run
  // knows them.
  const std::string too_long = EValueTooLong("").what();
  std::erase_if(ran, [&](const Report& r) { return r.message.ends_with(too_long); });
  // A block left open at the script's end the run finds only when it
  // looks for the closer, which a loop does when it ends and an If never:
  // whether it does depends on the values, and the check always says so.
  for (auto it = checked.begin(); it != checked.end();) {
    const bool open_block = it->message == messages::kEndIfMissing || it->message == messages::kNextMissing ||
                            it->message == messages::kWendMissing || it->message == messages::kUntilMissing ||
                            it->message == messages::kLoopMissing;
    it = open_block && !ran.contains(*it) ? checked.erase(it) : std::next(it);
  }
  // Over these lines the run meets what the check can tell, at the same
  // line in the same words, and nothing else.
  Require(checked == ran, "the check and the run disagree on\n" + script + "check:" + Shown(checked) +
                              "\nrun:" + Shown(ran));
}

}  // namespace tavrin::fuzz
