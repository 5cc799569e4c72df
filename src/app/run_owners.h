// The owners of one run, wired together: the framework hands each posting
// to the interpreter, which reaches the store through the actions and the
// user through the one UserInterface; the summary ends the run.
#pragma once

#include <ctime>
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
  // The clock times the run and guards the result dialog; it is the one the
  // dialogs read.
  RunOwners(const ProgramPaths& paths, UserInterface& ui, const TickClock& clock,
            ToolRun::ServerFactory server_factory)
      : clock(clock),
        run(paths, ui, clock, regex.Cache, std::move(server_factory),
            [this](std::string& lines, TEinstellungen& settings) {
              interpreter.ProcessArticle(lines, settings);
            }),
        actions(run, ui, paths.Home()),
        interpreter(ui, article, regex, paths, actions, run.ArticleLines,
                    static_cast<std::uint32_t>(std::time(nullptr))),
        summary(run, ui, clock) {
    actions.SetDebuggerOpener([this] { interpreter.ScriptError("", ""); });
    actions.ShowInCharsetOf(article);
    run.SetParsedArticleHandler([this](TArtikel&& parsed, TEinstellungen& settings) {
      interpreter.ProcessParsedArticle(std::move(parsed), settings);
    });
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
};

}  // namespace tavrin
