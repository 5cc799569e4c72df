// Runs a condition or a string expression by the text readers and, where
// it compiles, by its compiled form, each on a fresh engine prepared the
// same way, and gives what each path did: the compiled form must give the
// same value, leave the same rest and make the same reports.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/compiled_expr.h"
#include "support/engine_fixture.h"

namespace tavrin::testing {

struct PathResult {
  bool ran = true;  // the compiled path: the text compiled and its variables were there
  bool truth = false;
  bool read = false;
  std::string value;
  std::string rest;
  std::vector<Reported> reports;
  std::string thrown;  // what an exception said
};

using Prepare = std::function<void(EngineFixture&)>;

template <typename Body>
void Catching(PathResult& r, Body body) {
  try {
    body();
  } catch (const std::exception& e) {
    r.thrown = e.what();
  }
}

inline PathResult TextCondition(const std::string& text, const Prepare& prepare = {}) {
  EngineFixture f;
  if (prepare) prepare(f);
  PathResult r;
  std::string rest = text;
  Catching(r, [&] { r.truth = f.engine.Cond.EvalCondition(rest); });
  r.rest = rest;
  r.reports = f.reports;
  return r;
}

inline PathResult CompiledCondition(const std::string& text, const Prepare& prepare = {}) {
  EngineFixture f;
  if (prepare) prepare(f);
  PathResult r;
  const std::string owned = text;
  const auto compiled = ExpressionCompiler(f.engine).Condition(owned);
  CompiledEvaluator evaluator(f.engine, f.article);
  r.ran = compiled && evaluator.Ready(compiled->guards);
  if (!r.ran) return r;
  Catching(r, [&] { r.truth = evaluator.Condition(*compiled); });
  r.rest = std::string(compiled->rest);
  r.reports = f.reports;
  return r;
}

inline PathResult TextString(const std::string& text, const Prepare& prepare = {}) {
  EngineFixture f;
  if (prepare) prepare(f);
  PathResult r;
  std::string rest = text;
  Catching(r, [&] { r.read = f.engine.Str.EvalStr(rest, r.value); });
  r.rest = rest;
  r.reports = f.reports;
  return r;
}

inline PathResult CompiledString(const std::string& text, const Prepare& prepare = {}) {
  EngineFixture f;
  if (prepare) prepare(f);
  PathResult r;
  const std::string owned = text;
  const auto compiled = ExpressionCompiler(f.engine).String(owned);
  CompiledEvaluator evaluator(f.engine, f.article);
  r.ran = compiled && evaluator.Ready(compiled->guards);
  if (!r.ran) return r;
  r.read = true;
  Catching(r, [&] { evaluator.String(*compiled, r.value); });
  r.rest = std::string(compiled->rest);
  r.reports = f.reports;
  return r;
}

// Where the compiled path ran, it did what the text path did.
inline void ExpectSameAsText(const PathResult& text, const PathResult& compiled) {
  if (!compiled.ran) return;
  EXPECT_EQ(compiled.thrown, text.thrown);
  EXPECT_EQ(compiled.reports, text.reports);
  if (!text.thrown.empty()) return;  // a failed line has no value and no rest
  EXPECT_EQ(compiled.truth, text.truth);
  EXPECT_EQ(compiled.read, text.read);
  EXPECT_EQ(compiled.value, text.value);
  EXPECT_EQ(compiled.rest, text.rest);
}

}  // namespace tavrin::testing
