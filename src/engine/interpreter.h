// The script interpreter: one owner of everything a script run touches -
// the loaded script, the If state, the run state, the loop stack, the
// variable store, the option overrides and the evaluators - with the
// per-posting entry that the run framework calls.
//
// Every script error goes to ScriptError, which shows the UI's debugger
// with the state dump built here, reloads the script (keeping Current) and
// leaves the user's choice in RunState. So does any failure raised inside a
// line (arithmetic, a pattern, a file, a value over the bound): the line is
// left and the choice decides whether it runs again or the run goes on
// after it. Only a failure of the news server or store leaves the run. A statement never keeps a view into
// the loaded script across a call that may report: a line runs from its
// compiled form, which it holds while it runs, or from its own copy.
//
// The engine reaches the store and the article actions only through
// RunHost, which the application implements.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "article/line_list.h"
#include "engine/compiled_line.h"
#include "engine/do_readers.h"
#include "engine/engine_state.h"
#include "engine/run_host.h"
#include "engine/script_check.h"
#include "engine/script.h"
#include "engine/script_files.h"
#include "engine/script_trace.h"
#include "ui/user_interface.h"

namespace tavrin {

class ProgramPaths;
class StatementCheck;
class RegexContext;
struct SubCall;
class TArtikel;
class TEinstellungen;

// One entry of the loop stack: a frame's first entry names its construct
// and carries the line that opened it; the others carry values.
struct LoopEntry {
  LoopEntry() = default;
  LoopEntry(std::string text, std::int32_t number, double value = 0)
      : Text(std::move(text)), Number(number), Value(value) {}
  std::string Text;
  std::int32_t Number = 0;
  double Value = 0;  // the number a For frame's entry holds as Text
  VarSlot Slot;      // where a For frame's variable was last set
};

class Interpreter {
 public:
  static constexpr int kMaxIncludeExpansions = 20;
  static constexpr int kMaxSubDepth = 1000;
  static constexpr const char* kDefaultCaption = "Tavrin V3.2";

  // article_lines: the framework's text of the current posting (CR LF lines), which
  // actions compose the output into.
  Interpreter(UserInterface& ui, TArtikel& article, RegexContext& regex, const ProgramPaths& paths,
              RunHost& host, std::string& article_lines, std::uint32_t random_seed);
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // The per-posting entry of the run framework.
  void ProcessArticle(std::string& article_lines, TEinstellungen& settings);
  // The same for a posting split already: it takes the place of the one
  // in hand, which article holds afterwards (the caller frees or reuses
  // it where it was made: a posting split on another thread is best freed
  // there).
  void ProcessParsedArticle(TArtikel& article, TEinstellungen& settings);
  // Where --trace writes what the script does with each posting; null
  // (the default) for no trace. The trace stays the caller's.
  void SetTrace(ScriptTrace* trace);

  // Loads the script and reports what loading and a check of its text find
  // (for --check): blocks, jump targets, unknown commands and statements,
  // literal patterns. The reports go through ScriptError as in a run.
  void CheckScript();
  // The check of a script's text with the function tables and readers of
  // this engine.
  std::vector<ScriptFinding> CheckScript(const TSkript& script) const;

  bool RunScript();
  void RunLoop();
  void ExecuteLine();
  // Ends the script for this posting: RunState Ended and the silent abort.
  [[noreturn]] void StopScript();
  void ScriptError(const std::string& message, const std::string& rest);
  // Reads the script and its includes again unless none of them changed;
  // true when it did.
  bool LoadScript();

  // The debugger's dump: current line, If levels, stack, variables,
  // options, introduction lines.
  std::vector<std::string> StateDump() const;

  // Per-posting and per-run resets.
  void ResetForPosting();
  void ResetForRun();

  // Statements (statements.cpp)
  void DispatchStatement(std::string_view text);
  // Whether the text block a statement takes keeps its lines' indentation
  // (a "raw" after the statement's keyword).
  static bool TakesRawTextBlock(std::string_view statement);
  // Do commands (do_commands.cpp)
  void DoCommand(std::string_view text);
  // Whether the text after "Do" names a command the run knows.
  static bool IsDoCommand(std::string_view text);
  // Whether text (after "Set", "Append" or "Delete" and a "raw") begins
  // with a form of that statement's table; variables are not among them.
  static bool IsStatementForm(std::string_view keyword, std::string_view text);
  // Reads the parameters of the Do command the text names, as the command
  // does before it acts, with that engine; does nothing else.
  static void ReadDoCommand(EngineState& engine, std::string_view text);
  // The same for a whole statement: a Do command, Insert BodyLine, Delete
  // Bodyline[s] and between, and the forms of Set and Append. True when the
  // statement's value is the text block of the lines that follow, up to
  // "End" (the run's forms decide, as they read).
  static bool ReadStatementParameters(EngineState& engine, std::string_view text);
  // The check of a statement (no If, no block line): its row, found as the
  // run finds it, reads what it can tell from the text.
  static void CheckStatement(StatementCheck& check, std::string_view text);

  // Per process
  TSkript Skript;
  RunState State = RunState::Running;
  EngineState Engine;
  std::vector<LoopEntry> LoopStack;  // the top at the back
  std::vector<std::string> SetOptionNames;
  std::vector<std::string> SetOptionValues;
  int ErrorsReported = 0;  // script errors of the whole process

  // The loop stack entry i counted from the top (0).
  LoopEntry& StackEntry(std::size_t i) { return LoopStack[LoopStack.size() - 1 - i]; }
  const LoopEntry& StackEntry(std::size_t i) const { return LoopStack[LoopStack.size() - 1 - i]; }
  void PopEntries(std::size_t n) { LoopStack.resize(n >= LoopStack.size() ? 0 : LoopStack.size() - n); }
  // The words of the language from the statement and Do tables, the
  // evaluators' functions and the conditions' operators (vocabulary.cpp).
  const ScriptVocabulary& Vocabulary();

  // The frame that starts at stack entry i (from the top) as the debugger
  // shows it ("For %I%: 2 bis 7, Schritt 1 (Zeile 3)"); i moves past it.
  std::string StackFrameLabel(std::size_t& i) const;

 private:
  // The statements (statements.cpp) and Do commands (do_commands.cpp) are
  // tables of rows: the keywords, the action, and the reader that reads the
  // parameters as the action does, with the check's sandbox engine (a
  // statement row also has what the check tells from its text alone). The
  // actions are functions of these two structs, which reach the services
  // below: the article, the UI, the run host, the settings, the evaluators
  // and ScriptError. A new statement or Do command is one row and one
  // function in its file, and the check knows it from the row.
  friend struct DoCommands;
  friend struct Statements;
  struct StatementRow;
  static const std::vector<StatementRow>& StatementRows();
  // The row that takes a trimmed statement, and the text after its keyword.
  static std::size_t StatementRowOf(std::string_view text, std::string_view& rest);
  struct DoRow;
  // The Do commands in their recognition order; the first match decides.
  static const std::vector<DoRow>& DoRows();
  // The keywords of the rows, in table order.
  static std::vector<std::string_view> StatementKeywords();
  static std::vector<std::string_view> DoKeywords();
  // Each row's keywords as one text ("Copy to Group").
  static std::vector<std::string> DoForms();
  static const DoRow* FindDoRow(std::string_view whole, std::string_view& rest);
  // The index of the row FindDoRow finds, -1 for none; runs row index.
  static int FindDoIndex(std::string_view whole, std::string_view& rest);
  void RunDoRow(int index, std::string_view rest);
  // The counter commands with their values compiled (into
  // statement.counter_steps); their run, false when the text must run.
  void CompileCounterCommand(CompiledStatement& statement, ExpressionCompiler& expressions) const;
  bool RunCompiledCounterCommand(const CompiledStatement& statement);
  // The script over the posting now in the article model.
  void RunOnArticle(TEinstellungen& settings);
  // After the debugger: what the check finds in the script as edited there.
  void ShowFindingsOfReload();
  // Loader
  // bytes: the size of the script file, to which each include adds its own.
  void ExpandIncludes(std::size_t bytes);
  // The expansion in progress, which a report shows.
  TSkript::IncludeWalk* include_walk_ = nullptr;
  void LeaveFailedLine(int extra, const IfLevel& before);
  // The value of the condition of an If, ElseIf, While or Until. A failure
  // inside it is the line's script error; unless the line is to run again,
  // the condition then takes on_failure and the line completes, so that
  // skipping the line leaves the block closed and its partner finds it.
  // failed, when given, tells whether it did.
  template <typename Evaluate>
  bool GuardedCondition(Evaluate evaluate, bool on_failure, bool* failed = nullptr) {
    try {
      return evaluate();
    } catch (const TavrinError& e) {
      if (failed != nullptr) *failed = true;
      return FailedCondition(e, on_failure);
    } catch (const LineSkipped&) {
      if (failed != nullptr) *failed = true;
      return ConditionAfterReport(on_failure);
    }
  }
  // Called inside the handler of e: rethrows what ends the run.
  bool FailedCondition(const TavrinError& e, bool on_failure);
  // What a condition counts as once its failure was reported.
  bool ConditionAfterReport(bool on_failure);
  // A report of the expression readers (the engine's error hook). An
  // unattended run that skips its failing lines skips the rest of the line
  // too: its readers would go on with a stand-in value, and an action
  // guarded by the failed condition would run.
  struct LineSkipped {};
  void ReportFromReaders(const std::string& message, const std::string& rest);
  // Runs the current line joined with its continuation lines (extra: how
  // many), which is read afresh each time.
  void ExecuteContinuedLine(std::string& text, LineKind kind, int& extra);
  // Runs a line's text of the given kind; line: its compiled form, if any.
  void RunLine(std::string_view text, LineKind kind, const CompiledLine* line);
  void SkipSubDefinition(std::string_view text);

  // Compiled lines (compiled_line.cpp)
  // The compiled form of script line index for the script's version.
  const CompiledLine& CompiledAt(int index) {
    if (compiled_version_ == Skript.Version()) {
      if (const CompiledLine* line = compiled_lines_[static_cast<std::size_t>(index)].get()) return *line;
    }
    return CompileAt(index);
  }
  const CompiledLine& CompileAt(int index);
  // expressions: also compile the conditions and values.
  std::unique_ptr<CompiledLine> CompileLine(std::string_view text, bool expressions) const;
  CompiledStatement CompileStatement(std::string_view text, ExpressionCompiler* expressions) const;
  // If, ElseIf, Else, EndIf and the statement of a line.
  void RunStatementLine(const CompiledLine& line);
  void RunStatement(const CompiledStatement& statement);

  // Loops, Subs and jumps (loops.cpp)
  void ForStatement(std::string_view text);
  void NextStep();
  void WhileStatement(std::string_view text);
  void WendStep();
  void RepeatStart();
  void UntilStep();
  void EndlessStart();
  void LoopStep();
  void BreakLoop();
  void ContinueLoop();
  void CallSub(std::string_view text);
  void ReturnFromSub();
  void GotoLabel(std::string_view text);
  void GotoCheck(int from, int to);
  struct ScanMessages {
    const char* before_sub;
    const char* in_procedure;
    const char* missing;
  };
  // The 1-based line number of the closing partner of the block opened at
  // line header (1-based), or 0 after reporting that there is none.
  int ForwardScan(int header, LineKind opening, LineKind closing, const ScanMessages& messages);
  // Partners ForwardScan found without a report, by header and closing kind.
  std::unordered_map<std::uint64_t, int> partners_;
  std::uint64_t partners_version_ = 0;
  void ForSingleLine(const std::string& variable, double start, double end, double step, std::string_view body);
  bool ReadLoopNumbers(std::size_t first, double& last, double& end, double& step) const;

  // Article functions (article_functions.cpp)
  void RegisterArticleFunctions();

  // The trace (only called with one): the line in hand about to run, listed
  // when its branch runs; a loop starting an iteration, its frame above
  // base on the loop stack and its header at line (1-based).
  void TraceLine(std::string_view text, bool listed);
  // Out of the way of the untraced run, which pays one test per line.
  [[gnu::cold, gnu::noinline]] void TraceStatementLine(const CompiledLine& line);
  void TraceLoopIteration(std::size_t base, int header);
  // A script file's name as the trace shows it: relative to the program
  // folder when it is in it.
  const std::string& TraceFileName(int index);
  // What the run does after the error the debugger was shown for.
  void TraceErrorOutcome();
  // The parameters a Sub was called with.
  void TraceSubCall(const std::string& name, const SubCall& call);

  std::string ExpandPath(std::string_view name) const;
  // The loaded lines as a report shows them, kept for the script's version.
  std::shared_ptr<const std::vector<std::string>> WholeScript();
  std::shared_ptr<const std::vector<std::string>> whole_script_;
  std::uint64_t whole_script_version_ = 0;

  UserInterface& ui_;
  TArtikel& article_;
  RegexContext& regex_;
  const ProgramPaths& paths_;
  RunHost& host_;
  std::string& article_lines_;
  TEinstellungen* settings_ = nullptr;
  ScriptFiles files_;
  CompiledEvaluator compiled_;
  std::vector<std::unique_ptr<const CompiledLine>> compiled_lines_;
  // Lines of an earlier script version: a line that was running when the
  // script was reloaded still uses its form. Freed between postings.
  std::vector<std::unique_ptr<const CompiledLine>> retired_lines_;
  std::uint64_t compiled_version_ = ~std::uint64_t{0};  // the script version compiled_lines_ belong to
  int error_depth_ = 0;  // ScriptError calls in progress
  std::unique_ptr<ScriptVocabulary> vocabulary_;  // built when first asked for
  ScriptTrace* trace_ = nullptr;
  std::string trace_path_, trace_file_;  // TraceFileName's last answer
  // ExecuteLine's copies of the line text, one per nesting level; a deque
  // so that a deeper level never moves a shallower one's buffer.
  std::deque<std::string> line_buffers_;
  // The values of compiled Set lines, one per nesting level as above: each
  // takes the room of the value it replaced.
  std::deque<std::string> set_buffers_;
  std::size_t line_depth_ = 0;
  bool loading_ = false;  // LoadScript in progress
  // An error was reported at the posting in hand; true outside a posting
  // (--check), where there is none to count.
  bool posting_had_error_ = true;
  // The files the loaded script was built from. While none of them changed
  // and that load reported nothing, loading again keeps the lines as they
  // are: the script is loaded twice per posting.
  struct LoadedFile {
    std::string path;
    std::uint64_t generation;  // 0: the file did not exist
  };
  std::vector<LoadedFile> loaded_files_;
  bool load_reusable_ = false;
  // The script's files were looked at for the posting in hand already.
  bool files_checked_ = false;
  int load_reports_ = 0;
  bool LoadedFilesUnchanged();
  void WarnUnmappable(const std::string& path, const ScriptText& text);
  std::set<std::string> warned_;  // "file\nlines" of the characters warned about
  std::uint64_t Generation(const std::string& path);
};

}  // namespace tavrin
