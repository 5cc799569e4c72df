#include "platform/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavrin {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler, read by the run between postings.
volatile std::sig_atomic_t g_received = 0;
// The pipe the handler wakes a waiting dialog or prompt with.
int g_wake[2] = {-1, -1};

extern "C" void NoteStopSignal(int signal_number) {
  g_received = signal_number;
  const int saved = errno;
  if (g_wake[1] >= 0) {
    const char byte = 1;
    (void)!::write(g_wake[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() : previous_{} {
  g_received = 0;
  if (::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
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
  for (int& fd : g_wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int StopSignals::Received() const { return g_received; }

int StopSignals::WakeFd() const { return g_wake[0]; }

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
