#include "platform/file_io.h"

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/error.h"

namespace tavrin {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw EFileError(what + " \"" + path + "\": " + std::strerror(err), err);
}

// The file a write should replace: the target of a symbolic link.
std::string ResolveTarget(const std::string& path) {
  // lstat looks at the link itself; stat would follow it, and S_ISLNK could not be true.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

void WriteAll(int fd, const std::string& contents, const std::string& path) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  // write may take fewer bytes than offered: if 4 of 10 are stored, data moves on by 4 and 6 are
  // left for the next round. EINTR stored nothing, so the same bytes are offered again.
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Schreibfehler in", path, errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void SyncFolder(const std::string& folder) {
  // A rename becomes durable once its folder is synced. Errors are ignored: by now the new
  // contents already stand under their name.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// What is left to read of fd; stops once more than max_size bytes are in.
std::string ReadToEnd(int fd, const std::string& path, off_t size_hint, std::size_t max_size) {
  std::string contents;
  if (size_hint > 0) contents.reserve(static_cast<std::size_t>(size_hint));
  char buffer[65536];
  while (contents.size() <= max_size) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Kann Datei nicht lesen", path, errno);
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

ScratchFolder::ScratchFolder(const std::string& prefix) {
  std::string path = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(path.data()) == nullptr) {
    throw EFileError("Kann keinen Ordner unter " + std::filesystem::temp_directory_path().string() + " anlegen",
                     errno);
  }
  path_ = path;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::string& path) {
  auto contents = ReadFileIfExists(path);
  if (!contents) Fail("Kann Datei nicht öffnen", path, ENOENT);
  return std::move(*contents);
}

std::optional<std::string> ReadRegularFileIfExists(const std::string& path, std::size_t max_size) {
  // Without waiting: a FIFO with no writer would block the open.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0 && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
  if (fd.get() < 0) Fail("Kann Datei nicht öffnen", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail("Kann Datei nicht lesen", path, errno);
  if (S_ISDIR(st.st_mode)) Fail("Kann Datei nicht lesen", path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw EFileError("Kann Datei nicht lesen \"" + path + "\": keine normale Datei");
  const auto too_large = [&] {
    throw EFileError("Kann Datei nicht lesen \"" + path + "\": größer als " + std::to_string(max_size >> 20) + " MiB");
  };
  if (static_cast<std::uint64_t>(st.st_size) > max_size) too_large();
  std::string contents = ReadToEnd(fd.get(), path, st.st_size, max_size);
  if (contents.size() > max_size) too_large();  // it grew while it was read
  return contents;
}

std::optional<std::string> ReadFileIfExists(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 && errno == ENOENT) return std::nullopt;
  if (fd.get() < 0) Fail("Kann Datei nicht öffnen", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) Fail("Kann Datei nicht lesen", path, EISDIR);
  return ReadToEnd(fd.get(), path, st.st_size, SIZE_MAX);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "a.ini" gives ".", "/a.ini" gives "/" and "/etc/a.ini" gives "/etc".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteNewFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that stores nothing without an error has run out of space.
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(path.c_str());
      // close and unlink may overwrite errno, so the cause is saved before them and put back for
      // the caller.
      errno = err;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // close can report a write error that was held back until now; the file then counts as failed
  // and is removed.
  if (::close(fd) == 0) return true;
  const int err = errno;
  ::unlink(path.c_str());
  errno = err;
  return false;
}

bool ReplaceByExchange(const std::string& temp, const std::string& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) return false;
  return ::rename(temp.c_str(), target.c_str()) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Walks the path one name at a time: folder is the part already resolved, rest the names still to
// come. If /tmp/a links to ../var, then for /tmp/a/f the walk stops at a with folder "/tmp", and
// rest becomes "..", "var", "f".
std::optional<std::string> ForeignSymlinkOn(const std::string& path) {
  std::deque<std::string> rest;
  const auto push_parts = [&rest](std::string_view text) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= text.size();) {
      std::size_t end = text.find('/', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view part = text.substr(start, end - start);
      if (!part.empty() && part != ".") parts.emplace_back(part);
      start = end + 1;
    }
    // The parts go to the front because a link's target must be walked before the names that
    // followed the link.
    rest.insert(rest.begin(), parts.begin(), parts.end());
  };
  std::string folder = "/";
  if (path.empty() || path.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
    folder = cwd;
  }
  push_parts(path);
  // Links are resolved as the kernel does, so that each one is judged in
  // the folder it really lies in.
  for (int links = 0; !rest.empty();) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == "..") {
      // FolderOf("/") is "/", so ".." at the root stays there, as in the kernel.
      folder = FolderOf(folder);
      continue;
    }
    const std::string next = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) return std::nullopt;  // nothing beyond a missing name
    if (!S_ISLNK(st.st_mode)) {
      folder = next;
      continue;
    }
    struct stat in {};
    // With /tmp owned by root and this process running as user 1000, a link owned by 1001 is
    // reported, while links owned by 1000 or root are followed.
    if (::stat(folder.c_str(), &in) == 0 && (in.st_mode & S_ISVTX) != 0 && (in.st_mode & S_IWOTH) != 0 &&
        st.st_uid != ::geteuid() && st.st_uid != in.st_uid) {
      return next;
    }
    if (++links > 40) return std::nullopt;  // the write itself reports the loop
    char target[PATH_MAX];
    const ssize_t n = ::readlink(next.c_str(), target, sizeof target - 1);
    if (n < 0) return std::nullopt;
    const std::string_view link_text(target, static_cast<std::size_t>(n));
    // An absolute target starts again at the root. A relative one goes on from folder, which still
    // names the folder holding the link because it was not advanced.
    if (!link_text.empty() && link_text.front() == '/') folder = "/";
    push_parts(link_text);
  }
  return std::nullopt;
}

std::string ForeignSymlinkText(const std::string& link) {
  return "Schreibe nicht durch den symbolischen Link \"" + link +
         "\": er gehört einem anderen Benutzer und liegt in einem für alle beschreibbaren Ordner mit Sticky-Bit";
}

void WriteFileAtomically(const std::string& path, const std::string& contents, bool refuse_read_only) {
  // This must come before ResolveTarget, whose realpath follows the links and leaves none to
  // judge.
  if (const auto link = ForeignSymlinkOn(path)) throw EFileError(ForeignSymlinkText(*link), EPERM);
  const std::string target = ResolveTarget(path);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // rename needs write permission on the folder, not on the file, so without this test a protected
  // file would be replaced. The mode bits are tested as well because access lets root write
  // anyway.
  if (exists && refuse_read_only && ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
    Fail("Datei ist schreibgeschützt:", target, EACCES);
  }
  const std::string folder = FolderOf(target);
  const std::size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

  std::random_device random;
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    // The temporary file lies in the target's folder because rename cannot cross file systems. A
    // taken name (EEXIST) leads to another random number, up to 100 attempts; any other error ends
    // the search at once.
    temp = folder + "/." + base + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(random());
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) Fail("Kann Datei nicht anlegen", temp, errno);
  }
  if (raw < 0) Fail("Kann Datei nicht anlegen", temp, EEXIST);
  FileDescriptor fd(raw);
  try {
    // The umask cuts the mode given to open, so an existing file's bits are set explicitly: 0640
    // stays 0640. It happens before any contents are written.
    if (exists) ::fchmod(fd.get(), st.st_mode & 07777);
    WriteAll(fd.get(), contents, temp);
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (::fsync(fd.get()) != 0) Fail("Kann Datei nicht sichern", temp, errno);
    // release() comes first so that the destructor does not close the same number a second time,
    // when it may already belong to another file.
    if (::close(fd.release()) != 0) Fail("Kann Datei nicht schließen", temp, errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) Fail("Kann Datei nicht ersetzen", target, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  SyncFolder(folder);
}

}  // namespace tavrin
