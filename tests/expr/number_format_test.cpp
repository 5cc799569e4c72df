/*
 * Checks how doubles become script text: rounded to a number of significant digits, 15 by default,
 * without trailing zeros, and in exponent form when very large or small.
 */
#include "expr/number_format.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(FormatNumberTest, FifteenSignificantDigits) {
  const struct {
    double value;
    const char* text;
  } rows[] = {
      {0, "0"},          {1, "1"},          {-6, "-6"},         {2.5, "2.5"},
      {0.1, "0.1"},      {1.0 / 3, "0.333333333333333"},        {2.0 / 3, "0.666666666666667"},
      {123456789012345, "123456789012345"}, {1234567890123456, "1.23456789012346E15"},
      {1e20, "1E20"},    {0.00001, "0.00001"}, {0.000001, "1E-6"}, {1.5e-7, "1.5E-7"},
      {3.14159265358979, "3.14159265358979"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(FormatNumber(r.value), r.text);
  }
  EXPECT_EQ(FormatNumber(2.0 / 3, 3), "0.667");
  // Whole numbers: digits up to 10^digits, then the exponent form.
  EXPECT_EQ(FormatNumber(999999999999999), "999999999999999");
  // One more than the previous value reaches 10^15 and switches form, as 100 does with two digits.
  EXPECT_EQ(FormatNumber(1e15), "1E15");
  EXPECT_EQ(FormatNumber(-1e15), "-1E15");
  EXPECT_EQ(FormatNumber(99, 2), "99");
  EXPECT_EQ(FormatNumber(-99, 2), "-99");
  EXPECT_EQ(FormatNumber(100, 2), "1E2");
  EXPECT_EQ(FormatNumber(-0.0), "0");
  // Doubles of this size are 2 apart, so the literal itself is stored as ...568 before formatting.
  EXPECT_EQ(FormatNumber(12345678901234567.0, 17), "12345678901234568");
  EXPECT_EQ(FormatNumber(1234.5, 3), "1.23E3");
}

}  // namespace
}  // namespace tavrin
