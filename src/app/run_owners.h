// The owners of one run, wired together: the framework hands each posting
// to the interpreter, which reaches the store through the actions and the
// user through the one UserInterface; the summary ends the run.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/article_actions.h"
#include "app/run_framework.h"
#include "app/run_summary.h"
#include "article/artikel.h"
#include "engine/interpreter.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "regex/perlre.h"

namespace tavrin {

struct RunOwners {
  // Told around each posting's script (--diff, a script's test case):
  // before it, the posting's text as read (CR LF lines); after it, when
  // the script ended for the posting (an error that ends the run tells
  // nothing).
  struct PostingWatch {
    std::function<void(const std::string& as_read)> before;
    std::function<void()> after;
  };

  // The clock times the run and guards the result dialog; it is the one the
  // dialogs read. seed: the script's random numbers.
  RunOwners(const ProgramPaths& paths, UserInterface& ui, const TickClock& clock,
            ToolRun::ServerFactory server_factory,
            std::uint32_t seed = static_cast<std::uint32_t>(std::time(nullptr)))
      : clock(clock),
        run(paths, ui, clock, regex.Cache, std::move(server_factory),
            [this](std::string& lines, TEinstellungen& settings) { ProcessArticle(lines, settings); }),
        actions(run, ui, paths.Home()),
        interpreter(ui, article, regex, paths, actions, run.ArticleLines, seed),
        summary(run, ui, clock) {
    actions.SetDebuggerOpener([this] { interpreter.ScriptError("", ""); });
    actions.ShowInCharsetOf(article);
    run.SetParsedArticleHandler([this](TArtikel& parsed, TEinstellungen& settings) {
      if (watch.before) watch.before(parsed.GetText());
      interpreter.ProcessParsedArticle(parsed, settings);
      if (watch.after) watch.after();
    });
  }
  // The script over the posting in lines, watched.
  void ProcessArticle(std::string& lines, TEinstellungen& settings) {
    if (lines.empty()) return;  // the script does not run: nothing to watch
    if (watch.before) watch.before(lines);
    interpreter.ProcessArticle(lines, settings);
    if (watch.after) watch.after();
  }
  // --diff: the viewer shows what the script changed.
  void ShowChanges() {
    actions.SetShowChanges(true);
    watch.before = [this](const std::string& as_read) { actions.AsRead(as_read); };
    watch.after = [this] { actions.ShowChangeAfterScript(*run.Settings); };
  }
  // Where the interpreter and the actions tell what they do (--trace);
  // null for no trace. The trace stays the caller's.
  void SetTrace(ScriptTrace* trace) {
    interpreter.SetTrace(trace);
    actions.SetTrace(trace);
    run.SetTrace(trace);
  }
  const TickClock& clock;
  RegexContext regex;
  TArtikel article;
  ToolRun run;
  ArticleActions actions;
  Interpreter interpreter;
  RunSummary summary;
  PostingWatch watch;
};

}  // namespace tavrin
