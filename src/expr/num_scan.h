// The pieces of a numeric expression's scan that a compiled expression
// shares with the text reader: the characters, the operators and the
// accumulator that applies them, so that both combine values in the same
// order and fail at the same step.
#pragma once

#include <cmath>
#include <cstdint>

#include "expr/math_error.h"

namespace tavrin::num_scan {

enum State { kStart = 0, kAfterOperator = 1, kAfterSign = 2, kDigits = 3, kDecimals = 4, kOperand = 5, kName = 6,
             kEnd = 7 };
enum Op { kPlus = 0, kMinus = 1, kTimes = 2, kDivide = 3, kPower = 4, kEndOp = 5 };
inline constexpr int kPriority[] = {1, 1, 2, 2, 3, 1};

// The operator a character stands for, or -1.
inline int OperatorOf(char u) {
  switch (u) {
    case '+': return kPlus;
    case '-': return kMinus;
    case '*': return kTimes;
    case '/': return kDivide;
    case '^': return kPower;
    default: return -1;
  }
}

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline bool IsLetter(char u) { return u >= 'A' && u <= 'Z'; }
inline bool IsDigit(char u) { return u >= '0' && u <= '9'; }

// The characters an expression may hold; any other ends it.
inline bool InExpression(char u) {
  return u == ' ' || u == '!' || u == '(' || u == '*' || u == '+' || u == '-' || u == '.' || u == '/' ||
         u == '^' || IsDigit(u) || IsLetter(u);
}

inline double Combine(double a, int op, double b) {
  switch (op) {
    case kPlus:
      return CheckedResult(a + b);
    case kMinus:
      return CheckedResult(a - b);
    case kTimes:
      return CheckedResult(a * b);
    case kDivide:
      if (b == 0) throw EMathError(a == 0 ? EMathError::Fault::kInvalidOp : EMathError::Fault::kZeroDivide);
      return CheckedResult(a / b);
    default:
      // a ^ b as e^(b ln a): defined for positive bases only.
      if (a <= 0) throw EMathError(EMathError::Fault::kInvalidOp);
      return CheckedResult(std::exp(b * std::log(a)));
  }
}

inline double Factorial(double x) {
  const std::int32_t n = CheckedTrunc(x);
  double f = 1;
  for (std::int32_t i = 2; i <= n; ++i) f = CheckedResult(f * i);
  return f;
}

// The operand being read and the values waiting for their operators: all
// operators group from the left, * and / before + and -.
struct Accumulator {
  double current = 0;
  double sign = 1;
  double divisor = 1;
  int factorials = 0;
  int pending = kPlus;
  int state = kStart;
  // Levels 1 to 3 (index 0 and 4 unused).
  double acc[5] = {0, 0, 0, 0, 0};
  int op[5] = {kPlus, kPlus, kPlus, kPlus, kPlus};
  bool has[5] = {false, false, false, false, false};

  void Into(int level, int with, double x) {
    if (!has[level]) {
      acc[level] = x;
      has[level] = true;
    } else {
      acc[level] = Combine(acc[level], with, x);
    }
  }

  // Ends the operand in hand with the operator that follows it.
  void Apply(int new_op) {
    double x = current * sign;
    if (divisor != 1) x /= divisor;  // x / 1 is x, at many times the cost
    for (int i = 0; i < factorials; ++i) x = Factorial(x);
    const int p = kPriority[pending], q = kPriority[new_op];
    if (p == q) {
      Into(p, pending, x);
    } else if (p < q) {
      op[p] = pending;
      acc[q] = x;
      has[q] = true;
      for (int k = p + 1; k < q; ++k) has[k] = false;
    } else {
      Into(p, pending, x);
      for (int k = p; k > q; --k) {
        if (!has[k]) continue;
        has[k] = false;
        Into(k - 1, op[k - 1], acc[k]);
      }
    }
    pending = new_op;
    current = 0;
    sign = 1;
    divisor = 1;
    factorials = 0;
    state = kAfterOperator;
  }

  double Value() const { return acc[1]; }
};

}  // namespace tavrin::num_scan
