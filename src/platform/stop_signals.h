// SIGINT, SIGTERM and SIGHUP as a request to stop a run after the posting
// in hand, so that what it did is recorded before it ends.
//
// The handler only notes the signal and puts back the default action: a
// second signal of the same kind ends the program at once (a script caught
// in an endless loop can still be stopped). The note is process-wide state,
// the one place a signal handler can write to; only one StopSignals may
// exist at a time. The handler also writes a byte into a pipe, so that a
// dialog or a prompt waiting for the user wakes and closes (WakeFd).
#pragma once

#include <csignal>

namespace tavrin {

class StopSignals {
 public:
  // Installs the handlers; the destructor puts back the ones before.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that asked to stop, 0 while none has.
  int Received() const;
  // Readable once a stop signal came (never read empty by us); -1 when the
  // pipe could not be made.
  int WakeFd() const;

 private:
  struct sigaction previous_[3];
};

// "SIGTERM" and so on; "Signal N" for others.
const char* SignalName(int signal_number);

}  // namespace tavrin
