/*
 * Runs a local INN2 server through the fixture script, called by bash with a command word, the
 * instance folder and, for start, a port and group names. Start checks what it needs first and
 * sets running_ only after the script exited with 0, so the destructor sends stop just to a server
 * that came up and was not killed. Feed bypasses the script and speaks NNTP to the port directly.
 */
#include "support/inn2_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/nntp_connection.h"
#include "support/loopback.h"

#ifndef TAVRIN_INN2_FIXTURE
#error "TAVRIN_INN2_FIXTURE must name tests/support/inn2-fixture.sh"
#endif

namespace tavrin::testing {
namespace {

// A port nobody listens on now (the fixture refuses one in use, so a race
// with another test ends in a clear start failure, not a wrong server).
int FreePort() {
  // ListenOnLoopback fills port through its reference; the socket is closed again at once so that
  // the server can bind the number.
  int port = 0;
  ::close(ListenOnLoopback(port));
  return port;
}

}  // namespace

std::unique_ptr<Inn2Server> Inn2Server::Start(const std::vector<std::string>& groups, std::string& reason) {
  if (::geteuid() != 0) {
    reason = "the INN2 fixture needs root (innd runs as user news)";
    return nullptr;
  }
  if (::access("/usr/lib/news/bin/innd", X_OK) != 0) {
    reason = "inn2 is not installed (scripts/install-deps.sh installs it)";
    return nullptr;
  }
  // From here on an early return destroys the object and with it the scratch folder; running_ is
  // still false then, so no stop is sent.
  std::unique_ptr<Inn2Server> server(new Inn2Server());
  // The scratch folder is private to root; user news must reach into it.
  ::chmod(server->scratch_.Path().c_str(), 0711);
  server->dir_ = server->scratch_.File("inn");
  server->port_ = FreePort();
  std::vector<std::string> argv = {"/bin/bash", TAVRIN_INN2_FIXTURE, "start", server->dir_,
                                   std::to_string(server->port_)};
  argv.insert(argv.end(), groups.begin(), groups.end());
  const ProgramResult started = RunProgram(argv);
  if (started.exit_status != 0) {
    reason = "the INN2 fixture did not start: " + started.err;
    return nullptr;
  }
  server->running_ = true;
  return server;
}

ProgramResult Inn2Server::Fixture(const std::string& command) const {
  return RunProgram({"/bin/bash", TAVRIN_INN2_FIXTURE, command, dir_});
}

Inn2Server::~Inn2Server() {
  if (running_) Fixture("stop");
}

void Inn2Server::Kill() {
  Fixture("kill");
  // Keeps the destructor from sending stop to a server that is already gone.
  running_ = false;
}

void Inn2Server::Feed(const std::string& crlf_posting, const std::string& message_id) const {
  NntpConnection c = NntpConnection::Open("127.0.0.1", port_);
  if (c.ReadReply().code != 200) throw std::runtime_error("INN2 did not greet: " + c.LastReply());
  // IHAVE has two stages: 335 asks for the article, and 235 confirms it after the block was sent.
  if (c.Command("IHAVE " + message_id).code != 335) throw std::runtime_error("IHAVE refused: " + c.LastReply());
  c.SendBlock(crlf_posting);
  if (c.ReadReply().code != 235) throw std::runtime_error("IHAVE failed: " + c.LastReply());
}

}  // namespace tavrin::testing
