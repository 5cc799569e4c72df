// The bound on a single string value of a script.
//
// A value is posting text or what a script builds from it; nothing a script
// does needs more than a few megabytes. Without a bound, FillChar with a
// count from a header, a width of Str or a concatenation in a loop asks for
// gigabytes before anything notices. A longer value is a failure of the
// line that builds it, reported there like any script error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace tavrin {

inline constexpr std::size_t kMaxValueLength = std::size_t{64} << 20;

class EValueTooLong : public TavrinError {
 public:
  // what: the function or operation that would build the value.
  explicit EValueTooLong(std::string_view what);
  const char* Kind() const noexcept override { return "EValueTooLong"; }
};

// Throws EValueTooLong when a value of length bytes (as a double, so that a
// product of two counts cannot wrap) would pass the bound.
inline void CheckValueLength(double length, std::string_view what) {
  if (length > static_cast<double>(kMaxValueLength)) throw EValueTooLong(what);
}

// Appends piece to out within the bound.
inline void AppendBounded(std::string& out, std::string_view piece, std::string_view what) {
  CheckValueLength(static_cast<double>(out.size()) + static_cast<double>(piece.size()), what);
  out.append(piece);
}

}  // namespace tavrin
