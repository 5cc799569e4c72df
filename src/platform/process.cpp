/*
 * Turns a parameter text into an argument list and starts programs with it, either detached or
 * waited for. Both ways end in Spawn: StartDocument reaches it through StartDetached, RunAndWait
 * calls it directly. Executable files are made absolute first, because the child changes folder
 * before it executes the program, and a relative path would then be looked up from the new folder.
 */
#include "platform/process.h"

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_io.h"

extern char** environ;

namespace tavrin {
namespace {

constexpr int kStarted = 42;
constexpr int kFileNotFound = 2;
constexpr int kNoAssociation = 31;

// The regular-file test keeps folders out: their execute bit only means that they may be entered.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts argv (argv[0] looked up on the PATH when it has no "/") in folder;
// returns the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int err = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

// Starts argv without waiting for it, and without leaving a zombie: an
// intermediate child starts it and ends at once.
bool StartDetached(const std::vector<std::string>& argv, const std::string& folder) {
  // The pipe brings back one byte, 1 when Spawn succeeded. Close-on-exec keeps the write end out
  // of the started program; otherwise, if the intermediate child died before writing, the read
  // would wait for that program to end.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return false;
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    const char ok = Spawn(argv, folder) > 0 ? 1 : 0;
    (void)!::write(pipe_fds[1], &ok, 1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char ok = 0;
  const bool read_ok = ::read(pipe_fds[0], &ok, 1) == 1;
  ::close(pipe_fds[0]);
  // Reaps the intermediate child only; the started program is no child of this process and needs
  // no wait here.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return read_ok && ok == 1;
}

}  // namespace

namespace {

// The splitter's state across pieces: a quote opened in one literal piece
// may close in a later one.
class ArgumentSplitter {
 public:
  // For example, a "b c"d "" gives three arguments: a, b cd and an empty one. A backslash at the
  // very end of a piece has nothing to take and stays as a character.
  void Literal(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (quote_ == '\'') {
        if (c == '\'') quote_ = 0; else current_.push_back(c);
        continue;
      }
      if (c == '\\' && i + 1 < text.size()) {
        current_.push_back(text[++i]);
        in_word_ = true;
      } else if (quote_ == '"') {
        if (c == '"') quote_ = 0; else current_.push_back(c);
      } else if (c == '"' || c == '\'') {
        quote_ = c;
        in_word_ = true;
      } else if (c == ' ' || c == '\t') {
        EndWord();
      } else {
        current_.push_back(c);
        in_word_ = true;
      }
    }
  }
  void Value(std::string_view text) {
    // Leaves in_word_ alone, so an empty value between blanks adds nothing, while one between
    // quotes still gives an empty argument, since the quote began the word.
    if (text.empty()) return;
    current_.append(text);
    in_word_ = true;
  }
  std::vector<std::string> Finish() {
    EndWord();
    return std::move(args_);
  }

 private:
  void EndWord() {
    // The flag decides, not the length of current_: "" counts as an argument, a run of blanks does
    // not.
    if (in_word_) args_.push_back(std::move(current_));
    current_.clear();
    in_word_ = false;
  }
  std::vector<std::string> args_;
  std::string current_;
  bool in_word_ = false;
  char quote_ = 0;
};

}  // namespace

std::vector<std::string> SplitArguments(std::string_view text) {
  ArgumentSplitter splitter;
  splitter.Literal(text);
  return splitter.Finish();
}

std::vector<std::string> SplitArguments(const std::vector<ArgumentPiece>& pieces) {
  ArgumentSplitter splitter;
  for (const ArgumentPiece& piece : pieces) {
    if (piece.literal) {
      splitter.Literal(piece.text);
    } else {
      splitter.Value(piece.text);
    }
  }
  return splitter.Finish();
}

int StartDocument(bool print, const std::string& document, const std::vector<std::string>& arguments) {
  struct stat st {};
  if (document.empty() || ::stat(document.c_str(), &st) != 0) return kFileNotFound;
  std::vector<std::string> argv;
  if (print) {
    // The "--" keeps lp from reading a document name that begins with "-" as an option.
    argv = {"lp", "--", document};
  } else if (IsExecutableFile(document)) {
    argv = {std::filesystem::absolute(document).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
  } else {
    argv = {"xdg-open", document};
  }
  return StartDetached(argv, FolderOf(document)) ? kStarted : kNoAssociation;
}

bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {program};
  std::string folder;
  if (IsExecutableFile(program)) {
    // Absolute, since it starts in its own folder.
    argv[0] = std::filesystem::absolute(program).string();
    folder = FolderOf(argv[0]);
  }
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const pid_t pid = Spawn(argv, folder);
  if (pid < 0) return false;
  int status = 0;
  // Repeats only when a signal interrupted the wait. The exit status is not looked at: a program
  // that ran and failed still gives true.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace tavrin
