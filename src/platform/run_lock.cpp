#include "platform/run_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/error.h"

namespace tavrin {

RunLock::RunLock(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    const int error = errno;
    throw EFileError("Die Sperrdatei \"" + path_ + "\" kann nicht angelegt werden: " + std::strerror(error), error);
  }
}

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool RunLock::TryLock() {
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    const int error = errno;
    throw EFileError("Die Sperrdatei \"" + path_ + "\" kann nicht gesperrt werden: " + std::strerror(error), error);
  }
  WriteOwnPid();
  return true;
}

void RunLock::Lock() {
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    throw EFileError("Die Sperrdatei \"" + path_ + "\" kann nicht gesperrt werden: " + std::strerror(error), error);
  }
  WriteOwnPid();
}

int RunLock::HolderPid() const {
  char buffer[32] = {};
  const ssize_t n = ::pread(fd_, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return 0;
  const long pid = std::strtol(buffer, nullptr, 10);
  return pid > 0 && pid <= 0x7fffffff ? static_cast<int>(pid) : 0;
}

// Only the holder writes, so the text is never torn; a reader that comes
// between the lock and the write finds an empty file and says so.
void RunLock::WriteOwnPid() {
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    const int error = errno;
    throw EFileError("Die Sperrdatei \"" + path_ + "\" kann nicht beschrieben werden: " + std::strerror(error), error);
  }
}

}  // namespace tavrin
