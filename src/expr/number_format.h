// Numbers as text: the general format with up to `digits` significant
// digits and "." as decimal separator; fixed notation unless the value has
// more integer digits than `digits` or is below 0.00001, then "1.5E-7".
#pragma once

#include <string>

namespace tavrin {

std::string FormatNumber(double value, int digits = 15);
// The same text into out, whose room a whole number reuses.
void FormatNumberInto(double value, std::string& out, int digits = 15);

}  // namespace tavrin
