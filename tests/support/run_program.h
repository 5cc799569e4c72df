// Runs a program of the build (no shell) and collects its exit status and
// output, for end-to-end tests of the executables.
#pragma once

#include <string>
#include <vector>

namespace tavrin::testing {

struct ProgramResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// argv[0] is the program's path. extra_env entries ("NAME=value") are added
// to (or replace) the test's environment; standard input is /dev/null.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
                         const std::string& input = "");

// Starts a program without waiting: standard input from stdin_path,
// standard output and error into the given files. Returns its pid.
int SpawnProgram(const std::vector<std::string>& argv, const std::string& stdin_path, const std::string& stdout_path,
                 const std::string& stderr_path);
// Waits for a spawned program; its exit status, or -1 when it was killed.
int WaitProgram(int pid);

// Path of an executable of this build, e.g. BuildPath("src/app/tavrin").
std::string BuildPath(const std::string& relative);

}  // namespace tavrin::testing
