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
  // What a script error report at the failing line says about this failure.
  virtual std::string ScriptErrorText() const { return what(); }
  // True for a failure of what the whole run stands on (the news server or
  // store): raised inside a script line it still ends the run, because no
  // later posting would fare better.
  virtual bool EndsRun() const noexcept { return false; }
};

// A text that should have been a number.
class EConvertError : public TavrinError {
 public:
  using TavrinError::TavrinError;
  const char* Kind() const noexcept override { return "EConvertError"; }
};

// Reading or writing a file failed. SystemError() is the errno behind it
// (0 when there was none), so that callers can word the reason themselves.
class EFileError : public TavrinError {
 public:
  explicit EFileError(const std::string& message, int system_error = 0)
      : TavrinError(message), system_error_(system_error) {}
  const char* Kind() const noexcept override { return "EFileError"; }
  int SystemError() const noexcept { return system_error_; }

 private:
  int system_error_;
};

// The silent abort: ends the script run for the current posting (or, raised
// outside a script line, the whole run) without any message.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return ""; }
};

// Ends the program at once with the given exit status, after whatever was
// to be shown has been shown (an internal error, the user's "Ende").
class EProgramEnd : public std::exception {
 public:
  explicit EProgramEnd(int exit_status) : exit_status_(exit_status) {}
  int ExitStatus() const { return exit_status_; }
  const char* what() const noexcept override { return "program end"; }

 private:
  int exit_status_;
};

}  // namespace tavrin
