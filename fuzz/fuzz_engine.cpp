// Fuzz body for the expression evaluators.
#include "article/artikel.h"
#include "engine/engine_state.h"
#include "fuzz_bodies.h"
#include "platform/error.h"
#include "regex/perlre.h"
#include "ui/user_interface.h"

namespace tavrin::fuzz {
namespace {

// Answers every dialog at once, as an unattended run would.
class SilentUi final : public UserInterface {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowInfo(const std::string&, const std::string&) override {}
  bool Ask(const std::string&, const std::string&) override { return false; }
  bool Abort(const std::string&, const std::string&) override { return false; }
  void ShowInternalError(const std::string&, const std::string&) override {}
  void ShowUnhandledError(const std::string&) override {}
  std::string Input(const std::string&, const std::string&, const std::string& preset) override { return preset; }
  bool ShowArticle(const std::string&, const std::string&, const std::function<void()>&) override { return true; }
  RunState ShowDebugger(const DebuggerView&) override { return RunState::Running; }
  void ShowResult(const ResultView&) override {}
  void SetTitle(const std::string&) override {}
  void SetProgress(int) override {}
  void HideTaskbarEntry() override {}
};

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
  // The rest may have lost trailing blanks, but it is a part of the input.
  Require(rest.empty() || (rest.data() >= text.data() && rest.data() + rest.size() <= text.data() + text.size()),
          "the unread rest lies outside the input");
}

}  // namespace tavrin::fuzz
