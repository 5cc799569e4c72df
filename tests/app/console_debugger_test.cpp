// The console debugger as a user meets it: tavrin on a pseudo-terminal,
// a script error, an edit in $EDITOR, a retry, "stop", a single step, end.
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::BuildPath;
using testing::RunProgram;
using testing::TempDir;

// A program on the slave side of a pseudo-terminal; the test types and reads.
class PtySession {
 public:
  PtySession(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~PtySession() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Reads until the output since the last Expect holds text; false after 20 s.
  bool Expect(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome()) return false;
    }
    seen_ = output_.find(text, seen_) + text.size();
    return true;
  }
  void Send(const std::string& text) { (void)!::write(master_, text.data(), text.size()); }
  int Wait() {
    while (ReadSome()) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return status_;
  }
  const std::string& Output() const { return output_; }
  pid_t Pid() const { return pid_; }

 private:
  bool ReadSome() {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // the program closed the terminal
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string output_;
  std::size_t seen_ = 0;
};

// The home's store with one posting in de.test.
void StoreWithOnePosting(TempDir& home) {
  const std::string store = BuildPath("tools/tavrin-store");
  ASSERT_EQ(RunProgram({store, "--store", home.File("spool"), "init"}).exit_status, 0);
  ASSERT_EQ(RunProgram({store, "--store", home.File("spool"), "add-group", "de.test"}).exit_status, 0);
  ASSERT_EQ(RunProgram({store, "--store", home.File("spool"), "import", "de.test"}, {},
                       "Message-ID: <p@x>\nSubject: s\n\nbody\n")
                .exit_status,
            0);
}

TEST(ConsoleDebuggerTest, EditRetryStepAndEnd) {
  TempDir home;
  ASSERT_NO_FATAL_FAILURE(StoreWithOnePosting(home));
  home.Write("tavrin.def", "Set Nonsense\nX-A: 1\n");
  // The "editor" replaces the script with a fixed one that stops.
  home.Write("fix.sh", "#!/bin/sh\nprintf 'X-Fixed: yes\\nstop\\nX-A: 1\\nX-B: 2\\n' > \"$1\"\n");
  ::chmod(home.File("fix.sh").c_str(), 0755);
  PtySession tavrin({BuildPath("src/app/tavrin"), "--home", home.Path(), "--console"},
                    {"EDITOR=" + home.File("fix.sh"), "VISUAL="});
  ASSERT_TRUE(tavrin.Expect("Fehlermeldung: Unbekannter Set-Befehl")) << tavrin.Output();
  ASSERT_TRUE(tavrin.Expect("Zeile 1/2: Set Nonsense")) << tavrin.Output();
  ASSERT_TRUE(tavrin.Expect("[e]nde")) << tavrin.Output();
  tavrin.Send("z\n");  // retrying before an edit is refused
  ASSERT_TRUE(tavrin.Expect("Erst nach dem Bearbeiten und Speichern")) << tavrin.Output();
  tavrin.Send("b\n");
  ASSERT_TRUE(tavrin.Expect("[e]nde")) << tavrin.Output();
  tavrin.Send("z\n");
  // The retried line comes from the edited script; "stop" opens the debugger.
  ASSERT_TRUE(tavrin.Expect("Debuggen...")) << tavrin.Output();
  ASSERT_TRUE(tavrin.Expect("Zeile 2/4: stop")) << tavrin.Output();
  ASSERT_TRUE(tavrin.Expect("[n]")) << tavrin.Output();
  tavrin.Send("n\n");
  ASSERT_TRUE(tavrin.Expect("Zeile 3/4: X-A: 1")) << tavrin.Output();
  ASSERT_TRUE(tavrin.Expect("[n]")) << tavrin.Output();
  tavrin.Send("e\n");
  EXPECT_EQ(tavrin.Wait(), 0) << tavrin.Output();
}

// A stop signal while the prompt waits ends the wait and the run, as one
// during a posting does: the message, exit status 143, the positions kept.
TEST(ConsoleDebuggerTest, SigtermWhileThePromptWaitsEndsTheRun) {
  TempDir home;
  ASSERT_NO_FATAL_FAILURE(StoreWithOnePosting(home));
  home.Write("tavrin.def", "Set Nonsense\nX-A: 1\n");
  PtySession tavrin({BuildPath("src/app/tavrin"), "--home", home.Path(), "--console"}, {});
  ASSERT_TRUE(tavrin.Expect("[e]nde")) << tavrin.Output();
  ::kill(tavrin.Pid(), SIGTERM);
  EXPECT_EQ(tavrin.Wait(), 143) << tavrin.Output();
  EXPECT_NE(tavrin.Output().find("Lauf abgebrochen durch SIGTERM"), std::string::npos) << tavrin.Output();
}

// Ctrl-C while the progress line stands: the message starts a line of its
// own instead of being glued to the progress.
TEST(ConsoleDebuggerTest, CtrlCDuringTheProgressLineStartsANewLine) {
  TempDir home;
  ASSERT_NO_FATAL_FAILURE(StoreWithOnePosting(home));
  home.Write("tavrin.def", "Do Exec and wait \"/bin/sleep\", \"2\"\n");
  home.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\n");  // the program runs while the progress stands
  PtySession tavrin({BuildPath("src/app/tavrin"), "--home", home.Path(), "--console"}, {});
  ASSERT_TRUE(tavrin.Expect("de.test wird getestet")) << tavrin.Output();
  ::kill(tavrin.Pid(), SIGINT);
  EXPECT_EQ(tavrin.Wait(), 130) << tavrin.Output();
  const std::string out = tavrin.Output();
  const std::size_t message = out.find("tavrin: Lauf abgebrochen durch SIGINT");
  ASSERT_NE(message, std::string::npos) << out;
  ASSERT_GT(message, 0u);
  EXPECT_EQ(out[message - 1], '\n') << ::testing::PrintToString(out);
}

TEST(ConsoleDebuggerTest, ARetriedIfLineRunsItsBlockAndTheRestOfTheScript) {
  TempDir home;
  home.Write("posting.txt", "Message-ID: <p@x>\nSubject: s\n\nbody\n");
  const std::string tail = "\nX-In: yes\nEndIf\nX-After: yes\nDo Save Changes\n";
  home.Write("tavrin.def", "If Unbekannt(1) = 1" + tail);
  home.Write("fix.sh", "#!/bin/sh\nprintf 'If 1 = 1\\nX-In: yes\\nEndIf\\nX-After: yes\\nDo Save Changes\\n' > \"$1\"\n");
  ::chmod(home.File("fix.sh").c_str(), 0755);
  PtySession tavrin({BuildPath("src/app/tavrin"), "--home", home.Path(), "--try", home.File("posting.txt"), "--console"},
                    {"EDITOR=" + home.File("fix.sh"), "VISUAL="});
  ASSERT_TRUE(tavrin.Expect("Zeile 1/5: If Unbekannt(1) = 1")) << tavrin.Output();
  ASSERT_TRUE(tavrin.Expect("[e]nde")) << tavrin.Output();
  tavrin.Send("b\n");
  ASSERT_TRUE(tavrin.Expect("[e]nde")) << tavrin.Output();
  tavrin.Send("z\n");
  // The posting as the rest of the script left it.
  ASSERT_TRUE(tavrin.Expect("X-In: yes")) << tavrin.Output();
  ASSERT_TRUE(tavrin.Expect("X-After: yes")) << tavrin.Output();
  tavrin.Send("w\n");
  EXPECT_EQ(tavrin.Wait(), 1) << tavrin.Output();  // a script error was reported
}

TEST(ConsoleTerminalTest, APostingsEscapeSequencesReachATerminalOnlyAsText) {
  TempDir home;
  // A Subject that sets the window title, a body line that clears the screen.
  home.Write("evil.txt", "Newsgroups: de.test\nSubject: s \x1b]0;pwned\x07 t\nMessage-ID: <e@x>\n\nx \x1b[2J y\n");
  home.Write("tavrin.def", "Do Show Info Header(\"Subject\")\nX-A: 1\nDo Save Changes\n");
  const std::vector<std::string> argv = {BuildPath("src/app/tavrin"), "--home", home.Path(), "--try",
                                         home.File("evil.txt"), "--console"};
  PtySession tavrin(argv, {});
  ASSERT_TRUE(tavrin.Expect("Tavrin V3.2: s ^[]0;pwned^G t")) << tavrin.Output();
  ASSERT_TRUE(tavrin.Expect("x ^[[2J y")) << tavrin.Output();
  tavrin.Send("w\n");
  tavrin.Wait();
  EXPECT_EQ(tavrin.Output().find("\x1b]0"), std::string::npos);
  EXPECT_EQ(tavrin.Output().find("\x1b[2J"), std::string::npos);
  // A pipe or a file gets the bytes.
  const auto piped = RunProgram(argv);
  EXPECT_NE(piped.err.find("Tavrin V3.2: s \x1b]0;pwned\x07 t"), std::string::npos) << piped.err;
}

}  // namespace
}  // namespace tavrin
