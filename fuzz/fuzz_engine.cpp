// Fuzz body for the expression evaluators.
#include <sstream>

#include "article/artikel.h"
#include "engine/compiled_expr.h"
#include "engine/engine_state.h"
#include "engine/dry_reader.h"
#include "engine/script_trace.h"
#include "fuzz_bodies.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "regex/perlre.h"
#include "ui/silent_ui.h"

namespace tavrin::fuzz {
namespace {

struct Reported {
  std::string message, rest;
  bool operator==(const Reported&) const = default;
};

// What one way of evaluating did.
struct Outcome {
  bool truth = false;
  bool read = false;  // a string expression was read
  std::string value;
  std::string rest;
  std::vector<Reported> reports;
  std::string failure;  // what a script error said
  bool operator==(const Outcome&) const = default;
};

// An engine over a small posting with a few variables, its reports kept.
struct Engine {
  Engine() : engine(ui, article, regex, nullptr, [this](const std::string& m, const std::string& r) {
    reports.push_back({m, r});
  }, 1) {
    article.SetText("Subject: s\r\n\r\nbody\r\n> quote\r\n");
    engine.Vars.SetVar("A", "abc");
    engine.Vars.SetVar("N", "12");
    engine.Vars.SetVar("E", "");
    engine.Vars.SetVar("P", "((1+2");
  }
  SilentUi ui;
  TArtikel article;
  RegexContext regex;
  std::vector<Reported> reports;
  EngineState engine;
};

// What a trace wrote must reach a terminal harmlessly: UTF-8, and no
// control character but the line ends.
void RequireHarmless(const std::string& trace) {
  Require(IsValidUtf8(trace), "the trace is not UTF-8");
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const auto c = static_cast<unsigned char>(trace[i]);
    Require((c >= 0x20 && c != 0x7F) || c == '\n', "the trace holds a control character");
    // U+0080..U+009F: C2 80..C2 9F
    Require(!(c == 0xC2 && i + 1 < trace.size() && static_cast<unsigned char>(trace[i + 1]) < 0xA0),
            "the trace holds a C1 control");
  }
}

// A condition (or a string expression) by the text readers and, where it
// compiles, compiled and traced: both must give the same value, rest and
// reports.
void CompareWithCompiled(const std::string& text, bool condition) {
  Engine by_text;
  Outcome expected;
  std::string_view rest = text;
  try {
    if (condition) {
      expected.truth = by_text.engine.Cond.EvalCondition(rest);
    } else {
      expected.read = by_text.engine.Str.EvalStr(rest, expected.value);
    }
    expected.rest = rest;
  } catch (const TavrinError& e) {
    expected.failure = e.what();
    expected.value.clear();
    expected.read = !condition;
  }
  expected.reports = by_text.reports;

  Engine compiled;
  std::ostringstream traced;
  ScriptTrace trace(traced, TraceLevel::kValues);
  trace.BeginPosting("de.test 1 <m@x>");
  trace.Line(0, "t.def", 1, text, true);
  compiled.engine.Cond.SetObserver(&trace);
  compiled.engine.Vars.SetObserver(&trace);
  struct Written {
    ScriptTrace& trace;
    std::ostringstream& out;
    ~Written() {
      trace.EndPosting();
      RequireHarmless(out.str());
    }
  } written{trace, traced};
  ExpressionCompiler compiler(compiled.engine);
  CompiledEvaluator evaluator(compiled.engine, compiled.article);
  Outcome got;
  try {
    if (condition) {
      const auto form = compiler.Condition(text);
      if (!form || !evaluator.Ready(form->guards)) return;
      got.rest = form->rest;
      got.truth = evaluator.Condition(*form);
    } else {
      const auto form = compiler.String(text);
      if (!form || !evaluator.Ready(form->guards)) return;
      got.rest = form->rest;
      got.read = true;
      evaluator.String(*form, got.value);
    }
  } catch (const TavrinError& e) {
    got.failure = e.what();
    got.value.clear();
  }
  got.reports = compiled.reports;
  if (!got.failure.empty()) got.rest = expected.rest;  // a failed line has no rest
  if (!expected.read && !condition) {
    // The text reader found no expression here; the last read value stays.
    expected.value.clear();
    got.value.clear();
  }
  Require(got == expected, "a compiled expression differs from its text");
}

// The check of a script reads the text as the run does, with functions that
// do nothing: what it reports, the run reports too (unless a value stopped
// the run first), and what it leaves is a part of the input.
void CompareWithCheck(const std::string& text, bool condition) {
  Engine run;
  DryReader check(run.engine);
  std::string_view checked = text;
  const DryReader::Result result = condition ? check.Condition(checked) : check.String(checked);
  Require(checked.data() >= text.data() && checked.data() + checked.size() <= text.data() + text.size(),
          "the check's rest lies outside the input");
  if (result.outcome != DryReader::Outcome::kReported) return;
  // Every variable the text names exists, as in the check.
  for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    std::size_t end = at + 1;
    while (end < text.size() && VariableStore::IsNameChar(text[end])) ++end;
    if (end > at + 1 && end < text.size() && text[end] == '%') {
      const std::string name = text.substr(at + 1, end - at - 1);
      if (!run.engine.Vars.VarDefined(name)) run.engine.Vars.SetVar(name, "");
    }
  }
  std::string_view rest = text;
  std::string value;
  bool read = true;
  try {
    if (condition) {
      run.engine.Cond.EvalCondition(rest);
    } else {
      read = run.engine.Str.EvalStr(rest, value);
    }
  } catch (const TavrinError&) {
    return;  // a value ended the run before the text could
  }
  if (!read) return;  // the run's statement reports that text, not the reader
  for (const Reported& r : run.reports) {
    if (r.message == result.message) return;
  }
  Require(false, "the check reports what the run does not: " + result.message);
}

}  // namespace

void FuzzExpressions(std::string_view input) {
  if (input.empty()) return;
  const char which = input.front();
  const std::string text(input.substr(1));
  SilentUi ui;
  TArtikel article;
  article.SetText("Subject: s\r\n\r\nbody\r\n");
  RegexContext regex;
  EngineState engine(ui, article, regex, nullptr, [](const std::string&, const std::string&) {}, 1);
  std::string_view rest = text;
  try {
    switch (static_cast<unsigned char>(which) % 3) {
      case 0: {
        double value = 0;
        engine.Num.EvalNum(rest, value);
        break;
      }
      case 1: {
        std::string value;
        engine.Str.EvalStr(rest, value);
        break;
      }
      default:
        engine.Cond.EvalCondition(rest);
        break;
    }
  } catch (const TavrinError&) {
    return;  // the engine's own errors (arithmetic, a bad pattern, an overlong value) are script errors
  }
  if (static_cast<unsigned char>(which) % 3 != 0) {
    CompareWithCompiled(text, static_cast<unsigned char>(which) % 3 == 2);
    CompareWithCheck(text, static_cast<unsigned char>(which) % 3 == 2);
  }
  // The rest may have lost trailing blanks, but it is a part of the input.
  Require(rest.empty() || (rest.data() >= text.data() && rest.data() + rest.size() <= text.data() + text.size()),
          "the unread rest lies outside the input");
}

}  // namespace tavrin::fuzz
