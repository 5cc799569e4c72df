/*
 * Turns a double into text with a chosen number of significant digits. FormatNumber answers NaN,
 * infinity and zero first, then tries the quick path for whole numbers, and last rounds through
 * snprintf in exponent form and lays the digits out again by hand. FormatNumberInto tries the
 * quick path on its own so that out keeps its buffer, and falls back to FormatNumber.
 */
#include "expr/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tavrin {
namespace {

constexpr double kPowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Whole numbers below 10^digits (loop counters, lengths, counts) come out
// as their digits; the general path would give the same text at many
// times the cost. digits: 1 to 17. The end of the digits written into
// text, or null for any other value.
const char* WholeNumberDigits(double value, int digits, char (&text)[24]) {
  // The negated comparison also turns NaN away. The table ends at 10^15, and that bound keeps the
  // cast to 64 bits in range.
  if (digits > 15 || value == 0 || !(std::fabs(value) < kPowersOfTen[digits]) || std::trunc(value) != value) {
    return nullptr;
  }
  return std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(value)).ptr;
}

}  // namespace

void FormatNumberInto(double value, std::string& out, int digits) {
  char text[24];
  if (const char* end = WholeNumberDigits(value, std::clamp(digits, 1, 17), text)) {
    out.assign(text, static_cast<std::size_t>(end - text));
    return;
  }
  out = FormatNumber(value, digits);
}

std::string FormatNumber(double value, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  if (digits < 1) digits = 1;
  if (digits > 17) digits = 17;
  char digits_text[24];
  if (const char* end = WholeNumberDigits(value, digits, digits_text)) {
    return std::string(digits_text, static_cast<std::size_t>(end - digits_text));
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
  // buffer: [-]d.ddddde[+-]xx
  std::string text = buffer;
  const bool negative = text.front() == '-';
  if (negative) text.erase(0, 1);
  const std::size_t e = text.find('e');
  // Read after snprintf has rounded, so a carry is already counted: 9.996 with 3 digits is
  // 1.00e+01, exponent 1.
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string mantissa = text.substr(0, 1) + (e > 2 ? text.substr(2, e - 2) : "");
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  std::string out;
  if (exponent >= digits || exponent < -5) {
    out = mantissa.substr(0, 1);
    if (mantissa.size() > 1) out += "." + mantissa.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
  } else {
    // 1234.5 has exponent 3, so the point comes after 4 of the digits 12345; a shorter mantissa is
    // filled up with zeros.
    const auto point = static_cast<std::size_t>(exponent) + 1;
    if (mantissa.size() <= point) {
      out = mantissa + std::string(point - mantissa.size(), '0');
    } else {
      out = mantissa.substr(0, point) + "." + mantissa.substr(point);
    }
  }
  return negative ? "-" + out : out;
}

}  // namespace tavrin
