// The I/O floor of a walk: one process opens and reads every file named on
// standard input (one path per line) once, and prints how many bytes it
// read. What tavrin's walk costs is measured against this.
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main() {
  std::vector<char> buffer(1 << 20);
  unsigned long long total = 0;
  for (std::string path; std::getline(std::cin, path);) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<unsigned long long>(n);
    ::close(fd);
  }
  std::printf("%llu\n", total);
  return 0;
}
