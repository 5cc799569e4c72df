// How the expression evaluators reach what they do not own: the variable
// store, the error dialog, the quoted-printable converter. Readers take the
// text by reference, consume from its front and leave the unread rest.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavrin {

// A script error: the message and the unconsumed rest of the line.
using ErrorHook = std::function<void(const std::string& message, const std::string& rest)>;
using StrHook = std::function<bool(std::string_view& text, std::string& value)>;
using VarTestHook = std::function<bool(std::string_view& text, std::string& name)>;
using VarGetHook = std::function<std::string(const std::string& name)>;
using ConverterHook = std::function<std::string(std::string_view text)>;

// What a %NAME% reference at the front of a text names.
enum class VarRef { kNone = 0, kExists = 1, kMissing = 2 };
using VarParseHook = std::function<VarRef(std::string_view& text, std::string& name)>;

// Bounds the nesting of evaluations (parentheses, parameters, both
// evaluators together), so that a deeply nested text cannot overflow the
// stack. Once the bound is hit, every open evaluation stops at once.
class NestingBudget {
 public:
  static constexpr int kMaxDepth = 200;

  class Guard {
   public:
    explicit Guard(NestingBudget& budget) : budget_(budget) {
      if (budget_.depth_ == 0) budget_.exceeded_ = false;
      ++budget_.depth_;
      // The outermost evaluation is level 0: 200 nested parentheses or
      // calls are allowed, the 201st is reported.
      if (budget_.depth_ > kMaxDepth + 1) budget_.exceeded_ = true;
    }
    ~Guard() { --budget_.depth_; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // True for the evaluation that first went too deep: it reports.
    bool JustExceeded() const { return budget_.exceeded_ && budget_.depth_ == kMaxDepth + 2; }

   private:
    NestingBudget& budget_;
  };

  bool Exceeded() const { return exceeded_; }
  // Once the bound is hit, the evaluations that stop because of it would
  // each report a follow-on error; only the depth report itself is made.
  bool Mutes(const std::string& message) const;

 private:
  int depth_ = 0;
  bool exceeded_ = false;
};

inline constexpr const char* kTooDeep = "Ausdruck ist zu tief verschachtelt (mehr als 200 Ebenen)";

inline bool NestingBudget::Mutes(const std::string& message) const { return exceeded_ && message != kTooDeep; }

}  // namespace tavrin
