/*
 * Buffers the bytes put into the stream and hands them to the file descriptor in blocks. A full
 * buffer (overflow), a flush (sync) and Close all go through WriteOut, which keeps the first errno
 * in the buffer.
 */
#include "platform/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tavrin {

OutputFile::Buffer::Buffer() { setp(data, data + sizeof data); }

bool OutputFile::Buffer::WriteOut() {
  const char* at = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  // The buffer is emptied before the outcome is known, so after a failure its bytes are dropped
  // and overflow still finds room.
  setp(data, data + sizeof data);
  // After a failure nothing more is written: the trace has a hole there.
  if (error != 0 || fd < 0) return error == 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so ENOSPC stands in for it.
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type c) {
  if (!WriteOut()) return traits_type::eof();
  // An eof argument only asks for a flush; not_eof then turns it into a value that signals
  // success.
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int OutputFile::Buffer::sync() { return WriteOut() ? 0 : -1; }

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  // Only the open must not wait; a reader that is slow may slow the run.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  buffer_.fd = fd;
  return true;
}

bool OutputFile::Close() {
  // A repeated call, such as the destructor's after an explicit Close, only reports the remembered
  // result.
  if (buffer_.fd < 0) return buffer_.error == 0;
  buffer_.WriteOut();
  if (::close(buffer_.fd) != 0 && buffer_.error == 0) buffer_.error = errno;
  buffer_.fd = -1;
  return buffer_.error == 0;
}

}  // namespace tavrin
