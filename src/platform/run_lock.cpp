#include "platform/run_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"

namespace tavrin {

RunLock::RunLock(std::string path) : path_(std::move(path)) { Open(); }

RunLock::~RunLock() {
  // Removed while still held: whoever waits on this file finds it gone
  // once it gets the lock, and tries again on a file of its own.
  if (held_) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

void RunLock::Open() {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    const int error = errno;
    throw EFileError("Die Sperrdatei \"" + path_ + "\" kann nicht angelegt werden: " + std::strerror(error), error);
  }
}

bool RunLock::StillNamed() const {
  struct stat open_file {}, named {};
  return ::fstat(fd_, &open_file) == 0 && ::stat(path_.c_str(), &named) == 0 && open_file.st_ino == named.st_ino &&
         open_file.st_dev == named.st_dev;
}

bool RunLock::Acquire(bool wait) {
  for (;;) {
    if (fd_ < 0) Open();
    while (::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return false;
      const int error = errno;
      throw EFileError("Die Sperrdatei \"" + path_ + "\" kann nicht gesperrt werden: " + std::strerror(error), error);
    }
    if (StillNamed()) break;
    // The run before removed the file as it ended: a lock on it guards nothing.
    ::close(fd_);
    fd_ = -1;
  }
  held_ = true;
  WriteOwnPid();
  return true;
}

bool RunLock::TryLock() { return Acquire(false); }

void RunLock::Lock() { Acquire(true); }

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
