// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tavrin {

// An open file descriptor, closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The file's bytes. Throws EFileError naming the file and the reason.
std::string ReadWholeFile(const std::string& path);

// A fresh folder under $TMPDIR named prefix + six random characters,
// removed with what is in it when the object goes. Throws EFileError when
// it cannot be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
// The same, but nullopt when the file does not exist.
std::optional<std::string> ReadFileIfExists(const std::string& path);
// The contents of a regular file of at most max_size bytes, or nullopt when
// there is none. Throws EFileError naming the file when it is no regular
// file (a FIFO, a device: opened without waiting, never read) or holds more.
std::optional<std::string> ReadRegularFileIfExists(const std::string& path, std::size_t max_size);

// The first symbolic link on the way to path that the kernel's
// protected_symlinks rule would refuse to follow, whatever the system sets:
// a link in a sticky, world-writable folder (/tmp) owned neither by this
// user nor by the folder's owner. Another local user can plant such a link
// to make us write where they choose. nullopt when there is none.
std::optional<std::string> ForeignSymlinkOn(const std::string& path);
// The message for writing through such a link.
std::string ForeignSymlinkText(const std::string& link);

// Replaces the file's contents so that a crash at any moment leaves either
// the old or the new contents: the bytes go to a temporary file in the same
// folder, which is synced and renamed over the original; then the folder is
// synced. A symbolic link is followed, so the file it points to is replaced
// and the link stays; a link that ForeignSymlinkOn names is refused. The file keeps its permission bits (a new file gets
// 0666 less the umask). With refuse_read_only, a file without any write bit
// is refused (also for root, who could otherwise rename over it). Throws
// EFileError naming the file and the reason.
void WriteFileAtomically(const std::string& path, const std::string& contents,
                         bool refuse_read_only = true);

bool FileExists(const std::string& path);

// Puts the file temp in place of target in one step, as rename() does, but
// without the write-out a file system starts when a rename replaces a file
// (ext4's auto_da_alloc, a fifth of a millisecond each): the two are
// exchanged and the old one is removed. A kill in between leaves the new
// file in place and the old one under temp. Where there is no target or
// no exchange, it is a plain rename. False with errno set on failure.
bool ReplaceByExchange(const std::string& temp, const std::string& target);

// Creates path with the text unless it exists (O_EXCL, so a file that
// appears meanwhile is never overwritten). False with errno set on failure:
// EEXIST when the name is taken, ENOSPC when a write stored nothing. A
// failed file is removed.
bool WriteNewFile(const std::string& path, const std::string& text);

// The folder part of a path ("." for a bare name, "/" for the root).
std::string FolderOf(const std::string& path);

}  // namespace tavrin
