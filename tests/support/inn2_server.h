// A throwaway INN2 news server on 127.0.0.1 for the NNTP tests, run by
// tests/support/inn2-fixture.sh out of a scratch folder and stopped (or
// killed) by its pid. It needs root (innd runs as user news) and the
// Debian package inn2; where either is missing, Start says why and the
// tests skip with that reason.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

class Inn2Server {
 public:
  // nullptr with reason set when the server cannot start here.
  static std::unique_ptr<Inn2Server> Start(const std::vector<std::string>& groups, std::string& reason);
  ~Inn2Server();
  Inn2Server(const Inn2Server&) = delete;
  Inn2Server& operator=(const Inn2Server&) = delete;

  int Port() const { return port_; }
  std::string Url() const { return "nntp://127.0.0.1:" + std::to_string(port_); }
  // The server goes at once, with its readers, as in a crash.
  void Kill();
  // Hands a posting to the server by IHAVE, outside the program under test.
  void Feed(const std::string& crlf_posting, const std::string& message_id) const;

 private:
  Inn2Server() = default;
  ProgramResult Fixture(const std::string& command) const;

  TempDir scratch_;
  std::string dir_;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace tavrin::testing
