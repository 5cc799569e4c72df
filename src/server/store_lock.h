// Holds the store's writer lock (an exclusive flock) for one scope.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/file.h>

#include "server/news_server.h"

namespace tavrin {

class StoreLock {
 public:
  StoreLock(int fd, const std::string& path) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw ENewsServer("lock", path, std::strerror(errno));
    }
  }
  ~StoreLock() { ::flock(fd_, LOCK_UN); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_;
};

}  // namespace tavrin
