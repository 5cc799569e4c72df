/*
 * Turns NaN, infinite and out-of-range doubles into an EMathError. The message and the kind are
 * chosen from its Fault in two separate switches, so a new Fault needs a case in both.
 */
#include "expr/math_error.h"

#include <cmath>
#include <cstdint>

namespace tavrin {
namespace {

const char* MessageOf(EMathError::Fault fault) {
  switch (fault) {
    case EMathError::Fault::kZeroDivide:
      return "Gleitkommadivision durch Null";
    case EMathError::Fault::kInvalidOp:
      return "Ungültige Gleitkommaoperation";
    case EMathError::Fault::kOverflow:
      return "Gleitkommaüberlauf";
  }
  return "";
}

}  // namespace

EMathError::EMathError(Fault fault) : TavrinError(MessageOf(fault)), fault_(fault) {}

const char* EMathError::Kind() const noexcept {
  switch (fault_) {
    case Fault::kZeroDivide:
      return "EZeroDivide";
    case Fault::kInvalidOp:
      return "EInvalidOp";
    case Fault::kOverflow:
      return "EOverflow";
  }
  return "EMathError";
}

double CheckedResult(double value) {
  if (std::isnan(value)) throw EMathError(EMathError::Fault::kInvalidOp);
  if (std::isinf(value)) throw EMathError(EMathError::Fault::kOverflow);
  return value;
}

std::int32_t CheckedTrunc(double value) {
  const double t = std::trunc(value);
  // NaN needs its own test because both range comparisons are false for it. Since truncation comes
  // first, 2147483647.9 still passes as 2147483647.
  if (std::isnan(t) || t < -2147483648.0 || t > 2147483647.0) throw EMathError(EMathError::Fault::kInvalidOp);
  return static_cast<std::int32_t>(t);
}

}  // namespace tavrin
