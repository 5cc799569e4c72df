#include "platform/stop_signals.h"

#include <csignal>
#include <cstring>

namespace tavrin {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler, read by the run between postings.
volatile std::sig_atomic_t g_received = 0;

extern "C" void NoteStopSignal(int signal_number) { g_received = signal_number; }

}  // namespace

StopSignals::StopSignals() : previous_{} {
  g_received = 0;
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a read from the store or the server in progress goes on;
  // SA_RESETHAND: the second signal is not caught.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &action, &previous_[i]);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
}

int StopSignals::Received() const { return g_received; }

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "Signal";
  }
}

}  // namespace tavrin
