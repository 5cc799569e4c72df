/*
 * Starts programs with posix_spawn and no shell, so arguments arrive unsplit. RunProgram connects
 * the child's standard streams to files in a scratch folder, waits, and reads the output back
 * before the folder goes; with files instead of pipes, a child that writes a lot cannot block on a
 * full pipe. SpawnProgram and WaitProgram split starting from waiting and leave the files to the
 * caller.
 */
#include "support/run_program.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

extern char** environ;

namespace tavrin::testing {

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                         const std::string& input) {
  TempDir dir;
  // The child reads exactly this text and then meets end of file; by default the file is empty.
  dir.Write("in", input);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& extra : extra_env) {
      // The names are compared with their "=", so an extra "HOME=/x" drops "HOME=/root" but keeps
      // "HOMEDIR=/y". An extra "HOME=" sets an empty value; it does not unset the variable.
      if (entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1)) replaced = true;
    }
    if (!replaced) env_strings.push_back(entry);
  }
  env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());

  std::vector<char*> args, env;
  // posix_spawn takes non-const char pointers, hence the copy. The pointers lead into argv_copy
  // and env_strings, so neither may change before the spawn, and both arrays must end in a null
  // pointer.
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // addopen copies the path, so the temporary string may die with the statement.
  posix_spawn_file_actions_addopen(&actions, 0, dir.File("in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, dir.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // There is no PATH search, so args[0] must be a path. Errors come back as the return value, not
  // in errno.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  int status = 0;
  // A signal can interrupt waitpid; the wait then starts again.
  while (waitpid(pid, &status, 0) < 0) {
  }
  ProgramResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = dir.Read("out");
  result.err = dir.Read("err");
  return result;
}

int SpawnProgram(const std::vector<std::string>& argv, const std::string& stdin_path, const std::string& stdout_path,
                 const std::string& stderr_path) {
  std::vector<std::string> argv_copy = argv;
  std::vector<char*> args;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // Unlike in RunProgram, the child gets the test's environment unchanged.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Expects a child that has not been waited for yet, since the loop ends only when waitpid
// succeeds.
int WaitProgram(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BuildPath(const std::string& relative) {
  const char* dir = std::getenv("TAVRIN_BINARY_DIR");
  if (dir == nullptr) throw std::runtime_error("TAVRIN_BINARY_DIR is not set (run the tests through ctest)");
  return std::string(dir) + "/" + relative;
}

}  // namespace tavrin::testing
