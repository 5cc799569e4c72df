#include "engine/script_check.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "engine/compiled_line.h"
#include "engine/dry_reader.h"
#include "engine/if_state.h"
#include "engine/interpreter.h"
#include "engine/line_readers.h"
#include "engine/messages.h"
#include "platform/text.h"

namespace tavrin {
namespace {

// A loop the check has seen open, and where.
struct OpenLoop {
  LineKind kind;  // lkFor, lkWhile, lkRepeat or lkEndless
  int line;
  // The passes of its body still to walk after this one: a loop that does
  // not end at once runs its body again, where an If it left open is opened
  // once more and one from before it that it closed is not there to close.
  int passes_left = 1;
};

// A kind of loop: its lines' kinds, its frame's name and what the run
// reports about its closer.
struct LoopTexts {
  LineKind opening, closing;
  std::string_view frame, without, not_matching, before_sub, in_procedure, missing;
};

constexpr LoopTexts kLoopTexts[] = {
    {lkFor, lkNext, messages::kForFrame, messages::kNextWithoutFor, messages::kNextNotMatching,
     messages::kNextBeforeSub, messages::kNextInProcedure, messages::kNextMissing},
    {lkWhile, lkWend, messages::kWhileFrame, messages::kWendWithoutWhile, messages::kWendNotMatching,
     messages::kWendBeforeSub, messages::kWendInProcedure, messages::kWendMissing},
    {lkRepeat, lkUntil, messages::kRepeatFrame, messages::kUntilWithoutRepeat, messages::kUntilNotMatching,
     messages::kUntilBeforeSub, messages::kUntilInProcedure, messages::kUntilMissing},
    {lkEndless, lkLoop, messages::kEndlessFrame, messages::kLoopNotMatching, messages::kLoopNotMatching,
     messages::kLoopBeforeSub, messages::kLoopInProcedure, messages::kLoopMissing},
};

const LoopTexts& LoopOf(LineKind kind) {
  for (const auto& t : kLoopTexts) {
    if (t.opening == kind || t.closing == kind) return t;
  }
  return kLoopTexts[0];
}

class Checker final : public StatementCheck {
 public:
  Checker(const TSkript& script, DryReader& dry, const LineReader& lines)
      : script_(script), dry_(dry), lines_(lines) {}

  std::vector<ScriptFinding> Run() {
    const int count = script_.Count();
    // Lines are walked again for a loop's second pass and where a loop that
    // ends goes on after a closer its scan finds before the line that ended
    // it; past this many lines walked, the walk only goes on forward.
    walk_limit_ = 8 * static_cast<std::int64_t>(count) + 50000;
    std::string text;
    for (int i = 0; i < count; ++i) {
      ++walked_;
      const TZeile& source = script_.Line(i);
      if (text_block_) {
        // The lines of a text value are text, not statements, up to its End.
        text_block_->Take(source.Text);
        if (text_block_->Ended()) text_block_.reset();
        continue;
      }
      text.assign(TrimView(source.Text));
      const int first = i;
      // A line ending in "_" goes on in the next one, as the run reads it.
      if (source.Continued) i += script_.JoinedLine(i, text);
      if (const std::optional<int> after = Line(first, source.Kind, text, source.Continued)) {
        text_block_.reset();
        i = *after;
      }
    }
    if (sub_line_ >= 0) Report(sub_line_, messages::NoEndSub(sub_name_));
    LeaveBlocksOpen();
    body_start_ = 0;
    LeaveBlocksOpen();
    return std::move(findings_);
  }

 private:
  void Report(int line, std::string message) {
    // A line walked again reports what it reported before.
    if (reported_.emplace(line, message).second) findings_.push_back({line, std::move(message)});
  }

  // One line (joined with those it continues in) as the run reads one of
  // its kind; the line after which the walk goes on when it jumps.
  std::optional<int> Line(int line, LineKind kind, std::string_view text, bool continued) {
    switch (kind) {
      case lkComment:
      case lkLabel:
        break;
      case lkForDo:
        ForHeadLine(line, text);
        break;
      case lkFor:
        // A For whose head the run cannot read opens no loop.
        if (ForHeadLine(line, text)) loops_.push_back({kind, line});
        break;
      case lkWhile:
        // Nor does a While without a condition.
        if (TrimView(AfterKindKeyword(text, "While")).empty()) {
          Report(line, std::string(messages::kWhileSyntax));
          break;
        }
        CheckCondition(line, AfterKindKeyword(text, "While"));
        loops_.push_back({kind, line});
        break;
      case lkRepeat:
      case lkEndless:
        loops_.push_back({kind, line});
        break;
      case lkUntil:
        CheckCondition(line, AfterKindKeyword(text, "Until"));
        return CloseLoop(line, kind);
      case lkNext:
      case lkWend:
      case lkLoop:
        return CloseLoop(line, kind);
      case lkSub:
        SubStarts(line, AfterKindKeyword(text, "Sub"));
        break;
      case lkEndSub:
        SubEnds(line);
        break;
      case lkStatement:
        // A continued line is read afresh from its joined text, as the run
        // reads it, without compiled expressions.
        StatementLine(line, *lines_(text, !continued));
        break;
    }
    return std::nullopt;
  }

  // A closer ends the loop on top as the run's loop ends when its body has
  // run: the run goes on after the closer its scan finds from the opener.
  std::optional<int> CloseLoop(int line, LineKind closing) {
    const LoopTexts& t = LoopOf(closing);
    if (loops_.empty() || loops_.back().line < body_start_) {
      // In a Sub's body the run finds the call's frame on top.
      Report(line, std::string(InSub() ? t.not_matching : t.without));
      return std::nullopt;
    }
    if (loops_.back().kind != t.opening) {
      Report(line, std::string(t.not_matching));
      return std::nullopt;
    }
    OpenLoop& loop = loops_.back();
    const int opener = loop.line;
    // An endless loop ends by Break only, and the run looks for no closer.
    if (closing == lkLoop) {
      if (loop.passes_left > 0 && MayWalkAgain()) return AgainFrom(loop);
      loops_.pop_back();
      return std::nullopt;
    }
    std::optional<LoopPartner> partner;
    if (closing == lkUntil) {
      // The run looks for its Until before it reads the condition there, and
      // a Repeat whose Until it does not find stays open.
      partner = Partner(line, opener, t);
      if (partner->line < 0) return std::nullopt;
      // One whose Until holds whatever the values ends after one pass.
      const std::string_view until = AfterKindKeyword(TrimView(script_.Line(partner->line).Text), "Until");
      if (dry_.ConstantCondition(until) == true) loop.passes_left = 0;
    }
    if (loop.passes_left > 0 && MayWalkAgain()) return AgainFrom(loop);
    loops_.pop_back();
    if (!partner) {
      partner = Partner(line, opener, t);
      if (partner->line < 0) return std::nullopt;
    }
    if (partner->line == line || (partner->line < line && !MayWalkAgain())) return std::nullopt;
    return partner->line;
  }

  // The body's next pass: the walk goes on after the opener.
  static int AgainFrom(OpenLoop& loop) {
    --loop.passes_left;
    return loop.line;
  }

  // The closer the run's scan finds for the loop of the opener, with what
  // it reports at the line that ended the loop on the way.
  LoopPartner Partner(int line, int opener, const LoopTexts& t) {
    LoopPartner partner = FindLoopPartner(script_, opener, t.opening, t.closing);
    for (const LineKind crossed : partner.crossed) {
      Report(line, std::string(crossed == lkSub ? t.before_sub : t.in_procedure));
    }
    if (partner.line < 0) Report(line, std::string(t.missing));
    return partner;
  }

  // Loops and If blocks still open where a Sub ends without its End sub or
  // where the script ends: reported at their first lines.
  void LeaveBlocksOpen() {
    while (!loops_.empty() && loops_.back().line >= body_start_) {
      Report(loops_.back().line, std::string(LoopOf(loops_.back().kind).missing));
      loops_.pop_back();
    }
    LeaveIfsOpen();
  }

  // If blocks of a Sub that ends, or of the script at its end. The run
  // keeps an If of the main part open across a Sub definition it skips.
  void LeaveIfsOpen() {
    while (!ifs_.empty() && ifs_.back() >= body_start_) {
      Report(ifs_.back(), std::string(messages::kEndIfMissing));
      ifs_.pop_back();
    }
  }

  // The blocks of the main part stay open across a Sub's body, which the
  // run skips where it comes to it.
  void SubStarts(int line, std::string_view head) {
    if (sub_line_ >= 0) {
      Report(sub_line_, messages::NoEndSub(sub_name_));
      LeaveBlocksOpen();
    }
    sub_line_ = line;
    sub_name_ = std::string(head);
    body_start_ = line;
  }

  void SubEnds(int line) {
    if (sub_line_ < 0) {
      Report(line, std::string(messages::kReturnWithoutGoSub));
      return;
    }
    // The run leaves a Sub only once its loops have ended, and names the
    // innermost.
    if (!loops_.empty() && loops_.back().line >= body_start_) {
      Report(line, messages::SubLeftInLoop(LoopOf(loops_.back().kind).frame));
      while (!loops_.empty() && loops_.back().line >= body_start_) loops_.pop_back();
    }
    LeaveIfsOpen();
    sub_line_ = -1;
    body_start_ = 0;
  }

  void StatementLine(int line, const CompiledLine& compiled) {
    switch (compiled.form) {
      case CompiledLine::Form::kIf:
        IfLine(line, compiled);
        return;
      case CompiledLine::Form::kElseIf:
        CheckCondition(line, compiled.condition_text);
        IfGoesOn(line);
        return;
      case CompiledLine::Form::kElse:
        IfGoesOn(line);
        return;
      case CompiledLine::Form::kEndIf:
        if (IfGoesOn(line)) ifs_.pop_back();
        return;
      case CompiledLine::Form::kStatement:
        Statement(line, compiled.text);
        return;
      case CompiledLine::Form::kOther:
        return;
    }
  }

  // "If <condition> [then [statement]]": the condition read by the run's
  // reader, and what follows it where the run finds it: after the compiled
  // condition when the line has one, else where the reader stopped.
  void IfLine(int line, const CompiledLine& compiled) {
    std::string_view rest = compiled.condition_text;
    const DryReader::Result result = dry_.Condition(rest);
    if (result.outcome == DryReader::Outcome::kReported) Report(line, result.message);
    CompiledLine::After after = CompiledLine::After::kOther;
    if (compiled.condition) {
      rest = compiled.after_text;
      after = compiled.after;
    } else {
      after = ReadIfEnd(rest);
    }
    switch (after) {
      case CompiledLine::After::kThen:
        Statement(line, rest);
        return;
      case CompiledLine::After::kBlock:
        OpenIf(line);
        return;
      case CompiledLine::After::kOther:
        // Where only a run can tell, it cannot tell where the condition ends.
        if (compiled.condition || result.outcome != DryReader::Outcome::kUnknown) {
          Report(line, messages::OnlyThenAfterIf(rest));
        }
        return;
    }
  }

  bool MayWalkAgain() const { return walked_ < walk_limit_; }

  bool InIf() const { return !ifs_.empty() && ifs_.back() >= body_start_; }
  // ElseIf, Else or EndIf: false (and reported) when no If is open.
  bool IfGoesOn(int line) {
    if (!InIf()) {
      Report(line, std::string(messages::kNoMatchingIf));
      return false;
    }
    return true;
  }

  // A block If; past the run's limit of nested Ifs the run stops at it
  // (counting the Ifs open around a line, which a call of its Sub can only
  // add to), and it opens none.
  void OpenIf(int line) {
    const auto open = std::count_if(ifs_.begin(), ifs_.end(), [&](int l) { return l >= body_start_; });
    if (open >= IfState::kMaxDepth) {
      Report(line, messages::IfTooDeep(IfState::kMaxDepth));
      return;
    }
    ifs_.push_back(line);
  }

  // A statement: its row in the run's table reads it.
  void Statement(int line, std::string_view text) {
    const int before = line_;
    line_ = line;
    Interpreter::CheckStatement(*this, text);
    line_ = before;
  }

  // StatementCheck, for the line in hand.
  void Report(std::string message) override { Report(line_, std::move(message)); }
  const TSkript& Script() const override { return script_; }
  bool InSub() const override { return sub_line_ >= 0; }
  void Read(std::string_view statement) override {
    // The run's readers tell whether the lines after it are its text block.
    const DryReader::Result result = dry_.Statement(statement);
    Reported(line_, result);
    if (result.text_block) text_block_.emplace(Interpreter::TakesRawTextBlock(statement));
  }
  void ReadSubCall(const std::string& name, std::string_view params, std::string_view rest) override {
    Reported(line_, dry_.SubCall(name, params, rest));
  }
  void ReadString(std::string_view value) override { Reported(line_, dry_.String(value)); }
  void Reported(int line, const DryReader::Result& result) {
    if (result.outcome == DryReader::Outcome::kReported) Report(line, result.message);
  }

  // The condition of ElseIf, While and Until; what follows it is not read.
  void CheckCondition(int line, std::string_view condition) { Reported(line, dry_.Condition(condition)); }

  // For heads; the statement after "do" of a one-line For. False when the
  // run would open no loop for the line.
  bool ForHeadLine(int line, std::string_view text) {
    std::optional<ForHead::Form> form;
    const DryReader::Result result = dry_.For(text, form);
    Reported(line, result);
    // Where only a run can tell, the loop is taken as opened; a head whose
    // reading failed after a report fails the run's line, which opens none.
    if (result.outcome == DryReader::Outcome::kUnknown) return true;
    if (!form) return false;
    if (form == ForHead::Form::kBad || form == ForHead::Form::kTrailing) {
      Report(line, std::string(messages::kForSyntax));
      return false;
    }
    if (form == ForHead::Form::kSingleLine) Statement(line, text);
    return true;
  }

  const TSkript& script_;
  DryReader& dry_;
  const LineReader& lines_;
  std::vector<ScriptFinding> findings_;
  std::set<std::pair<int, std::string>> reported_;
  std::int64_t walked_ = 0, walk_limit_ = 0;  // lines walked, and how many may be
  int line_ = 0;  // the line a statement row's check reads
  std::optional<TextBlockLines> text_block_;
  std::vector<OpenLoop> loops_;
  std::vector<int> ifs_;  // the lines of the open block Ifs
  // The Sub in hand (-1: none) and where its body starts: blocks before it
  // belong to the main part and are not closed inside the Sub.
  int sub_line_ = -1;
  std::string sub_name_;
  int body_start_ = 0;
};

}  // namespace

std::vector<ScriptFinding> CheckScriptText(const TSkript& script, DryReader& dry, const LineReader& lines) {
  std::vector<ScriptFinding> findings = Checker(script, dry, lines).Run();
  std::stable_sort(findings.begin(), findings.end(),
                   [](const ScriptFinding& a, const ScriptFinding& b) { return a.line < b.line; });
  return findings;
}

}  // namespace tavrin
