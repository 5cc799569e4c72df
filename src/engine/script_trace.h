// What --trace writes: each posting's path through the script, one event
// per line of plain text, so that two runs can be compared with diff.
//
//   == de.test 12 <id@host>                      a posting begins
//   == de.test 13 <id@host> not run: ...         one the script does not see
//   tavrin.def:3: If Subject like "^Re:"         a line that runs
//   tavrin.def:3:   "Re: Hallo" like "^Re:" -> true, matched "Re:"
//   tavrin.def:3:   condition true
//   tavrin.def:4:   %N% <- "1"                   what the line did
//   tavrin.def:9:   copy to group "de.alt" (simulated)
//   tavrin.def:7: error: Division durch Null     a script error
//   tavrin.def:7:   after the error: line skipped
//   tavrin.def:5: ... 117 more iterations        a loop, past its first three
//
// Lines of branches not taken are not listed. A loop is listed in full
// for its first kShownIterations iterations; after that only what
// changes the store or the world is (copies, replacements, exports,
// programs, counters) and errors, and the loop's header line gets a count
// when it ends.
// Values are shown quoted, control characters escaped, cut after
// kValueWidth characters. The text is written in UTF-8.
//
// The interpreter and the run's actions feed one trace; the observers of
// the conditions and the variables are the trace itself. Nothing here
// evaluates anything, so a traced run does what an untraced one does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/variables.h"
#include "expr/condition.h"

namespace tavrin {

// actions: only what changed or would change the store or the world;
// lines: also each line that ran, its conditions and assignments;
// values: also every variable read.
enum class TraceLevel : std::uint8_t { kActions, kLines, kValues };
// The levels by the names --trace takes, in the order its help lists them:
// the one table of them (the option's parser and its error, and through
// that error the completion's test, read it).
struct TraceLevelName {
  const char* name;
  TraceLevel level;
};
inline constexpr TraceLevelName kTraceLevelNames[] = {
    {"actions", TraceLevel::kActions}, {"lines", TraceLevel::kLines}, {"values", TraceLevel::kValues}};

class ScriptTrace final : public ComparisonObserver, public VariableObserver {
 public:
  static constexpr int kShownIterations = 3;
  static constexpr std::size_t kValueWidth = 60;

  // out must outlive the trace; it gets the text in pieces of some
  // kilobytes, and whole at each posting's end. places false: the form a
  // script's test case keeps, which must not change with every line added
  // above: events without "file:line: " in front, and postings the script
  // does not run over named at every level.
  ScriptTrace(std::ostream& out, TraceLevel level, bool places = true);
  ~ScriptTrace() override;
  ScriptTrace(const ScriptTrace&) = delete;
  ScriptTrace& operator=(const ScriptTrace&) = delete;

  TraceLevel Level() const { return level_; }

  // name: group, number and Message-ID of the posting.
  void BeginPosting(std::string_view name);
  // Closes the loops still counted and writes what is held.
  void EndPosting();
  // A posting the script does not run over, and why (from the lines level on).
  void NotRun(std::string_view name, std::string_view reason);
  // Writes what is held (before a dialog asks the user anything).
  void Flush();
  // Writes the posting's "== name" line unless it is written: after its
  // script, for a listing of every posting.
  void NamePosting() { Header(); }

  // A line about to run, at file:line_number; listed: whether it belongs
  // to a branch that runs. loop_depth: the size of the interpreter's loop
  // stack, which tells which counted loops have ended.
  void Line(std::size_t loop_depth, std::string_view file, int line_number, std::string_view text, bool listed);
  // A loop starts another iteration (the first included): base is the
  // loop stack's size below the loop's frame, header its line.
  void LoopIteration(std::size_t base, std::string_view file, int header);

  // What the line in hand did.
  void ConditionValue(bool value);
  void Assigned(std::string_view what, std::string_view value);
  void Note(std::string_view text);
  // A counter step; never left out.
  void Counted(std::string_view name, std::string_view sub_name);
  // What changed or would change the store or the world; never left out,
  // and written out at once (a viewer or a program may follow).
  void Action(std::string_view text);
  // A script error at file:line_number, then what the run does after it.
  void Error(std::string_view file, int line_number, std::string_view message);
  void AfterError(std::string_view outcome);

  // ComparisonObserver
  void StringsCompared(StrOp op, std::string_view left, std::string_view right, bool result) override;
  void PatternSearched(std::string_view pattern, std::string_view text, bool matched, std::size_t start,
                       std::size_t end) override;
  void NumbersCompared(NumOp op, double left, double right, bool result) override;
  // VariableObserver
  void VariableRead(std::string_view name, std::string_view value) override;
  void VariableSet(std::string_view name, std::string_view value) override;

  // A value as the trace shows it: quoted, escaped, cut (engine text in,
  // engine text out; UTF-8 only on the way out).
  static std::string Quoted(std::string_view value);
  // The same, whole and without quotes: a line of a posting as the trace
  // would show it.
  static std::string Escaped(std::string_view text);

 private:
  struct Loop {
    std::size_t base;
    std::string file;
    int header;
    int iteration;
  };
  bool Muted() const;
  // Whether a detail of the line in hand is written: it is listed, not
  // inside a muted iteration, and the level shows lines.
  bool ShowsDetail() const { return listed_ && level_ >= TraceLevel::kLines && !Muted(); }
  void CloseLoopsFrom(std::size_t depth);
  void Header();
  // "file:line: " at the line in hand, then the text, "  " in front of a
  // detail.
  void Event(std::string_view text, bool detail);
  void Write(std::string_view file, int line_number, std::string_view text);
  // One event line (engine text), held in UTF-8 until enough is held.
  void Hold(std::string_view event);

  std::ostream& out_;
  const TraceLevel level_;
  const bool places_;
  // Per posting
  std::string posting_;
  bool header_written_ = true;
  std::vector<Loop> loops_;
  // Per line
  std::string file_;
  int line_ = 0;
  bool listed_ = false;
  std::string last_set_;  // the line's last assignment of a variable, as shown
  // The text not yet written, in UTF-8.
  std::string held_;
};

}  // namespace tavrin
