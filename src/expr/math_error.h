// Run-time arithmetic failures of expressions: they end the run like any
// other run-time error, with the floating-point error's text and kind.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

namespace tavrin {

class EMathError : public TavrinError {
 public:
  enum class Fault { kZeroDivide, kInvalidOp, kOverflow };
  explicit EMathError(Fault fault);
  const char* Kind() const noexcept override;

 private:
  Fault fault_;
};

// Checks a result: NaN is an invalid operation, an infinity an overflow.
double CheckedResult(double value);
// Truncation toward zero into the 32-bit range, else an invalid operation.
std::int32_t CheckedTrunc(double value);

}  // namespace tavrin
