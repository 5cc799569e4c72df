// One NNTP connection (RFC 3977) as the NNTP backend uses it: commands out,
// status lines and multi-line data blocks in, each with a time limit and a
// size limit, so that a server that breaks off, stalls or sends garbage gives
// a clear error naming the server and what it sent, never a hang. Bytes are
// passed through unchanged apart from the dot-stuffing of data blocks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/news_server.h"

struct ssl_st;
struct ssl_ctx_st;

namespace tavrin {

struct NntpLimits {
  int connect_timeout_ms = 15000;        // for the connection, over all addresses of the name
  // For a whole status line, data block, write or TLS handshake: a server
  // that sends a byte now and then cannot hold a run without end.
  int reply_timeout_ms = 60000;
  std::size_t max_status_line = 4096;    // RFC 3977 allows 512 octets
  std::size_t max_data_line = 1 << 20;   // a line of a posting
  std::size_t max_block = 64u << 20;     // a whole posting
};

// The connection ended (closed, reset, or the server said 400 and left):
// the one failure after which opening a new connection may help.
class ENntpConnectionLost : public ENewsServer {
 public:
  using ENewsServer::ENewsServer;
  const char* Kind() const noexcept override { return "ENntpConnectionLost"; }
};

struct NntpReply {
  int code = 0;
  std::string line;  // the whole status line, without CR LF
};

class NntpConnection {
 public:
  // Connects to host:port (a name or an address) within the connect time
  // limit. Throws ENewsServer naming the server when that fails.
  static NntpConnection Open(const std::string& host, int port, NntpLimits limits = {});
  // Speaks TLS from here on (nntps: before the greeting). The server's
  // certificate must chain to a trusted authority (the system's, or the
  // file named by SSL_CERT_FILE) and name host. Throws ENewsServer with
  // the reason when the handshake or the check fails.
  void StartTls(const std::string& host);
  // Takes over a connected socket (the tests hand in one end of a socketpair).
  NntpConnection(int fd, std::string peer, NntpLimits limits = {});
  ~NntpConnection();
  NntpConnection(NntpConnection&& other) noexcept;
  NntpConnection& operator=(NntpConnection&&) = delete;
  NntpConnection(const NntpConnection&) = delete;

  // The next status line: three digits, then a blank or the line's end.
  NntpReply ReadReply();
  // Sends one command line (CR LF added) and reads its status line.
  NntpReply Command(std::string_view line);
  // Sends a command line without waiting for the answer (pipelining).
  void Send(std::string_view line);
  // Sends several command lines, each already ending in CR LF, at once.
  void SendRaw(std::string_view lines) { WriteAll(lines); }
  // The data block after a 2xx reply, up to the line ".": lines with CR LF
  // ends, a leading dot of a stuffed line removed.
  std::string ReadBlock();
  // Sends text as a data block: each line CR LF terminated, lines that begin
  // with "." stuffed, then the terminating ".".
  void SendBlock(std::string_view text);

  const std::string& Peer() const { return peer_; }
  // The last status line the server sent (empty before the first).
  const std::string& LastReply() const { return last_reply_; }

 private:
  [[noreturn]] void Fail(const std::string& what) const;
  [[noreturn]] void Lost(const std::string& what) const;
  // One line without its CR LF; false at a clean end of the stream.
  bool ReadLine(std::string& line, std::size_t limit);
  void Fill();
  void WriteAll(std::string_view bytes);
  // Starts the time limit of one whole reply, block, write or handshake.
  void StartDeadline();
  // Waits until the socket is ready, within the running time limit.
  void WaitFor(short events);
  // One read or write of at most size bytes, through TLS when it is on:
  // the count (0 at the end of the stream), or -1 with errno EAGAIN after
  // waiting for what TLS needs.
  long ReadSome(char* data, std::size_t size);
  long WriteSome(const char* data, std::size_t size);
  void CloseTls();

  int fd_ = -1;
  std::string peer_;
  NntpLimits limits_;
  std::string buffer_;
  std::size_t start_ = 0;  // first unread byte of buffer_
  std::string last_reply_;
  ssl_ctx_st* tls_context_ = nullptr;
  ssl_st* tls_ = nullptr;
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace tavrin
