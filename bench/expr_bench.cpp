// Evaluations per second of the three evaluators, on the texts a script
// line typically holds.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "article/artikel.h"
#include "engine/engine_state.h"
#include "regex/perlre.h"
#include "ui/console_ui.h"

namespace {

// The order of the members matters, since C++ constructs them as declared: ui takes in and out,
// and engine takes ui, article and regex, so engine has to stay last.
struct Setup {
  Setup() : ui(in, out, out, {}), engine(ui, article, regex, nullptr, [](const std::string&, const std::string&) {}, 1) {
    article.SetText("");
    // Both benchmarks that name %V% read this value; it also makes the pattern "^x.*z$" match.
    engine.Vars.SetVar("V", "xyz");
  }
  std::istringstream in;
  std::ostringstream out;
  tavrin::ConsoleUi ui;
  tavrin::TArtikel article;
  tavrin::RegexContext regex;
  tavrin::EngineState engine;
};

void BM_EvalNum(benchmark::State& state) {
  Setup s;
  const std::string expression = "Max(3, 7) * 2 + 10 / 4 - 1";
  for (auto _ : state) {
    // The evaluator moves this view past what it has read, so each pass needs a fresh one.
    // Declared outside the loop, it would leave later passes only the unread rest.
    std::string_view text = expression;
    double value = 0;
    s.engine.Num.EvalNum(text, value);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvalNum);

void BM_EvalStrConcatenation(benchmark::State& state) {
  Setup s;
  const std::string expression = "\"abc\" + \"def\" + \"ghi\" + %V%";
  for (auto _ : state) {
    std::string_view text = expression;
    std::string value;
    s.engine.Str.EvalStr(text, value);
    benchmark::DoNotOptimize(value.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvalStrConcatenation);

void BM_EvalConditionWithLike(benchmark::State& state) {
  Setup s;
  const std::string expression = "\"abc\" contains \"b\" and %V% like \"^x.*z$\" or 1 < 2";
  for (auto _ : state) {
    // Set anew for each pass, as the condition reader also consumes its view.
    std::string_view text = expression;
    benchmark::DoNotOptimize(s.engine.Cond.EvalCondition(text));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvalConditionWithLike);

}  // namespace

BENCHMARK_MAIN();
