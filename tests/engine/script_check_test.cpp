// What the check of a script's text finds, line by line, in the run's words.
#include "engine/script_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/cp1252.h"
#include "support/interpreter_fixture.h"

namespace tavrin {
namespace {

// The findings of a script given as LF lines, each as "LINE: message" with
// 1-based line numbers.
std::vector<std::string> Findings(const std::string& script) {
  // getline takes off the line breaks, and a break at the very end doesn't produce an empty last
  // line. The script goes in from memory under the name tavrin.def and is not written to disk.
  std::vector<std::string> lines;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  TSkript skript;
  skript.LoadFromStrings("tavrin.def", lines);
  // With the engine's own function table and readers, as --check has them.
  testing::InterpreterFixture fixture;
  std::vector<std::string> shown;
  // The overload with an argument checks the given script and returns its findings. They hold
  // lines counted from 0, hence the + 1 to get the numbers a user sees.
  for (const ScriptFinding& f : fixture.engine.CheckScript(skript)) {
    shown.push_back(std::to_string(f.line + 1) + ": " + f.message);
  }
  return shown;
}

TEST(ScriptCheckTest, FindsEachKindOfErrorAtItsLine) {
  // A missing closer is reported at the line that opened the block, except that a loop left open
  // in a Sub is reported at its End sub, where the run would fail. A stray Next is "ohne
  // vorheriges" when nothing is open and "ohne passendes" when something else is, be it another
  // loop or the call of a Sub. The offsets in pattern errors count from the start of the pattern:
  // "^(AW" is four characters long and ends at 4.
  const struct {
    const char* name;
    std::string script;
    std::vector<std::string> findings;
  } rows[] = {
      {"unknown Do command", "Do Frobnicate \"x\"\n",
       {"1: Unbekannter Do-Befehl \"Frobnicate \"x\"\" (z.Z. nur \"Include\", \"Show\", \"Export as\", \"Inc "
        "Counter\", \"Copy to Group\", \"Exec\", \"Open\", \"Print\", \"Touch\", \"Sort\" und \"Replace\" erlaubt)"}},
      {"no statement", "Subjekt Hallo\n",
       {"1: Die Zeile \"Subjekt Hallo\" enth\xe4lt weder einen bekannten Befehl (Set, Append, If, ...), noch eine "
        "g\xfcltige Header-Zuweisung a la \"X-Header: Inhalt\", bitte auskommentieren (mit \";\") oder korrigieren."}},
      {"unknown forms of Set, Append, Insert and Delete",
       "Set raw Nonsense\nAppend Body\nInsert Header X\nDelete Bodylinse 3\n",
       {"1: Unbekannter Set-Befehl \"Nonsense\" (z.Z. nur Variablenname, \"H[eader]\", \"Intro[duction]\" und "
        "\"Option\" erlaubt)",
        "2: Unbekannter Append-Befehl \"Body\" (z.Z. nur \"Intro[duction]\", \"H[eader]\" und Variablenname "
        "erlaubt)",
        "3: Unbekannter Insert-Befehl \"Header X\" (z.Z. nur \"Bodyline\" erlaubt)",
        "4: Unbekannte Delete-Anweisung \"Bodylinse 3\""}},
      {"a variable without Set", "%X% = 1\n",
       {"1: Variablenzuweisungen m\xfcssen mit \"Set\" eingeleitet werden!"}},
      {"pattern that does not compile", "If Header(\"Subject\") like \"^(AW\" then X-A: 1\n",
       {"1: Fehler im regul\xe4ren Ausdruck \"^(AW\": missing closing parenthesis (Offset 4)"}},
      {"pattern in an ElseIf", "If 1 = 1\nElseIf %S% matches \"[a\"\nEndIf\n",
       {"2: Fehler im regul\xe4ren Ausdruck \"[a\": missing terminating ] for character class (Offset 2)"}},
      {"missing GoSub target", "GoSub Fehlt\nIf 1 = 1 then GoSub Fehlt2(%A%)\n",
       {"1: Kein \"Sub Fehlt\" im Skript auffindbar!", "2: Kein \"Sub Fehlt2\" im Skript auffindbar!"}},
      {"missing label", "Goto nirgends\n", {"1: Kein Label \":nirgends\" im Skript auffindbar!"}},
      {"stray EndIf and Else", "EndIf\nElse\n",
       {"1: Kein passendes \"If\" zum \"EndIf\"", "2: Kein passendes \"If\" zum \"EndIf\""}},
      {"missing EndIf", "If 1 = 1\nX-A: 1\n", {"1: Zugeh\xf6riges \"EndIf\" fehlt!"}},
      {"stray closers", "Next\nWend\nUntil 1 = 1\nLoop\n",
       {"1: \"Next\" ohne vorheriges \"For\"!", "2: \"Wend\" ohne vorheriges \"While\"!",
        "3: \"Until\" ohne vorheriges \"Repeat\"!", "4: \"Loop\" ohne passendes \"Endless\"!"}},
      {"closer of another loop", "While 1 = 1\nNext\nWend\n", {"2: \"Next\" ohne passendes \"For\"!"}},
      {"missing closers", "For %I% = 1 to 2\nWhile 1 = 1\nRepeat\nEndless\n",
       {"1: Zugeh\xf6riges \"Next\" fehlt!", "2: Zugeh\xf6riges \"Wend\" fehlt!", "3: Zugeh\xf6riges \"Until\" fehlt!",
        "4: Zugeh\xf6riges \"Loop\" fehlt!"}},
      // Where the loop ends, the run's scan for its closer passes the Sub.
      {"loop across a Sub", "For %I% = 1 to 2\nSub A\nEnd sub\nNext\n",
       {"4: Zugeh\xf6riges \"Next\" mu\xdf sich vor einem Prozeduranfang (Sub ...) befinden!",
        "4: Zugeh\xf6riges \"Next\" zum \"For\" fehlt in der aktuellen Prozedur!"}},
      {"loop and If left open in a Sub", "Sub A\nWhile 1 = 1\nIf 1 = 1\nEnd sub\n",
       {"3: Zugeh\xf6riges \"EndIf\" fehlt!",
        "4: Sub kann erst verlassen werden, wenn zumindest \"While-Schleife\" beendet worden ist!"}},
      {"a closer in a Sub's body finds the call on top", "Sub A\nNext\nEnd sub\n",
       {"2: \"Next\" ohne passendes \"For\"!"}},
      // The scan counts the lines by their kinds, a text block's among them:
      // the run goes on after the block's "Next", at its "End".
      {"a closer in a text block", "For %I% = 1 to 2\nSet %T%\nNext\nEnd\nNext\n",
       {"4: Die Zeile \"End\" enth\xe4lt weder einen bekannten Befehl (Set, Append, If, ...), noch eine "
        "g\xfcltige Header-Zuweisung a la \"X-Header: Inhalt\", bitte auskommentieren (mit \";\") oder korrigieren.",
        "5: \"Next\" ohne vorheriges \"For\"!"}},
      {"Sub without End sub", "Sub A\nX-A: 1\n", {"1: Kein \"End sub\" f\xfcr \"Sub A\""}},
      {"unknown function", "If Lenght(Header(\"Subject\")) > 3 then X-A: 1\nWhile Foo (1) = 1\nWend\n",
       {"1: Syntaxfehler: Unbekannte numerische Funktion \"LENGHT\"",
        "2: Syntaxfehler: Unbekannte numerische Funktion \"FOO\""}},
      {"parameter counts", "Set %A% = Extract(%B%)\nUntil Extract(\"a\", \"b,c\", (1, 2)) = \"\"\n",
       {"1: Syntaxfehler: Die Funktion \"Extract\" erwartet 2 und nicht nur 1 Parameter",
        "2: Syntaxfehler: Die Funktion \"Extract\" braucht nur 2 Parameter",
        "2: \"Until\" ohne vorheriges \"Repeat\"!"}},
      {"strings that do not end", "Set %A% = \"abc\nIf %A% = 'x\nEndIf\nWhile %A% <> \"\nWend\n",
       {"1: Unzul\xe4ssiger Stringausdruck: \"\"abc\" ist keine String-Konstante, keine String-Funktion und keine "
        "Variable!",
        // In a condition, in the words the run's condition reader uses.
        "2: Vergleichsausdruck \"'x\" fehlt bzw. mu\xdf mit '\"' geklammert werden",
        // Where the condition's reader stopped, the run finds no "then" and opens no block.
        "2: Nach \"If <Bedingung>\" ist nur ein \"then\" zul\xe4ssig, \"'x\" ist nicht sinnvoll interpretierbar!",
        "3: Kein passendes \"If\" zum \"EndIf\"",
        "4: Vergleichsausdruck \"\"\" fehlt bzw. mu\xdf mit '\"' geklammert werden"}},
      {"Return and End sub outside a Sub", "Return\nEnd sub\n",
       {"1: \"Return\"/\"EndSub\" ohne vorheriges \"GoSub\"!", "2: \"Return\"/\"EndSub\" ohne vorheriges \"GoSub\"!"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Whole lists are compared, so a finding too many fails a row just as a missing one does.
    EXPECT_EQ(Findings(row.script), row.findings);
  }
}

// Forms that look like errors to a reader of single lines and are not.
TEST(ScriptCheckTest, CorrectFormsPass) {
  // Several rows hold text that resembles code: "then" inside a string, Foo(1) in a header's
  // contents, "Bar(" in a string, Baz(1) in a text block. None of it may be taken for a keyword or
  // a call of an unknown function. A pattern joined from "(" and %T% cannot be judged before %T%
  // is known, and with = instead of like "(" is plain text and not a pattern. The continued line
  // shows that the statement after "then" may stand on the next line.
  const std::pair<const char*, std::string> rows[] = {
      {"block and one-line Ifs", "If %A% = \"then\"\nElse If 1 = 1\nElse\nEndIf\nIf (1 = 1) then X-A: then\n"},
      {"then inside a string only", "If %A% contains \" then X\"\nEndIf\n"},
      {"each quote inside the other", "Set %A% = 'a\"b' + \"it's\"\nIf %A% = 'x\"' then X-A: don't\n"},
      {"loops and a Sub", "For %I% = 1 to 2\nWhile 1 = 0\nWend\nNext\nGoSub A(\"1\")\nGoto ende\nSub A(%x%)\n"
                          "Repeat\nUntil 1 = 1\nReturn\nEnd sub\n:ende\n"},
      {"an If of the main part around a Sub", "If 1 = 1\nSub A\nEnd sub\nEndIf\n"},
      {"one-line For", "For %I% = 1 to 3 do X-A: %I%\n"},
      {"text blocks", "Set %T%\nErste Zeile\n  End  \nSet raw Intro\nNext\nEnd\nAppend %T%\nWend\nend\n"},
      {"continued line", "If 1 = 1 then _\nX-A: 1\n"},
      {"built pattern and other operators", "If %S% like \"(\" + %T% then X-A: 1\nIf %S% = \"(\" then X-A: 2\n"},
      {"statements", "Stop\nQuit\nBreak\nCont\nSet %A% = \"1\"\nInsert Bodyline 1 = \"x\"\nDelete Header X\n"
                     "Do Inc Counter \"a\"\nX-Header = 1\n"},
      {"every form of Set, Append and Delete",
       "Set H X-A: 1\nSet Option ShowResult = 1\nSet Bodyline 1 = \"x\"\nSet raw %A% = \"a\"\nSet %A-B/$% = \"1\"\n"
       "Append Header X-B: 2\n"
       "Append %Neu% = \"b\"\nDelete Intro\nDelete Bodylines 1 to 2\nDelete between first \"a\", \"b\", true\n"
       "Delete empty Lines at end\n"},
      {"calls the check leaves alone",
       "If Len(Header(a, b)) = Max(1, 2, 3) and not (Left(%A%, 2) = \"Foo(\") then X-A: Foo(1)\n"
       "If %A% = \"x\" then Set %B% = \"Bar(\" + Str(Len(%A%))\nSet %C%\nBaz(1)\nEnd\n"},
      {"a Set Bodyline whose number takes the line", "Set Bodyline 1\nBaz(1)\nEnd\n"},
  };
  for (const auto& [name, script] : rows) {
    SCOPED_TRACE(name);
    // An empty list is asked for rather than a number of 0, so a failure prints the finding that
    // should not be there.
    EXPECT_EQ(Findings(script), std::vector<std::string>{});
  }
}

// With the engine's own readers: what the text alone decides is found, in
// the words the run reports on the same line; what a value decides is not.
class ScriptCheckAsRunTest : public ::testing::Test, public testing::InterpreterFixture {
 protected:
  // The script is written to the fixture's file first, and CheckScript without an argument is
  // expected to work on that. Its findings arrive as debugger views, the same way as the reports
  // of a run, so both can be read with Errors and Lines and compared directly.
  std::vector<std::string> Checked(const std::string& script) {
    dir.Write("tavrin.def", script);
    // Views of an earlier run or check have to go first, or they would be counted among the
    // findings of this one.
    ui.debugger_views.clear();
    engine.CheckScript();
    // The line numbers are kept aside because the next call of Checked or Ran clears the views
    // they are read from.
    checked_lines_ = Lines();
    return Errors();
  }
  std::vector<std::string> Ran(const std::string& script) {
    ui.debugger_views.clear();
    // The qualification is needed: the test base class of googletest has a Run of its own, so the
    // bare name would be ambiguous between the two bases.
    InterpreterFixture::Run(script);
    ran_lines_ = Lines();
    return Errors();
  }
  // Position i belongs to message i of Errors as long as both are taken from the same views, that
  // is, before the next clear.
  std::vector<int> Lines() const {
    std::vector<int> lines;
    for (const auto& v : ui.debugger_views) lines.push_back(v.line_number);
    return lines;
  }
  // Filled by the latest Checked and the latest Ran. A test has to call these before it looks
  // here.
  std::vector<int> checked_lines_, ran_lines_;
};

TEST_F(ScriptCheckAsRunTest, WhatTheRunReportsOnTheTextTheCheckFindsInTheSameWords) {
  const std::pair<const char*, std::string> rows[] = {
      {"a header name without Header()", "If Subject contains \"a\" then X-A: 1\n"},
      {"an operator the language lacks", "If Header(\"Subject\") == \"a\" then X-A: 1\n"},
      {"a comparison value missing", "If Len(Header(\"Subject\")) > then X-A: 1\n"},
      {"text after the condition", "If Header(\"Subject\") = \"s\" dann X-A: 1\n"},
      {"an ElseIf", "If 1 = 2\nElseIf Header(\"Subject\") ist \"s\"\nEndIf\n"},
      {"a While condition", "Set %A% = \"x\"\nWhile %A% gleich \"x\"\nWend\n"},
      {"a Set value", "Set %A% = Header(\"Subject\") Header(\"From\")\nSet %B% = Left(\"abc\" 2)\n"},
      {"an empty Set value", "Set %A% =\n"},
      {"a For head", "For %I% = 1 bis 3\nNext\n"},
      {"text after a For head", "For %I% = 1 to 3 Schritt 2\nNext\n"},
      {"a group name without quotes", "Do Copy to Group de.archiv\n"},
      {"a counter named by an unknown function", "Do Inc Counter Foo(\"a\")\n"},
      {"text after a program's parameters", "Do Exec and wait \"/bin/true\", \"-x\" \"y\"\n"},
      {"with missing in a Replace", "Do Replace all \"a\" mit \"b\"\n"},
      {"an unknown area of a Replace", "Do Replace all \"a\" with \"b\" in Kopf\n"},
      {"a caption without a comma", "Do Show Info \"x\" \"y\"\n"},
      {"an unknown Convert", "Do Convert QPFooter\n"},
      {"a Write without its file", "Do Write Textfile , \"x\"\n"},
      {"an introduction that is no expression", "Set Intro = Vorweg\n"},
      {"from without a file name", "Set %A% = \"x\"\nAppend %A% from\n"},
      {"Set Bodyline without its number", "Set Bodyline\n"},
      {"an Insert without its =", "Insert BodyLine 2 \"x\"\n"},
      {"Delete Bodylines without to", "Delete Bodylines from 1 bis 3\n"},
      {"Delete between without its flag", "Delete between first \"a\", \"b\"\n"},
      {"a Set Option without =", "Set Option ShowResultAlways 1\n"},
      {"a GoSub with a parameter too few", "GoSub Zwei(\"a\")\nquit\nSub Zwei(%a%, %b%)\nEnd sub\n"},
      {"the statement of a one-line If and For",
       "If 1 = 1 then Do Frobnicate\nFor %I% = 1 to 2 do Set %A% = Foo(%I%)\n"},
      // Where the run and the check once read the text apart.
      {"a comment ending in _ joins nothing", "# a comment _\nDo Frobnicate\n"},
      {"a comment of another kind joins the next line", "' a comment _\nDo Frobnicate\nDo Frobnicate2\n"},
      {"a Set Bodyline with its value after the number takes no block",
       "Set %N% = \"x\"\nSet Bodyline 1 %N%\nDo Frobnicate\nEnd\n"},
      {"the 21st nested include", "Do Include \"tavrin.def\"\nX-A: 1\n"},
      {"an If closed inside a loop it was opened before", "If 1 = 1\nFor %I% = 1 to 2\nEndIf\nNext\n"},
      {"a loop across a Sub", "For %I% = 1 to 2\nSub A\nEnd sub\nNext\n"},
      {"a closer in a Sub's body", "GoSub A\nquit\nSub A\nWend\nEnd sub\n"},
      {"a loop left open in a Sub", "GoSub A\nquit\nSub A\nRepeat\nEnd sub\n"},
      {"a closer in a text block ends the loop", "For %I% = 1 to 2\nSet %T%\nNext\nEnd\nNext\n"},
      {"a closer joined to the line before", "For %I% = 1 to 2\nSet %A% = \"a\" _\nNext\nNext\n"},
      {"a For whose head is unreadable still counts", "For %I% = 1 to 2\nFor %J% = 1 bis 2\nNext\nNext\n"},
      {"more nested Ifs than the run takes", [] {
         // Forty levels are ten more than the 30 a run opens, so the run and the check both have
         // to start reporting at the 31st If.
         std::string ifs;
         for (int i = 0; i < 40; ++i) ifs += "If 1 = 1\n";
         for (int i = 0; i < 40; ++i) ifs += "EndIf\n";
         return ifs;
       }()},
  };
  for (const auto& [name, script] : rows) {
    SCOPED_TRACE(name);
    const std::vector<std::string> ran = Ran(script);
    // A row proves something only if the run really fails on it. The ASSERT also protects front()
    // below, as does the one for the check.
    ASSERT_FALSE(ran.empty()) << "the run reported nothing";
    const std::vector<std::string> checked = Checked(script);
    ASSERT_FALSE(checked.empty()) << "the check found nothing; the run said: " << ran.front();
    // The first report is compared and the rest is left out, because the two may differ in number:
    // a run reports a bad line in a loop again when it comes back to it, while the check goes
    // through the text.
    EXPECT_EQ(checked.front(), ran.front());
    // At the same line.
    EXPECT_EQ(checked_lines_.front(), ran_lines_.front());
  }
}

TEST_F(ScriptCheckAsRunTest, WhatOnlyAValueDecidesIsNoFinding) {
  // Whether 10 / Len(%A%) divides by zero, whether the text has a 7th character or whether
  // fehlt.txt exists depends on the moment of the run. The check has to accept such lines, since a
  // finding here would be a false alarm on a correct script.
  const std::pair<const char*, std::string> rows[] = {
      {"division by a value", "Set %N% = Str(10 / Len(%A%))\nIf 1 / Val(%A%) > 2 then X-A: 1\n"},
      {"line and character numbers", "If Bodyline(99) = \"x\" then X-A: 1\nSet %C% = %A%[7]\n"},
      {"conversions of values", "If StrToBool(%A%) then X-A: 1\nSet %B% = Chr(Val(%A%))\n"},
      {"functions that read their own text",
       "If Full Header without From, Subject contains \"a\" and Full raw Body like \"x\" then X-A: 1\n"
       "Set %A% = Str(Max(1, 2, 3), 8, 2) + BoolToStr(VarExists(%Z%) or Ask(\"Weiter?\"))\n"},
      {"a pattern built at run time", "If Header(\"Subject\") like \"(\" + %A% then X-A: 1\n"},
      {"a For whose step a value gives", "For %I% = 1 to Len(%A%) Step Val(%A%)\nNext\n"},
      {"a block If with then alone", "If 1 = 1 then\nEndIf\nIf Header(\"Subject\") = \"x\"\nEndIf\n"},
      {"Do parameters that values decide",
       "Do Export as %NAME%\nDo Touch %P%\nDo Replace all \"a\" with \"b\" in %V%\nDo Convert BoxQuotes 12\n"
       "Do Write Textfile \"geschrieben.txt\", \"x\"\nDo Exec and wait \"/bin/false\", \"-s \" + %A%\n"
       "Do Define Counter \"a\", , \"b\"\nDo Inc Counter \"a\", Header(\"Subject\")\n"},
      {"values read from files that may not be there",
       "Set Intro from \"fehlt.txt\"\nSet %A% from \"fehlt.txt\"\nSet Bodyline 99 = \"x\"\nAppend Intro : \"y\"\n"},
      {"Input and INI values", "Set %A% = Input(\"a\", \"b\", \"c\") + ReadIniStr(\"x.ini\", \"s\", \"k\", \"d\")\n"},
  };
  for (const auto& [name, script] : rows) {
    SCOPED_TRACE(name);
    // The rows share one fixture, so what they leave behind adds up and can be looked at once
    // after the loop.
    EXPECT_EQ(Checked(script), std::vector<std::string>{});
  }
  // Some rows would write a file, start a program or ask the user if they were run. The check
  // reads the same lines with the engine's own readers, so these checks make sure that it stops
  // short of carrying them out.
  EXPECT_FALSE(std::filesystem::exists(dir.File("geschrieben.txt"))) << "the check wrote a file";
  EXPECT_EQ(host.actions, std::vector<std::string>{}) << "the check acted";
  // Ask("Weiter?") and Input(...) occur in the rows above. A check that evaluated them to learn
  // their type would open a box.
  for (const auto& call : ui.calls) EXPECT_NE(call.kind, "Ask") << "the check asked the user";
  for (const auto& call : ui.calls) EXPECT_NE(call.kind, "Input") << "the check asked the user";
}

// The list of what the check finds in a reloaded script follows an edit in
// the debugger. A script whose load reported (a missing include) is loaded
// again at each report, and its findings must not be shown again each time.
TEST_F(ScriptCheckAsRunTest, TheReloadListFollowsAnEditOnly) {
  // Counts the lists since the start of the test, as the calls are not cleared between the two
  // runs. Adding a comparison adds 1 when it is true and 0 when it is not.
  const auto lists = [&] {
    int n = 0;
    for (const auto& call : ui.calls) n += call.kind == "Message" && call.text.starts_with("Das neu geladene Skript");
    return n;
  };
  // The missing include makes the load itself report, so the script is loaded again at later
  // reports, each time with both unknown functions in it. The file on disk stays the same, and
  // therefore no list is expected.
  InterpreterFixture::Run("Do Include \"fehlt.inc\"\nSet %A% = Foo(1)\nSet %B% = Bar(2)\n");
  // At least three and not exactly three, because the failed include may be reported more than
  // once.
  ASSERT_GE(Errors().size(), 3u);  // the include, then each unknown function
  EXPECT_EQ(lists(), 0);
  ui.on_debugger = [&] {
    ui.on_debugger = nullptr;
    // The new text has an error of its own, Foo(1), so that the reload has something to list. A
    // corrected script would give no list and the test could not tell an edit from no edit.
    dir.Write("tavrin.def", "Set %A% = Foo(1)\n");
  };
  InterpreterFixture::Run("Set %A% = Baz(1)\n");
  // Baz leads to the report that opens the debugger, and the reload after it finds the edited
  // file. The count goes from 0 to 1; a list repeated at a further report would make it 2.
  EXPECT_EQ(lists(), 1);
}

}  // namespace
}  // namespace tavrin
