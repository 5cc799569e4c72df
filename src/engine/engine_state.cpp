/*
 * Builds the expression evaluators of one engine and ties them together through callbacks, so that
 * strings, numbers, conditions and text functions share one variable store and one report hook.
 * Callbacks capture this, so the engine must stay at its address.
 */
#include "engine/engine_state.h"

#include "article/artikel.h"
#include "article/mime_codec.h"
#include "platform/paths.h"
#include "regex/perlre.h"

namespace tavrin {

// The file name callback keeps the paths argument itself: assigning Paths later does not change
// it, and with null a name comes back as given.
EngineState::EngineState(UserInterface& ui, TArtikel& article, RegexContext& regex, const ProgramPaths* paths,
                         ErrorHook report, std::uint32_t random_seed)
    : Paths(paths),
      Report(std::move(report)),
      Vars(If, Report),
      Num(Budget, random_seed),
      Str(Budget, Num, &regex.Cache,
          [paths](const std::string& name) { return paths != nullptr ? paths->IniPath(name) : name; }),
      Cond(Budget, Str, Num, ui, article, &regex.Cache),
      Text{Str,
           regex.SharedRegex,
           &regex.Cache,
           article,
           [this](const std::string& name) { return Vars.VarDefined(name); },
           [this](const std::string& name) { return Vars.GetVar(name); },
           [this](const std::string& name, const std::string& value) { Vars.SetVar(name, value); },
           Report} {
  // Str is constructed from Num, so Num can get its way back to Str only here, once both exist.
  Num.SetNumHooks([this](std::string_view& text, std::string& value) { return Str.EvalStr(text, value); }, Report);
  Str.SetStrHooks([this](std::string_view& text, std::string& name) { return Vars.CheckVarRef(text, name); },
                  [this](const std::string& name) { return Vars.GetVar(name); },
                  [&article](std::string_view text) { return EncodeBodyIfQP(text, article); },
                  Report);
  // Conditions resolve variables through ParseVarRef, whereas strings use CheckVarRef.
  Cond.SetHooks([this](std::string_view& text, std::string& name) { return Vars.ParseVarRef(text, name); },
                [this] { return If.LineExecuted(); }, Report);
}

}  // namespace tavrin
