// A file that a run writes as it goes (the --trace-file), as a std::ostream
// that remembers the first failure of a write, so that a full disk is told
// instead of a trace that silently stops.
//
// The file is opened without waiting: a FIFO that nobody reads is refused
// at once (ENXIO) instead of blocking the run; once open, writes wait as
// usual.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace tavrin {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates or empties the file; false (errno set) when it cannot be opened.
  bool Open(const std::string& path);
  std::ostream& Stream() { return stream_; }
  // Writes out what is buffered and closes the file; false when any write
  // (or the close) failed, Error() then says why.
  bool Close();
  int Error() const { return buffer_.error; }

 private:
  struct Buffer : std::streambuf {
    Buffer();
    int_type overflow(int_type c) override;
    int sync() override;
    bool WriteOut();
    int fd = -1;
    int error = 0;  // the first errno of a failed write
    char data[16384];
  };
  Buffer buffer_;
  std::ostream stream_{&buffer_};
};

}  // namespace tavrin
