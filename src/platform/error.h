// The project's base exception for platform failures (files, INI files, the
// news store, regex compilation, conversions).
//
// Every such failure carries what failed and where in its message, and names
// its kind (the class name users see next to the message when a run ends on
// an unhandled error). Script errors never travel as exceptions.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrin {

class TavrinError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The name of the error's class, shown with the message ("EPerlRe", ...).
  virtual const char* Kind() const noexcept { return "Exception"; }
};

// A text that should have been a number.
class EConvertError : public TavrinError {
 public:
  using TavrinError::TavrinError;
  const char* Kind() const noexcept override { return "EConvertError"; }
};

// Reading or writing a file failed.
class EFileError : public TavrinError {
 public:
  using TavrinError::TavrinError;
  const char* Kind() const noexcept override { return "EFileError"; }
};

}  // namespace tavrin
