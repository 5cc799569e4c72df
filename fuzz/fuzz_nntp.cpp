// Fuzz body for what a news server sends: status lines and data blocks
// through the NNTP connection, and the header edit made before a posting
// is handed on.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz_bodies.h"
#include "server/nntp_connection.h"
#include "server/posting_text.h"

namespace tavrin::fuzz {
namespace {

// Everything the server says, then the end of the stream: the reader must
// come to an answer, a block or an ENewsServer, never a hang.
void ReadAsAServerSaysIt(std::string_view input) {
  int ends[2];
  Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair");
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  while (!input.empty()) {  // what does not fit into the socket is dropped
    const ssize_t n = ::send(ends[1], input.data(), input.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    input.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(ends[1]);
  NntpLimits limits;
  limits.reply_timeout_ms = 1000;
  limits.max_status_line = 64;
  limits.max_data_line = 256;
  limits.max_block = 2048;
  NntpConnection c(ends[0], "fuzz", limits);
  try {
    for (;;) {
      const NntpReply reply = c.ReadReply();
      Require(reply.code >= 100 && reply.code <= 599, "a status code out of range");
      if (reply.code / 100 != 2) continue;
      const std::string block = c.ReadBlock();
      Require(block.size() <= limits.max_block, "a block above its limit");
      Require(block.empty() || block.ends_with("\r\n"), "a block that does not end with CR LF");
    }
  } catch (const ENewsServer&) {
    // the expected end: the stream ran out, or the server broke the protocol
  }
}

void EditAsForAnotherGroup(std::string_view input) {
  const std::string text = NormalizeToCrLf(input);
  const std::string edited = EditHeaderForTransfer(text, {"fuzz.group", {"Xref"}, {"Path: not-for-mail"}});
  Require(HeaderFieldValue(edited, "Newsgroups") == "fuzz.group", "Newsgroups not set to the group");
  Require(HeaderFieldValue(edited, "Xref").empty(), "Xref kept");
  // The body (after the first empty line) is not touched.
  const std::size_t body = text.find("\r\n\r\n");
  if (body != std::string::npos && text.compare(0, 2, "\r\n") != 0) {
    Require(edited.ends_with(std::string_view(text).substr(body + 4)), "the body changed");
  }
}

}  // namespace

void FuzzNntp(std::string_view input) {
  ReadAsAServerSaysIt(input);
  EditAsForAnotherGroup(input);
}

}  // namespace tavrin::fuzz
