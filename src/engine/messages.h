// Script error texts that both the run and the check of a script (--check)
// report, each written once so that a search for what a user saw finds it.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::messages {

// Supplies the German wording of script errors, as constants where the text is fixed and as small
// functions where a piece of the script or a number goes into it. The functions keep no state and
// return a finished string, while the check copies a constant into a string when it reports it.
// For loops, the check picks texts through a table with one row per loop kind, so wording and loop
// logic stay apart. It drops a repeated finding only when both line and text are equal, so the
// same fault must produce the same text each time.
inline constexpr std::string_view kForSyntax =
    R"(Falsche "For"-Syntax: For %Variable% = <Anfangswert> to <Endwert> [ Step <Schrittweite> ] wäre korrekt!)";
// Reported when nothing but blanks follows the keyword. The check then opens no loop, so a Wend
// further down can be reported as well.
inline constexpr std::string_view kWhileSyntax = R"(Falsche "While"-Syntax: While <Bedingung>)";
inline constexpr std::string_view kSetOptionSyntax =
    R"(Fehlerhafter "Set Option"-Befehl, korrekt wäre: Set Option INIWert = Wert)";
// The raw literal ends at the first closing parenthesis directly followed by a quote, so the
// wording must not contain that pair.
inline constexpr std::string_view kDeleteBetweenSyntax =
    R"(Falsche Syntax, korrekt ist: "Delete between ( first | last ) <regexp>, <regexp>, Trenner mitlöschen? [, Ersatztext]". Bei "first" muß zumindest der zweite regexp-Ausdruck gefüllt sein, bei "last" zumindest der erste regexp-Ausdruck.)";
inline constexpr std::string_view kSetBodylineNumber = R"(Hinter "Set Bodyline" muß noch die Zeilennummer folgen)";
inline constexpr std::string_view kZeroStep = "Schrittweite in For-Variable darf nicht gleich 0 sein!";

// rest is what stands after the condition. With "goto x" there, the message quotes "goto x" as the
// part that makes no sense.
inline std::string OnlyThenAfterIf(std::string_view rest) {
  return "Nach \"If <Bedingung>\" ist nur ein \"then\" zulässig, \"" + std::string(rest) +
         "\" ist nicht sinnvoll interpretierbar!";
}

// The check also reports this for an ElseIf or Else without an open If. Inside a Sub, an If opened
// before its header does not count.
inline constexpr std::string_view kNoMatchingIf = R"(Kein passendes "If" zum "EndIf")";
// Reported at the line of the If left open, not where the Sub or script ends.
inline constexpr std::string_view kEndIfMissing = R"(Zugehöriges "EndIf" fehlt!)";

// For a closer in the main part with no loop open. Inside a Sub without a loop of its own the
// check uses the next text instead, as it does when the innermost loop is of another kind.
inline constexpr std::string_view kNextWithoutFor = R"("Next" ohne vorheriges "For"!)";
inline constexpr std::string_view kNextNotMatching = R"("Next" ohne passendes "For"!)";
inline constexpr std::string_view kWendWithoutWhile = R"("Wend" ohne vorheriges "While"!)";
inline constexpr std::string_view kWendNotMatching = R"("Wend" ohne passendes "While"!)";
inline constexpr std::string_view kUntilWithoutRepeat = R"("Until" ohne vorheriges "Repeat"!)";
inline constexpr std::string_view kUntilNotMatching = R"("Until" ohne passendes "Repeat"!)";
// Loop has this one text for both cases; its row in the check's table names it twice.
inline constexpr std::string_view kLoopNotMatching = R"("Loop" ohne passendes "Endless"!)";

// Chosen when the search from the For crosses a Sub header before its Next; crossing an End sub
// gives the next text. Both are reported at the line that ended the loop, and kNextMissing can
// join them if no Next is found.
inline constexpr std::string_view kNextBeforeSub = R"(Zugehöriges "Next" muß sich vor einem Prozeduranfang (Sub ...) befinden!)";
inline constexpr std::string_view kNextInProcedure = R"(Zugehöriges "Next" zum "For" fehlt in der aktuellen Prozedur!)";
inline constexpr std::string_view kNextMissing = R"(Zugehöriges "Next" fehlt!)";
inline constexpr std::string_view kWendBeforeSub = R"(Zugehöriges "Wend" muß sich vor einem Prozeduranfang (Sub ...) befinden!)";
inline constexpr std::string_view kWendInProcedure = R"(Zugehöriges "Wend" zum "While" fehlt in der aktuellen Prozedur!)";
inline constexpr std::string_view kWendMissing = R"(Zugehöriges "Wend" fehlt!)";
inline constexpr std::string_view kUntilBeforeSub = R"(Zugehöriges "Until" muß sich vor einem Prozeduranfang (Sub ...) befinden!)";
inline constexpr std::string_view kUntilInProcedure = R"(Zugehöriges "Until" zum "Repeat" fehlt in der aktuellen Prozedur!)";
inline constexpr std::string_view kUntilMissing = R"(Zugehöriges "Until" fehlt!)";
inline constexpr std::string_view kLoopBeforeSub = R"(Zugehöriges "Loop" muß sich vor einem Prozeduranfang (Sub ...) befinden!)";
inline constexpr std::string_view kLoopInProcedure = R"(Zugehöriges "Loop" zum "Endless" fehlt in der aktuellen Prozedur!)";
// The check searches no partner when a Loop closes an Endless, so it reports this at the opener of
// a loop left open.
inline constexpr std::string_view kLoopMissing = R"(Zugehöriges "Loop" fehlt!)";

// The loops' frames on the run's stack, as reports and the debugger name them.
inline constexpr std::string_view kForFrame = "For-Schleife";
inline constexpr std::string_view kWhileFrame = "While-Schleife";
inline constexpr std::string_view kRepeatFrame = "Repeat-Schleife";
inline constexpr std::string_view kEndlessFrame = "Endless-Loop-Schleife";
// An End sub reached with a loop of the Sub still open (frame: the innermost).
inline std::string SubLeftInLoop(std::string_view frame) {
  // With a While innermost this names "While-Schleife". The check reports once per End sub and
  // then drops the Sub's remaining loops.
  return "Sub kann erst verlassen werden, wenn zumindest \"" + std::string(frame) + "\" beendet worden ist!";
}

inline constexpr std::string_view kReturnWithoutGoSub = R"("Return"/"EndSub" ohne vorheriges "GoSub"!)";

// depth is the permitted maximum, not the depth reached. The refused If is not counted as open, so
// its EndIf closes the next outer one.
inline std::string IfTooDeep(int depth) {
  return "Die maximale Anzahl (" + std::to_string(depth) + ") an If-Schachtelungen wurde überschritten!";
}
// The check passes the header's text after the keyword, parameters included: "Foo(a)" is shown as
// "Sub Foo(a)".
inline std::string NoEndSub(std::string_view sub) { return R"(Kein "End sub" für "Sub )" + std::string(sub) + "\""; }
inline std::string NoSub(std::string_view name) {
  return R"(Kein "Sub )" + std::string(name) + R"(" im Skript auffindbar!)";
}
// The colon is added here, so name comes without it, as for FindLabel: "Ende" is shown as ":Ende".
inline std::string NoLabel(std::string_view name) {
  return R"(Kein Label ":)" + std::string(name) + R"(" im Skript auffindbar!)";
}
inline std::string UnknownDo(std::string_view rest) {
  return R"(Unbekannter Do-Befehl ")" + std::string(rest) +
         R"(" (z.Z. nur "Include", "Show", "Export as", "Inc Counter", "Copy to Group", "Exec", "Open", "Print", "Touch", "Sort" und "Replace" erlaubt))";
}
// A line that is no statement and no header assignment; shown: the line,
// cut to 40 characters and "..." when it has 44 or more.
inline std::string NoStatement(std::string_view shown) {
  // Nothing is shortened here; the caller passes the line already cut.
  return R"(Die Zeile ")" + std::string(shown) +
         R"(" enthält weder einen bekannten Befehl (Set, Append, If, ...), noch eine gültige Header-Zuweisung a la "X-Header: Inhalt", bitte auskommentieren (mit ";") oder korrigieren.)";
}
inline std::string UnknownSet(std::string_view text) {
  return R"(Unbekannter Set-Befehl ")" + std::string(text) +
         R"(" (z.Z. nur Variablenname, "H[eader]", "Intro[duction]" und "Option" erlaubt))";
}
inline std::string UnknownAppend(std::string_view text) {
  return R"(Unbekannter Append-Befehl ")" + std::string(text) +
         R"(" (z.Z. nur "Intro[duction]", "H[eader]" und Variablenname erlaubt))";
}
inline std::string UnknownInsert(std::string_view text) {
  return R"(Unbekannter Insert-Befehl ")" + std::string(text) + R"(" (z.Z. nur "Bodyline" erlaubt))";
}
inline std::string UnknownDelete(std::string_view text) {
  return R"(Unbekannte Delete-Anweisung ")" + std::string(text) + "\"";
}
// A value that is no expression; the check also says so of a string that
// does not end, from its opening quote on.
inline std::string BadStringExpression(std::string_view text) {
  // The text is quoted without escaping, so an unfinished string shows its own opening quote right
  // after the message's.
  return R"(Unzulässiger Stringausdruck: ")" + std::string(text) +
         R"(" ist keine String-Konstante, keine String-Funktion und keine Variable!)";
}
inline constexpr std::string_view kSetForVariables = R"(Variablenzuweisungen müssen mit "Set" eingeleitet werden!)";

}  // namespace tavrin::messages
