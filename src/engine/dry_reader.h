// The dry reader: reads a script line's expressions, statements, For heads
// and GoSub calls as the run reads them, without running anything: every
// function answers "" or 1 and does nothing (no dialog, no file, no
// program), every variable exists and is empty, and
// the article is empty. What the readers report on that is a fault of the
// text itself: an unknown function or operator, a wrong number of
// parameters, a string that does not end, a value or an operand missing,
// a pattern written out as one literal that does not compile. Reports that
// only a value could cause (a division by zero, a pattern built at run
// time) are not faults of the text and are not made.
//
// A reading goes on after a report, as the run's does when the user goes
// on: the first report is the result, and the text is left where the run's
// reader leaves it, also after a failure.
//
// Functions that read their own text take it exactly as in the run: the
// built-in Str, Max and Min, "Full" and BoolToStr. A function of that kind
// that the check does not know leaves the rest of its text unchecked.
#pragma once

#include <memory>
#include <optional>

#include "engine/line_readers.h"
#include <string>
#include <string_view>

namespace tavrin {

class EngineState;

class DryReader {
 public:
  enum class Outcome {
    kRead,      // read without a report
    kReported,  // message holds the run's first report
    kUnknown,   // only a run can tell (a value decides, or an unknown reader)
  };
  struct Result {
    Outcome outcome = Outcome::kUnknown;
    std::string message;
    bool text_block = false;  // Statement: the lines that follow are its value
  };

  // live: the run's engine, whose function table this check copies.
  explicit DryReader(const EngineState& live);
  ~DryReader();
  DryReader(const DryReader&) = delete;
  DryReader& operator=(const DryReader&) = delete;

  // Each reads from the front of text, as the run's reader does, and
  // leaves text where that reader stops.
  Result Condition(std::string_view& text);
  // kReported with the run's "Unzulässiger Stringausdruck" when no
  // expression begins the text.
  Result String(std::string_view& text);
  // The parameters of a statement (a Do command, Insert BodyLine, Delete
  // Bodyline[s]) as it reads them before it acts.
  Result Statement(std::string_view text);
  // A GoSub's parameters (text after the Sub's name) against the Sub's
  // formal ones.
  Result SubCall(const std::string& name, std::string_view params_text, std::string_view text);
  // The head of a For line, up to "do" or the end; form says how it ends
  // (none when the reading failed before the end, as the run's line does).
  Result For(std::string_view& text, std::optional<ForHead::Form>& form);
  // The value of a whole condition that reads no value (literals only), as
  // the run gets it; none for any other.
  std::optional<bool> ConstantCondition(std::string_view text);

 private:
  struct Sandbox;
  template <typename Read>
  Result Run(std::string_view& text, Read read);

  std::unique_ptr<Sandbox> sandbox_;
};

}  // namespace tavrin
