#include "engine/script_check.h"

#include <algorithm>
#include <optional>

#include "engine/article_functions.h"
#include "engine/dry_reader.h"
#include "engine/if_state.h"
#include "engine/interpreter.h"
#include "engine/line_readers.h"
#include "engine/messages.h"
#include "engine/variables.h"
#include "expr/functions.h"
#include "expr/num_expr.h"
#include "expr/parenthesized.h"
#include "expr/string_utils.h"
#include "platform/cp1252.h"
#include "platform/text.h"
#include "regex/perlre.h"

namespace tavrin {
namespace {

// A loop the check has seen open, and where.
struct OpenLoop {
  LineKind kind;  // lkFor, lkWhile, lkRepeat or lkEndless
  int line;
  // Lines in it that close or go on with an If from before it: the pass
  // after the first finds no If there, once the loop is closed and runs on.
  std::vector<int> outer_if_lines = {};
};

struct LoopTexts {
  LineKind opening;
  std::string_view before_sub, in_procedure, missing;
};

constexpr LoopTexts kLoopTexts[] = {
    {lkFor, messages::kNextBeforeSub, messages::kNextInProcedure, messages::kNextMissing},
    {lkWhile, messages::kWendBeforeSub, messages::kWendInProcedure, messages::kWendMissing},
    {lkRepeat, messages::kUntilBeforeSub, messages::kUntilInProcedure, messages::kUntilMissing},
    {lkEndless, messages::kLoopBeforeSub, messages::kLoopInProcedure, messages::kLoopMissing},
};

const LoopTexts& TextsOf(LineKind opening) {
  for (const auto& t : kLoopTexts) {
    if (t.opening == opening) return t;
  }
  return kLoopTexts[0];
}

struct CloserTexts {
  LineKind closing, opening;
  std::string_view without, not_matching;
};

constexpr CloserTexts kCloserTexts[] = {
    {lkNext, lkFor, messages::kNextWithoutFor, messages::kNextNotMatching},
    {lkWend, lkWhile, messages::kWendWithoutWhile, messages::kWendNotMatching},
    {lkUntil, lkRepeat, messages::kUntilWithoutRepeat, messages::kUntilNotMatching},
    {lkLoop, lkEndless, messages::kLoopNotMatching, messages::kLoopNotMatching},
};

bool IsWordEnd(std::string_view text, std::size_t at) {
  return at >= text.size() || text[at] == ' ' || text[at] == '\t' || text[at] == '(' || text[at] == '"' ||
         text[at] == '\'';
}

// An If line's text after "If": the condition, and the statement after
// "then" of a one-line If (none for a block If). The "then" counts outside
// quotes and parentheses only.
struct IfParts {
  std::string_view condition;
  std::optional<std::string_view> statement;
};

bool IsQuote(char c) { return c == '"' || c == '\''; }

// At a quote (or a "%"), i moves to the character that closes it; false
// when nothing does.
bool SkipEnclosed(std::string_view text, std::size_t& i) {
  const std::size_t close = text.find(text[i], i + 1);
  if (close == std::string_view::npos) return false;
  i = close;
  return true;
}

IfParts SplitIf(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsQuote(c)) {
      if (!SkipEnclosed(text, i)) break;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && (i == 0 || !IsAsciiLetter(text[i - 1])) &&
               EqualsIgnoringAsciiCase(text.substr(i, 4), "then") && IsWordEnd(text, i + 4)) {
      const std::string_view rest = TrimView(text.substr(i + 4));
      if (rest.empty()) return {text.substr(0, i), std::nullopt};
      return {text.substr(0, i), rest};
    }
  }
  return {text, std::nullopt};
}

bool IsWordChar(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'; }

// Words of conditions that a parenthesis may follow.
bool IsConditionWord(std::string_view word) {
  for (const char* w : {"and", "or", "not", "xor", "contains", "equals", "like", "matches", "begins", "with", "ends",
                        "is", "empty", "in", "less", "greater", "than", "then", "to", "step"}) {
    if (EqualsIgnoringAsciiCase(word, w)) return true;
  }
  return false;
}

// The number of parameters between the parentheses of inner.
int CountParameters(std::string_view inner) {
  if (TrimView(inner).empty()) return 0;
  int count = 1, depth = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (IsQuote(c)) {
      if (!SkipEnclosed(inner, i)) return -1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      ++count;
    }
  }
  return count;
}

bool TakesCount(const FunctionInfo& f, int count) {
  // Functions that read their own text, take none or an unquoted text are
  // not counted.
  if (f.bare || f.params.empty() || f.params.find('*') != std::string::npos) return true;
  return count == static_cast<int>(f.params.size());
}

class Checker final : public StatementCheck {
 public:
  Checker(const TSkript& script, const FunctionLookup& functions, DryReader* expressions)
      : script_(script), functions_(functions), expressions_(expressions) {}

  std::vector<ScriptFinding> Run() {
    for (int i = 0; i < script_.Count(); ++i) {
      std::string text(TrimView(script_.Line(i).Text));
      if (text_block_) {
        // The lines of a text value are text, not statements, up to its End.
        text_block_->Take(script_.Line(i).Text);
        if (text_block_->Ended()) text_block_.reset();
        continue;
      }
      const int first = i;
      // A line ending in "_" goes on in the next one, as the run reads it.
      if (script_.Line(i).Continued) i += script_.JoinedLine(i, text);
      Line(first, script_.Line(first).Kind, text);
    }
    if (sub_line_ >= 0) Report(sub_line_, messages::NoEndSub(sub_name_));
    LeaveLoopsOpen(Where::kScriptEnd);
    LeaveIfsOpen();
    body_start_ = 0;
    LeaveLoopsOpen(Where::kScriptEnd);
    LeaveIfsOpen();
    return std::move(findings_);
  }

 private:
  void Report(int line, std::string message) { findings_.push_back({line, std::move(message)}); }

  void Line(int line, LineKind kind, std::string_view text) {
    switch (kind) {
      case lkComment:
      case lkLabel:
        return;
      case lkForDo:
        ForHeadLine(line, text);
        return;
      case lkWhile:
        // A While without a condition opens no loop in the run.
        if (TrimView(AfterKeyword(text, "While")).empty()) {
          Report(line, std::string(messages::kWhileSyntax));
          return;
        }
        CheckCondition(line, AfterKeyword(text, "While"));
        loops_.push_back({kind, line});
        return;
      case lkFor:
        // Nor does a For whose head the run cannot read.
        if (!ForHeadLine(line, text)) return;
        loops_.push_back({kind, line});
        return;
      case lkRepeat:
      case lkEndless:
        loops_.push_back({kind, line});
        return;
      case lkUntil:
        CheckCondition(line, AfterKeyword(text, "Until"));
        [[fallthrough]];
      case lkNext:
      case lkWend:
      case lkLoop:
        CloseLoop(line, kind);
        return;
      case lkSub:
        SubStarts(line, text);
        return;
      case lkEndSub:
        SubEnds(line);
        return;
      case lkStatement:
        IfOrStatement(line, text);
        return;
    }
  }

  void CloseLoop(int line, LineKind closing) {
    for (const auto& t : kCloserTexts) {
      if (t.closing != closing) continue;
      if (loops_.empty() || loops_.back().line < body_start_) {
        Report(line, std::string(t.without));
      } else if (loops_.back().kind != t.opening) {
        Report(line, std::string(t.not_matching));
      } else {
        for (const int l : loops_.back().outer_if_lines) Report(l, std::string(messages::kNoMatchingIf));
        loops_.pop_back();
      }
    }
  }

  enum class Where { kSubStart, kSubEnd, kScriptEnd };

  // Loops still open where a Sub starts (those of the main part) or ends
  // (its own), or where the script ends: reported at their first line.
  void LeaveLoopsOpen(Where where) {
    while (!loops_.empty() && loops_.back().line >= body_start_) {
      const LoopTexts& t = TextsOf(loops_.back().kind);
      const std::string_view text = where == Where::kSubStart ? t.before_sub
                                    : where == Where::kSubEnd ? t.in_procedure
                                                              : t.missing;
      Report(loops_.back().line, std::string(text));
      loops_.pop_back();
    }
  }

  // If blocks of a Sub that ends, or of the script at its end. The run
  // keeps an If of the main part open across a Sub definition it skips.
  void LeaveIfsOpen() {
    while (!ifs_.empty() && ifs_.back() >= body_start_) {
      Report(ifs_.back(), std::string(messages::kEndIfMissing));
      ifs_.pop_back();
    }
  }

  void SubStarts(int line, std::string_view text) {
    if (sub_line_ >= 0) {
      Report(sub_line_, messages::NoEndSub(sub_name_));
      LeaveLoopsOpen(Where::kScriptEnd);
      LeaveIfsOpen();
    }
    body_start_ = 0;
    LeaveLoopsOpen(Where::kSubStart);
    std::string_view rest = text;
    TakeKeyword("Sub", rest);
    sub_line_ = line;
    sub_name_ = std::string(rest);
    body_start_ = line;
  }

  void SubEnds(int line) {
    if (sub_line_ < 0) {
      Report(line, std::string(messages::kReturnWithoutGoSub));
      return;
    }
    LeaveLoopsOpen(Where::kSubEnd);
    LeaveIfsOpen();
    sub_line_ = -1;
    body_start_ = 0;
  }

  void IfOrStatement(int line, std::string_view text) {
    std::string_view rest = text;
    if (TakeKeyword("if", rest)) {
      const IfParts parts = SplitIf(rest);
      const std::size_t before = findings_.size();
      if (IfAsTheRunReadsIt(line, rest)) return;
      // The text alone only where the run's readers could not tell.
      if (findings_.size() == before) CheckConditionText(line, parts.condition);
      if (parts.statement) {
        Statement(line, *parts.statement);
      } else {
        OpenIf(line);
      }
      return;
    }
    rest = text;
    if (TakeKeyword("elseif", rest) || (rest = text, TakeKeyword("else", rest) && TakeKeyword("if", rest))) {
      CheckCondition(line, rest);
      IfGoesOn(line);
      return;
    }
    if (EqualsIgnoringAsciiCase(text, "else")) {
      IfGoesOn(line);
      return;
    }
    if (text.size() >= 5 && EqualsIgnoringAsciiCase(text.substr(0, 5), "endif")) {
      if (IfGoesOn(line)) ifs_.pop_back();
      return;
    }
    Statement(line, text);
  }

  bool InIf() const { return !ifs_.empty() && ifs_.back() >= body_start_; }
  // ElseIf, Else or EndIf: false (and reported) when no If is open. One
  // of an If from before the loop it stands in is reported when that loop
  // closes.
  bool IfGoesOn(int line) {
    if (!InIf()) {
      Report(line, std::string(messages::kNoMatchingIf));
      return false;
    }
    if (!loops_.empty() && loops_.back().line >= body_start_ && ifs_.back() < loops_.back().line) {
      loops_.back().outer_if_lines.push_back(line);
    }
    return true;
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
    if (expressions_ == nullptr) return;
    // The run's readers tell whether the lines after it are its text block.
    const DryReader::Result result = expressions_->Statement(statement);
    Dry(line_, result);
    if (result.text_block) {
      std::string_view rest;
      Interpreter::StatementKeyword(statement, rest);
      text_block_.emplace(StartsWithRaw(rest));
    }
  }
  void ReadSubCall(const std::string& name, std::string_view params, std::string_view rest) override {
    if (expressions_ != nullptr) Dry(line_, expressions_->SubCall(name, params, rest));
  }
  void ReadString(std::string_view value) override {
    if (ReadDry(line_, [&](DryReader& dry) { return dry.String(value); })) return;
    // The text alone only where the run's readers could not tell.
    CheckStrings(line_, value);
    CheckCalls(line_, value);
  }

  // The run's readers first: true when they could tell (and any report is
  // made).
  template <typename Read>
  bool ReadDry(int line, Read read) {
    if (expressions_ == nullptr) return false;
    const DryReader::Result result = read(*expressions_);
    if (result.outcome == DryReader::Outcome::kUnknown) return false;
    Dry(line, result);
    return true;
  }
  void HeaderAssignment(std::string_view text) override { HeaderAssignment(line_, text); }

  void HeaderAssignment(int line, std::string_view text) {
    if (!text.empty() && text.front() == '%') Report(line, std::string(messages::kSetForVariables));
    std::string name, value;
    if (!ParseHeaderAssignment(text, name, value)) {
      const std::string shown = text.size() >= 44 ? std::string(text.substr(0, 40)) + "..." : std::string(text);
      Report(line, messages::NoStatement(shown));
      return;
    }
    CheckHeaderName(name, [&](const std::string& message, const std::string&) { Report(line, message); });
  }

  static std::string_view AfterKeyword(std::string_view text, const char* keyword) {
    TakeKeyword(keyword, text);
    return text;
  }

  // The condition of ElseIf, While and Until; what follows it is not read.
  void CheckCondition(int line, std::string_view condition) {
    if (ReadDry(line, [&](DryReader& dry) { return dry.Condition(condition); })) return;
    // The text alone only where the run's readers could not tell.
    CheckConditionText(line, condition);
  }

  void CheckConditionText(int line, std::string_view condition) {
    CheckStrings(line, condition);
    CheckPatterns(line, condition);
    CheckCalls(line, condition);
  }

  // True when the reading decided the line: a report, a block opened, or
  // the statement after "then" checked.
  bool Dry(int line, const DryReader::Result& result) {
    if (result.outcome != DryReader::Outcome::kReported) return false;
    Report(line, result.message);
    return true;
  }

  // "If <condition> [then [statement]]" read as the run reads it; false
  // when only the run can tell where the condition ends.
  bool IfAsTheRunReadsIt(int line, std::string_view text) {
    if (expressions_ == nullptr) return false;
    const DryReader::Result result = expressions_->Condition(text);
    if (result.outcome == DryReader::Outcome::kUnknown) return false;
    if (result.outcome == DryReader::Outcome::kReported) {
      Report(line, result.message);
      return false;  // the block is paired as the text shows it
    }
    std::string_view after = text;
    const bool then = TakeKeyword("then", after);
    if (then && !TrimView(after).empty()) {
      Statement(line, after);
      return true;
    }
    if (!then && !TrimView(text).empty()) {
      Report(line, messages::OnlyThenAfterIf(text));
      return true;  // the run opens no block after it
    }
    OpenIf(line);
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

  // For heads; the statement after "do" of a one-line For. False when the
  // run would open no loop for the line.
  bool ForHeadLine(int line, std::string_view text) {
    ForHead::Form form = ForHead::Form::kBad;
    const DryReader::Result result =
        expressions_ != nullptr ? expressions_->For(text, form) : DryReader::Result{};
    if (result.outcome == DryReader::Outcome::kUnknown) {
      // The text alone only where the run's readers could not tell.
      CheckStrings(line, text);
      CheckCalls(line, text);
      return true;
    }
    if (Dry(line, result)) return true;
    if (form == ForHead::Form::kBad || form == ForHead::Form::kTrailing) {
      Report(line, std::string(messages::kForSyntax));
      return false;
    }
    if (form == ForHead::Form::kSingleLine) Statement(line, text);
    return true;
  }

  // A quote in an expression opens a string that must end on the line.
  void CheckStrings(int line, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!IsQuote(text[i])) continue;
      const std::size_t open = i;
      if (!SkipEnclosed(text, i)) {
        Report(line, messages::BadStringExpression(text.substr(open)));
        return;
      }
    }
  }

  // Every "Name(" of an expression: a function that exists, with a count
  // of parameters one of that name takes.
  void CheckCalls(int line, std::string_view text) {
    if (!functions_) return;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (IsQuote(c) || c == '%') {
        if (!SkipEnclosed(text, i)) return;
        continue;
      }
      if (!IsWordChar(c)) continue;
      std::size_t end = i;
      while (end < text.size() && IsWordChar(text[end])) ++end;
      const std::string_view name = text.substr(i, end - i);
      i = end - 1;
      std::string_view after = TrimView(text.substr(end));
      std::string_view inner;
      if (after.empty() || after.front() != '(' || IsConditionWord(name) || IsAsciiDigit(name.front())) continue;
      if (!TakeParenthesized(after, inner, false)) continue;
      const std::vector<FunctionInfo> candidates = functions_(name);
      if (candidates.empty()) {
        Report(line, UnknownNumFunction(ToUpperAscii(name)));
        continue;
      }
      const int count = CountParameters(inner);
      if (count < 0 || std::any_of(candidates.begin(), candidates.end(),
                                   [&](const FunctionInfo& f) { return TakesCount(f, count); })) {
        continue;
      }
      const FunctionInfo& f = candidates.front();
      const int wanted = static_cast<int>(f.params.size());
      Report(line, count < wanted ? TooFewParameters(f.name, wanted, count) : TooManyParameters(f.name, wanted));
    }
  }

  // A literal pattern after "like" or "matches" that does not compile.
  void CheckPatterns(int line, std::string_view condition) {
    for (std::size_t i = 0; i < condition.size(); ++i) {
      if (IsQuote(condition[i])) {
        if (!SkipEnclosed(condition, i)) return;
        continue;
      }
      if (i > 0 && IsAsciiLetter(condition[i - 1])) continue;
      std::string_view rest = condition.substr(i);
      if (!TakeKeyword("like", rest) && (rest = condition.substr(i), !TakeKeyword("matches", rest))) continue;
      if (rest.empty() || !IsQuote(rest.front())) continue;
      const std::size_t close = rest.find(rest.front(), 1);
      if (close == std::string_view::npos) return;
      // Only a whole literal is a fixed pattern; "x" + %Y% is built at run time.
      const std::string_view after = TrimView(rest.substr(close + 1));
      if (!after.empty() && after.front() == '+') continue;
      try {
        TPerlre re(true, 0, nullptr);
        re.Match(rest.substr(1, close - 1), "");
      } catch (const TavrinError& e) {
        Report(line, e.ScriptErrorText());
      }
    }
  }

  static bool StartsWithRaw(std::string_view text) { return TakeKeyword("raw", text); }

  const TSkript& script_;
  const FunctionLookup& functions_;
  DryReader* expressions_;
  std::vector<ScriptFinding> findings_;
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

std::vector<ScriptFinding> CheckScriptText(const TSkript& script, const FunctionLookup& functions,
                                           DryReader* expressions) {
  std::vector<ScriptFinding> findings = Checker(script, functions, expressions).Run();
  std::stable_sort(findings.begin(), findings.end(),
                   [](const ScriptFinding& a, const ScriptFinding& b) { return a.line < b.line; });
  return findings;
}

}  // namespace tavrin
