/*
 * Turns what the interpreter reports into text events, leaves out those that the level or a long
 * loop hides, and passes the rest on in blocks. Line and LoopIteration keep the shared state: the
 * place in hand and a stack of loops with their iteration counts. The detail methods ask
 * ShowsDetail, which reads that state, while counters, actions and errors go straight to Event.
 * From there the text runs through Write, which puts the place in front, and Hold, which buffers
 * it until Flush. Line must come before the details of its line, since they take its place and
 * listed flag.
 */
#include "engine/script_trace.h"

#include <cstdio>

#include "expr/number_format.h"
#include "platform/charsets.h"
#include "platform/cp1252.h"

namespace tavrin {
namespace {

// Written out when this much is held, so that a long run does not hold its
// whole trace.
constexpr std::size_t kHeldLimit = 64 * 1024;

std::string_view OperatorName(StrOp op) {
  switch (op) {
    case StrOp::kContains: return "contains";
    case StrOp::kGreaterEqual: return ">=";
    case StrOp::kLessEqual: return "<=";
    case StrOp::kEquals: return "=";
    case StrOp::kNotEqual: return "<>";
    case StrOp::kLike: return "like";
    case StrOp::kBeginsWith: return "begins with";
    case StrOp::kEndsWith: return "ends with";
    case StrOp::kIsEmpty: return "is empty";
    case StrOp::kIn: return "in";
    case StrOp::kLess: return "<";
    case StrOp::kGreater: return ">";
  }
  // Reached only by a value that is none of the enumerators; without it such a value would run off
  // the end of the function.
  return "?";
}

std::string_view OperatorName(NumOp op) {
  switch (op) {
    case NumOp::kLessEqual: return "<=";
    case NumOp::kGreaterEqual: return ">=";
    case NumOp::kEquals: return "=";
    case NumOp::kNotEqual: return "<>";
    case NumOp::kLess: return "<";
    case NumOp::kGreater: return ">";
  }
  return "?";
}

const char* TrueOrFalse(bool value) { return value ? "true" : "false"; }

// The buffer fits the widest result of the formats used here: backslash, letter, eight hex digits
// and the terminating null make 11 bytes.
void AppendCode(std::string& out, const char* format, unsigned code) {
  char text[12];
  std::snprintf(text, sizeof text, format, code);
  out.append(text);
}

// Appends text so that a terminal shows every character and does nothing
// else, at most limit characters (a foreign character is one); quoted:
// also escape the quote and the backslash. Returns how many characters
// text has in all when it was cut, else 0.
std::size_t AppendEscaped(std::string& out, std::string_view text, std::size_t limit, bool quoted) {
  // i counts bytes and shown counts characters; they drift apart because a foreign character takes
  // kForeignSize bytes but one step of the limit.
  std::size_t shown = 0, i = 0;
  for (; i < text.size() && shown < limit; ++i, ++shown) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Tested before the single bytes, so that the bytes of a foreign character are not escaped one
    // by one.
    if (const char32_t foreign = ForeignAt(text, i)) {
      if (foreign >= 0x80 && foreign < 0xA0) {
        AppendCode(out, "\\u%04x", static_cast<unsigned>(foreign));
      } else {
        out.append(text, i, kForeignSize);
      }
      // The loop's own ++i steps over the last byte.
      i += kForeignSize - 1;
      continue;
    }
    switch (c) {
      case '\r': out.append("\\r"); continue;
      case '\n': out.append("\\n"); continue;
      case '\t': out.append("\\t"); continue;
      case '"':
      case '\\':
        if (quoted) out.push_back('\\');
        out.push_back(static_cast<char>(c));
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      AppendCode(out, "\\x%02x", c);
    } else if (CodePointOf1252(c) >= 0x80 && CodePointOf1252(c) < 0xA0) {
      // Bytes that Windows-1252 maps to a C1 control land here. Byte 0x80, the euro sign, maps to
      // U+20AC and so goes out as it is.
      AppendCode(out, "\\u%04x", static_cast<unsigned>(CodePointOf1252(c)));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  // Tests the position, not shown: a text of exactly limit characters is whole and gives 0. With
  // 70 characters and a limit of 60, the loop below counts on from 60 and 70 is returned.
  if (i >= text.size()) return 0;
  for (; i < text.size(); ++i, ++shown) {
    if (ForeignAt(text, i) != 0) i += kForeignSize - 1;
  }
  return shown;
}

}  // namespace

ScriptTrace::ScriptTrace(std::ostream& out, TraceLevel level, bool places)
    : out_(out), level_(level), places_(places) {}

ScriptTrace::~ScriptTrace() { Flush(); }

std::string ScriptTrace::Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(out, text, std::string::npos, /*quoted=*/false);
  return out;
}

// The width is measured before escaping, so 60 line feeds are shown in full as 120 characters,
// while a value of 61 characters loses its last one and gets the count 61 behind it.
std::string ScriptTrace::Quoted(std::string_view value) {
  std::string out = "\"";
  const std::size_t whole = AppendEscaped(out, value, kValueWidth, /*quoted=*/true);
  out.push_back('"');
  if (whole > 0) out += "… (" + std::to_string(whole) + " characters)";
  return out;
}

void ScriptTrace::BeginPosting(std::string_view name) {
  loops_.clear();
  posting_.clear();
  AppendEscaped(posting_, name, std::string::npos, /*quoted=*/false);
  header_written_ = false;
  listed_ = false;
  // At the actions level the header waits for the first Event, so a posting without one leaves no
  // line.
  if (level_ >= TraceLevel::kLines) Header();
}

void ScriptTrace::NotRun(std::string_view name, std::string_view reason) {
  if (level_ < TraceLevel::kLines && places_) return;
  std::string line = "== ";
  AppendEscaped(line, name, std::string::npos, /*quoted=*/false);
  line += " not run: ";
  line += reason;
  Hold(line);
}

// The loops go first, because their counts are events too and have to be in the buffer when it is
// flushed.
void ScriptTrace::EndPosting() {
  CloseLoopsFrom(0);
  Flush();
}

void ScriptTrace::Flush() {
  if (held_.empty()) return;
  out_.write(held_.data(), static_cast<std::streamsize>(held_.size()));
  out_.flush();
  held_.clear();
}

// header_written_ starts as true, so events before the first BeginPosting get no header with an
// empty name.
void ScriptTrace::Header() {
  if (header_written_) return;
  header_written_ = true;
  Hold("== " + posting_);
}

// Takes whole events, so the buffer may pass kHeldLimit by one event but a flush from here never
// splits a line.
void ScriptTrace::Hold(std::string_view event) {
  held_ += Cp1252ToUtf8(event);
  held_ += '\n';
  if (held_.size() >= kHeldLimit) Flush();
}

// Without places the indent of a detail goes as well, as it only sets details off from the line
// they share a place with.
void ScriptTrace::Write(std::string_view file, int line_number, std::string_view text) {
  if (!places_) {
    Hold(text.starts_with("  ") ? text.substr(2) : text);
    return;
  }
  std::string event(file);
  event += ':';
  event += std::to_string(line_number);
  event += ": ";
  event += text;
  Hold(event);
}

// Filters nothing itself: a caller that must respect the level and muted loops checks ShowsDetail
// first.
void ScriptTrace::Event(std::string_view text, bool detail) {
  Header();
  Write(file_, line_, detail ? "  " + std::string(text) : std::string(text));
}

// One enclosing loop past its limit is enough: an inner loop in its first iteration stays silent
// inside the fourth iteration of an outer one.
bool ScriptTrace::Muted() const {
  for (const Loop& loop : loops_) {
    if (loop.iteration > kShownIterations) return true;
  }
  return false;
}

// Bases rise from bottom to top, so it can stop at the first one below depth. Each loop is popped
// before Muted is asked, so that its own count does not mute its closing line, but an outer loop's
// does. A loop that ends at iteration 120 reports 117 more.
void ScriptTrace::CloseLoopsFrom(std::size_t depth) {
  while (!loops_.empty() && loops_.back().base >= depth) {
    const Loop loop = std::move(loops_.back());
    loops_.pop_back();
    if (loop.iteration <= kShownIterations || level_ < TraceLevel::kLines || Muted()) continue;
    Header();
    Write(loop.file, loop.header,
          "… " + std::to_string(loop.iteration - kShownIterations) + " more iteration" +
              (loop.iteration - kShownIterations == 1 ? "" : "s"));
  }
}

void ScriptTrace::Line(std::size_t loop_depth, std::string_view file, int line_number, std::string_view text,
                       bool listed) {
  // A loop's frame sits at index base of the interpreter's stack, so a stack of loop_depth frames
  // no longer holds loops with base >= loop_depth.
  CloseLoopsFrom(loop_depth);
  if (file_ != file) file_.assign(file);
  // Set even when the line itself is not shown, since an action or a counter in a muted iteration
  // is still written with this place.
  line_ = line_number;
  listed_ = listed;
  last_set_.clear();
  if (!ShowsDetail()) return;
  std::string shown;
  AppendEscaped(shown, text, std::string::npos, /*quoted=*/false);
  Event(shown, /*detail=*/false);
}

// Loops nested deeper have ended once this one steps on. An entry at the same base with another
// header or file is a different loop that took the frame's place; it is closed with its count and
// the new one starts at 1.
void ScriptTrace::LoopIteration(std::size_t base, std::string_view file, int header) {
  CloseLoopsFrom(base + 1);
  if (!loops_.empty() && loops_.back().base == base) {
    Loop& top = loops_.back();
    if (top.header == header && top.file == file) {
      ++top.iteration;
      return;
    }
    CloseLoopsFrom(base);
  }
  loops_.push_back({base, std::string(file), header, 1});
}

void ScriptTrace::ConditionValue(bool value) {
  if (ShowsDetail()) Event(std::string("condition ") + TrueOrFalse(value), true);
}

void ScriptTrace::Assigned(std::string_view what, std::string_view value) {
  if (ShowsDetail()) Event(std::string(what) + " <- " + Quoted(value), true);
}

void ScriptTrace::Note(std::string_view text) {
  if (ShowsDetail()) Event(text, true);
}

void ScriptTrace::Counted(std::string_view name, std::string_view sub_name) {
  std::string text = "counter " + Quoted(name);
  if (!sub_name.empty()) text += " - " + Quoted(sub_name);
  Event(text + " + 1", true);
}

void ScriptTrace::Action(std::string_view text) {
  Event(text, true);
  // Before the viewer shows the posting, or a program runs.
  Flush();
}

// Moves the place in hand to the error, so that AfterError reports at the same line.
void ScriptTrace::Error(std::string_view file, int line_number, std::string_view message) {
  if (file_ != file) file_.assign(file);
  line_ = line_number;
  std::string shown;
  AppendEscaped(shown, message, std::string::npos, /*quoted=*/false);
  Event("error: " + shown, false);
}

void ScriptTrace::AfterError(std::string_view outcome) { Event("after the error: " + std::string(outcome), true); }

void ScriptTrace::StringsCompared(StrOp op, std::string_view left, std::string_view right, bool result) {
  if (!ShowsDetail()) return;
  std::string text = Quoted(left) + " " + std::string(OperatorName(op));
  // This operator has no right operand to show.
  if (op != StrOp::kIsEmpty) text += " " + Quoted(right);
  Event(text + " -> " + TrueOrFalse(result), true);
}

void ScriptTrace::PatternSearched(std::string_view pattern, std::string_view text, bool matched, std::size_t start,
                                  std::size_t end) {
  if (!ShowsDetail()) return;
  std::string event = Quoted(text) + " like " + Quoted(pattern) + " -> " + TrueOrFalse(matched);
  // The range is tested before it is used: substr throws for a start past the end, and end - start
  // would wrap if end were smaller. For "Re: Hallo" with start 0 and end 3 it shows "Re:".
  if (matched && start <= end && end <= text.size()) event += ", matched " + Quoted(text.substr(start, end - start));
  Event(event, true);
}

void ScriptTrace::NumbersCompared(NumOp op, double left, double right, bool result) {
  if (!ShowsDetail()) return;
  Event(FormatNumber(left) + " " + std::string(OperatorName(op)) + " " + FormatNumber(right) + " -> " +
            TrueOrFalse(result),
        true);
}

void ScriptTrace::VariableRead(std::string_view name, std::string_view value) {
  if (level_ < TraceLevel::kValues || !ShowsDetail()) return;
  Event("read %" + std::string(name) + "% = " + Quoted(value), true);
}

void ScriptTrace::VariableSet(std::string_view name, std::string_view value) {
  if (!ShowsDetail()) return;
  // A For line sets its variable to the start twice: once for a loop that
  // never runs, once as its first step.
  std::string event = "%" + std::string(name) + "% <- " + Quoted(value);
  // Compares name and value as shown, and just with the previous assignment; Line clears
  // last_set_, so the same assignment on the next line that runs is shown again.
  if (event == last_set_) return;
  Event(event, true);
  last_set_ = std::move(event);
}

}  // namespace tavrin
