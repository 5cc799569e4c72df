#include "engine/dry_reader.h"

#include <optional>

#include "article/artikel.h"
#include "engine/article_functions.h"
#include "engine/compiled_expr.h"
#include "engine/engine_state.h"
#include "engine/interpreter.h"
#include "engine/messages.h"
#include "expr/math_error.h"
#include "platform/error.h"
#include "platform/text.h"
#include "regex/perlre.h"
#include "regex/regex_cache.h"
#include "ui/silent_ui.h"

namespace tavrin {
namespace {

// Thrown by a reader the check cannot imitate.
struct CannotTell {};

bool OnlyLiterals(const CompiledStr& chain) {
  for (const CompiledStrTerm& term : chain.terms) {
    if (term.kind != CompiledStrTerm::Kind::kLiteral) return false;
  }
  return true;
}

bool OnlyNumbers(const CompiledNum& expression) {
  for (const CompiledNumOperand& operand : expression.operands) {
    if (operand.function >= 0 || operand.builtin != CompiledNumOperand::Builtin::kNone) return false;
  }
  return true;
}

bool ReadsNoValue(const CompiledTerm& term) {
  switch (term.kind) {
    case CompiledTerm::Kind::kTrue:
    case CompiledTerm::Kind::kFalse:
      return true;
    case CompiledTerm::Kind::kString:
      return OnlyLiterals(term.left_str) && OnlyLiterals(term.right_str);
    case CompiledTerm::Kind::kNumber:
      return OnlyNumbers(term.left_num) && OnlyNumbers(term.right_num);
    case CompiledTerm::Kind::kChangedIntro:
    case CompiledTerm::Kind::kChanged:
      break;
  }
  return false;
}

}  // namespace

struct DryReader::Sandbox {
  SilentUi ui;
  TArtikel article;
  RegexContext regex;
  // The first report of a reading; the reading goes on after it, as the
  // run's does when the user goes on, so that it ends where the run's ends.
  std::optional<std::string> report;
  EngineState engine;

  explicit Sandbox(const EngineState& live)
      : engine(ui, article, regex, nullptr,
               [this](const std::string& message, const std::string&) {
                 if (!report) report = message;
               },
               1) {
    article.SetText("");
    engine.Cond.SetDryPatterns(true);
    engine.Paths = live.Paths;  // what the readers look at on disk, they find where the run would
    CopyFunctions(live);
    Silence();
  }

  // The functions the run registered beyond the built-in ones (the
  // article's), in the same order, so that a name finds the same entry.
  void CopyFunctions(const EngineState& live) {
    for (std::size_t i = engine.Str.FunctionCount(); i < live.Str.FunctionCount(); ++i) {
      const TStrFunctiondef& f = live.Str.Function(i);
      StrEvaluator::Routine routine = [](TStrParameter&) -> std::string { throw CannotTell{}; };
      if (f.Name == "Full") {
        routine = [this](TStrParameter& p) { return FullText(p.Rest, article, engine.Report); };
      } else if (f.Name == "BoolToStr") {
        routine = [this](TStrParameter& p) {
          engine.Cond.EvalCondition(p.Rest);
          return std::string("0");
        };
      }
      engine.Str.RegisterStrFunction(f.Name, f.Params, f.BareParam, f.Index, std::move(routine));
      if (f.ReadsRest) engine.Str.MarkReadsRest(f.Name);
    }
    for (std::size_t i = engine.Num.FunctionCount(); i < live.Num.FunctionCount(); ++i) {
      const TNumFunctiondef& f = live.Num.Function(i);
      engine.Num.RegisterNumFunction(f.Name, f.Params, [](TNumParameter&) -> double { throw CannotTell{}; }, f.Index);
    }
  }

  // Every function whose parameters the reader takes itself does nothing;
  // those that read their own text keep the routine given them above (the
  // built-in ones read with this sandbox's readers).
  void Silence() {
    for (std::size_t i = 0; i < engine.Str.FunctionCount(); ++i) {
      const TStrFunctiondef& f = engine.Str.Function(i);
      if (f.Params == "*" || f.ReadsRest) continue;
      engine.Str.ReplaceRoutine(i, [](TStrParameter&) { return std::string(); });
    }
    for (std::size_t i = 0; i < engine.Num.FunctionCount(); ++i) {
      if (engine.Num.Function(i).Params == "*") continue;
      // 1, not 0: "x / Len(%A%)" is no division by zero.
      engine.Num.ReplaceRoutine(i, [](TNumParameter&) { return 1.0; });
    }
  }

  // Every variable the text names exists, empty.
  void DefineVariables(std::string_view text) {
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
      std::size_t end = at + 1;
      while (end < text.size() && VariableStore::IsNameChar(text[end])) ++end;
      if (end > at + 1 && end < text.size() && text[end] == '%') {
        const std::string_view name = text.substr(at + 1, end - at - 1);
        if (!engine.Vars.VarDefined(name)) engine.Vars.SetVar(name, "");
      }
    }
  }
};

DryReader::DryReader(const EngineState& live) : sandbox_(std::make_unique<Sandbox>(live)) {}
DryReader::~DryReader() = default;

template <typename Read>
DryReader::Result DryReader::Run(std::string_view& text, Read read) {
  sandbox_->DefineVariables(text);
  sandbox_->report.reset();
  // The text is left where the reading stopped, also when it failed, as
  // the run's reader leaves the line's text.
  Result result;
  try {
    result = read(text);
  } catch (const EPerlRe& e) {
    // Only a pattern the text writes out is compiled here.
    if (!sandbox_->report) sandbox_->report = e.ScriptErrorText();
  } catch (const CannotTell&) {
  } catch (const EMathError&) {
    // A value of the run decides (a division by zero of the stand-ins).
  } catch (const TavrinError&) {
    // A value limit depends on the values.
  }
  if (sandbox_->report) {
    result.outcome = Outcome::kReported;
    result.message = std::move(*sandbox_->report);
  }
  return result;
}

DryReader::Result DryReader::Condition(std::string_view& text) {
  return Run(text, [this](std::string_view& t) {
    sandbox_->engine.Cond.EvalCondition(t);
    return Result{Outcome::kRead, {}};
  });
}

DryReader::Result DryReader::String(std::string_view& text) {
  return Run(text, [this](std::string_view& t) {
    std::string value;
    if (sandbox_->engine.Str.EvalStr(t, value)) return Result{Outcome::kRead, {}};
    return Result{Outcome::kReported, messages::BadStringExpression(t)};
  });
}

DryReader::Result DryReader::Statement(std::string_view text) {
  return Run(text, [this](std::string_view& t) {
    const bool block = Interpreter::ReadStatementParameters(sandbox_->engine, t);
    return Result{Outcome::kRead, {}, block};
  });
}

DryReader::Result DryReader::SubCall(const std::string& name, std::string_view params_text,
                                                 std::string_view text) {
  return Run(text, [&](std::string_view& t) {
    tavrin::SubCall call;
    ReadSubCall(sandbox_->engine, name, params_text, t, call);
    return Result{Outcome::kRead, {}};
  });
}

DryReader::Result DryReader::For(std::string_view& text, std::optional<ForHead::Form>& form) {
  return Run(text, [this, &form](std::string_view& t) {
    ForHead head;
    form = ReadForHead(sandbox_->engine, t, head);
    return Result{Outcome::kRead, {}};
  });
}

std::optional<bool> DryReader::ConstantCondition(std::string_view text) {
  ExpressionCompiler compiler(sandbox_->engine);
  const std::unique_ptr<CompiledCondition> condition = compiler.Condition(text);
  if (!condition || !TrimView(condition->rest).empty()) return std::nullopt;
  for (const CompiledTerm& term : condition->terms) {
    if (!ReadsNoValue(term)) return std::nullopt;
  }
  try {
    CompiledEvaluator evaluator(sandbox_->engine, sandbox_->article);
    return evaluator.Condition(*condition);
  } catch (const TavrinError&) {
    return std::nullopt;
  }
}

}  // namespace tavrin
