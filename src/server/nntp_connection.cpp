/*
 * Carries one news connection over a non-blocking socket, plain or through TLS, and turns its
 * bytes into status lines and data blocks. Reading goes from ReadReply or ReadBlock through
 * ReadLine and Fill to ReadSome, writing from Send or SendBlock through WriteAll to WriteSome.
 * What arrived beyond the current line stays in buffer_ from start_ on, so the replies to several
 * commands sent together can be read one by one. ReadReply, ReadBlock, WriteAll and StartTls set
 * deadline_, and the waits below them share it. An ended connection throws ENntpConnectionLost and
 * other failures plain ENewsServer; callers decide by that whether to connect again.
 */
#include "server/nntp_connection.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/news_server.h"

namespace tavrin {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Keeps the other flags. A blocking read or write would wait in the kernel, where deadline_ has no
// effect; all waiting has to happen in poll.
void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A line as an error message may quote it: at most 200 bytes, control
// characters shown as "?".
std::string Quoted(std::string_view line) {
  std::string out;
  for (char c : line.substr(0, 200)) out.push_back(static_cast<unsigned char>(c) < 32 ? '?' : c);
  if (line.size() > 200) out += "...";
  return "\"" + out + "\"";
}

}  // namespace

NntpConnection NntpConnection::Open(const std::string& host, int port, NntpLimits limits) {
  const std::string peer = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    throw ENewsServer("connect", peer, ::gai_strerror(rc));
  }
  std::string reason = "no address";
  // One deadline for all addresses: with 15000 ms, a first address that fails after 10000 ms
  // leaves 5000 ms for the rest.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.connect_timeout_ms);
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    SetNonBlocking(fd);
    // EINPROGRESS is the normal answer of a non-blocking connect; the outcome is fetched after
    // poll.
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      reason = std::strerror(errno);
      ::close(fd);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // Rounded up, so that a remainder of 0.4 ms still waits 1 ms instead of counting as expired.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
    // A writable socket only means that the attempt is over; SO_ERROR tells whether it worked.
    if (ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
      ::freeaddrinfo(found);
      return NntpConnection(fd, peer, limits);
    }
    reason = ready == 0 ? "no answer within " + std::to_string(limits.connect_timeout_ms) + " ms"
                        : std::string(std::strerror(error != 0 ? error : errno));
    ::close(fd);
  }
  ::freeaddrinfo(found);
  // The reason comes from the last address for which a socket could be made; "no address" stands
  // when there was none.
  throw ENewsServer("connect", peer, reason);
}

// Takes ownership of fd, which the destructor closes. A socket handed in from outside may still be
// blocking, so the flag is set here too.
NntpConnection::NntpConnection(int fd, std::string peer, NntpLimits limits)
    : fd_(fd), peer_(std::move(peer)), limits_(limits) {
  SetNonBlocking(fd_);
}

// The descriptor and both TLS pointers are cleared in other, or its destructor would release what
// this object now uses. The deadline is not carried over, as each read or write sets a new one.
NntpConnection::NntpConnection(NntpConnection&& other) noexcept
    : fd_(other.fd_), peer_(std::move(other.peer_)), limits_(other.limits_), buffer_(std::move(other.buffer_)),
      start_(other.start_), last_reply_(std::move(other.last_reply_)), tls_context_(other.tls_context_),
      tls_(other.tls_) {
  other.fd_ = -1;
  other.tls_context_ = nullptr;
  other.tls_ = nullptr;
}

// SSL_set_fd leaves the descriptor with its owner, so freeing the TLS objects does not close it
// and it is closed here once.
NntpConnection::~NntpConnection() {
  CloseTls();
  if (fd_ >= 0) ::close(fd_);
}

// Clearing the pointers makes a second call harmless: after a failed handshake StartTls calls
// this, and the destructor does again.
void NntpConnection::CloseTls() {
  if (tls_ != nullptr) SSL_free(tls_);
  if (tls_context_ != nullptr) SSL_CTX_free(tls_context_);
  tls_ = nullptr;
  tls_context_ = nullptr;
}

namespace {

// OpenSSL's reasons for the last failure, oldest first.
std::string TlsErrors() {
  std::string text;
  // ERR_get_error takes each entry off the thread's queue, so the loop also empties it for the
  // next TLS call.
  for (unsigned long e; (e = ERR_get_error()) != 0;) {
    char line[256];
    ERR_error_string_n(e, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text.empty() ? "no reason given" : text;
}

}  // namespace

void NntpConnection::StartTls(const std::string& host) {
  // The error queue belongs to the thread, not the connection, and SSL_get_error looks into it: an
  // old entry would make a mere "wait" look like a failure. The reads and writes below clear it
  // for the same reason.
  ERR_clear_error();
  tls_context_ = SSL_CTX_new(TLS_client_method());
  if (tls_context_ == nullptr) Fail("TLS: " + TlsErrors());
  SSL_CTX_set_min_proto_version(tls_context_, TLS1_2_VERSION);
  SSL_CTX_set_verify(tls_context_, SSL_VERIFY_PEER, nullptr);
  // The system's authorities, or those SSL_CERT_FILE / SSL_CERT_DIR name.
  if (SSL_CTX_set_default_verify_paths(tls_context_) != 1) Fail("TLS: no trusted authorities: " + TlsErrors());
  tls_ = SSL_new(tls_context_);
  if (tls_ == nullptr) Fail("TLS: " + TlsErrors());
  // Lets SSL_write report a part as written, as send does, which WriteAll expects, and lets a
  // repeated call pass another address for the same bytes.
  SSL_set_mode(tls_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The certificate must name the host: an address as an address, a name as a name.
  in6_addr address{};
  // in6_addr has room for both kinds of address; only the return values matter, the bytes are not
  // used.
  const bool is_address = ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
  X509_VERIFY_PARAM* check = SSL_get0_param(tls_);
  if (is_address ? X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) != 1 : SSL_set1_host(tls_, host.c_str()) != 1) {
    Fail("TLS: cannot check the certificate against " + host);
  }
  // Sent with the first handshake message, so that a host serving several names can choose the
  // right certificate. The extension carries names only, never addresses.
  if (!is_address) SSL_set_tlsext_host_name(tls_, host.c_str());
  SSL_set_fd(tls_, fd_);
  // One limit for the whole handshake, however many rounds it takes.
  StartDeadline();
  for (;;) {
    const int rc = SSL_connect(tls_);
    if (rc == 1) return;
    const int why = SSL_get_error(tls_, rc);
    if (why == SSL_ERROR_WANT_READ) {
      WaitFor(POLLIN);
    } else if (why == SSL_ERROR_WANT_WRITE) {
      WaitFor(POLLOUT);
    } else {
      // Read before CloseTls frees tls_. When the certificate passed, the cause lies elsewhere and
      // OpenSSL's queue has to tell it.
      const long verified = SSL_get_verify_result(tls_);
      std::string reason = verified != X509_V_OK ? std::string("the server's certificate is not accepted: ") +
                                                       X509_verify_cert_error_string(verified)
                                                 : "the TLS handshake failed: " + TlsErrors();
      CloseTls();
      Fail(reason);
    }
  }
}

long NntpConnection::ReadSome(char* data, std::size_t size) {
  if (tls_ == nullptr) return ::read(fd_, data, size);
  ERR_clear_error();
  const int n = SSL_read(tls_, data, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)));
  if (n > 0) return n;
  switch (SSL_get_error(tls_, n)) {
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_WANT_READ:
      // Mimics a plain read with nothing to deliver, so Fill waits for POLLIN and comes back.
      errno = EAGAIN;
      return -1;
    case SSL_ERROR_WANT_WRITE:
      // TLS may have to write before it can read on. Fill would wait for POLLIN and could stall,
      // so the wait is done here and EINTR makes Fill repeat without another one.
      WaitFor(POLLOUT);
      errno = EINTR;  // try again at once
      return -1;
    case SSL_ERROR_SYSCALL:
      // Fill clears errno before the call, so 0 means that no system call reported an error.
      if (errno == 0) return 0;  // the peer closed without a TLS goodbye
      return -1;
    default:
      Lost("TLS: " + TlsErrors());
  }
}

long NntpConnection::WriteSome(const char* data, std::size_t size) {
  // MSG_NOSIGNAL turns a closed peer into EPIPE; without it SIGPIPE would by default end the
  // process.
  if (tls_ == nullptr) return ::send(fd_, data, size, MSG_NOSIGNAL);
  ERR_clear_error();
  const int n = SSL_write(tls_, data, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)));
  if (n > 0) return n;
  switch (SSL_get_error(tls_, n)) {
    case SSL_ERROR_WANT_WRITE:
      errno = EAGAIN;
      return -1;
    case SSL_ERROR_WANT_READ:
      WaitFor(POLLIN);
      errno = EINTR;
      return -1;
    case SSL_ERROR_SYSCALL:
      // Gives WriteAll a real reason to report, where strerror(0) would name a success.
      if (errno == 0) errno = EPIPE;
      return -1;
    default:
      Lost("TLS: " + TlsErrors());
  }
}

// For trouble that a new connection is not expected to cure, such as a malformed answer or a
// time-out; OnReader does not retry it.
void NntpConnection::Fail(const std::string& what) const { throw ENewsServer("NNTP", peer_, what); }

void NntpConnection::Lost(const std::string& what) const { throw ENntpConnectionLost("NNTP", peer_, what); }

void NntpConnection::StartDeadline() {
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.reply_timeout_ms);
}

// Hang-ups and socket errors also count as ready, and the read or write that follows reports them.
// The time left is computed anew after a signal, so interruptions cannot stretch the limit.
void NntpConnection::WaitFor(short events) {
  pollfd p{fd_, events, 0};
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
    const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) : 0;
    if (ready > 0) return;
    if (ready == 0) Fail("no complete answer within " + std::to_string(limits_.reply_timeout_ms) + " ms");
    if (errno != EINTR) Fail(std::string("poll: ") + std::strerror(errno));
  }
}

// Adds at most one chunk to buffer_. Returning with the size unchanged is how the end of the
// stream is told to ReadLine.
void NntpConnection::Fill() {
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  const std::size_t old = buffer_.size();
  // The bytes are read straight into the string; each way out of the loop that follows a read
  // without a wait cuts it back to what really arrived.
  buffer_.resize(old + kReadChunk);
  // A server that writes an answer in pieces waits for our ACK of the first
  // (Nagle) while we delay it (up to 40 ms): ask the kernel to ACK at once.
  // Linux clears the flag again by itself, so it is set before every read.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  for (;;) {
    errno = 0;
    const ssize_t n = ReadSome(buffer_.data() + old, kReadChunk);
    if (n > 0) {
      buffer_.resize(old + static_cast<std::size_t>(n));
      return;
    }
    if (n == 0) {
      buffer_.resize(old);
      return;  // the caller sees no progress: the stream ended
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitFor(POLLIN);
      continue;
    }
    if (errno == EINTR) continue;
    buffer_.resize(old);
    Lost(std::string("read: ") + std::strerror(errno));
  }
}

bool NntpConnection::ReadLine(std::string& line, std::size_t limit) {
  // Marks how far the search for LF has come, so a long line that arrives in many pieces is not
  // scanned from its start each time.
  std::size_t searched = start_;
  for (;;) {
    const std::size_t lf = buffer_.find('\n', searched);
    if (lf != std::string::npos) {
      std::size_t end = lf;
      // The CR is optional: a line ended by a bare LF is accepted as well.
      if (end > start_ && buffer_[end - 1] == '\r') --end;
      if (end - start_ > limit) Fail("a line of more than " + std::to_string(limit) + " bytes");
      line.assign(buffer_, start_, end - start_);
      start_ = lf + 1;
      return true;
    }
    // Checked on the unfinished line too, or a stream without any LF would fill memory.
    if (buffer_.size() - start_ > limit) Fail("a line of more than " + std::to_string(limit) + " bytes");
    searched = buffer_.size();
    // Keep the unread part at the front so the buffer does not grow
    // without end over a long session.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      // Positions move with the bytes: with 100 bytes held and start_ at 90, ten stay and searched
      // goes from 100 to 10.
      searched -= start_;
      start_ = 0;
    }
    // start_ is 0 here, so Fill will not clear the buffer first and comparing the sizes is
    // reliable.
    const std::size_t before = buffer_.size();
    Fill();
    if (buffer_.size() == before) {
      if (before > 0) Lost("the connection ended inside a line");
      return false;
    }
  }
}

NntpReply NntpConnection::ReadReply() {
  StartDeadline();
  NntpReply reply;
  if (!ReadLine(reply.line, limits_.max_status_line)) Lost("the server closed the connection");
  const std::string& l = reply.line;
  const bool digits = l.size() >= 3 && std::isdigit(static_cast<unsigned char>(l[0])) &&
                      std::isdigit(static_cast<unsigned char>(l[1])) && std::isdigit(static_cast<unsigned char>(l[2]));
  // "200 ready" and a bare "200" pass; "2000" fails for want of a blank, and "600" for its first
  // digit.
  if (!digits || (l.size() > 3 && l[3] != ' ') || l[0] < '1' || l[0] > '5') {
    Fail("a malformed status line " + Quoted(l));
  }
  reply.code = (l[0] - '0') * 100 + (l[1] - '0') * 10 + (l[2] - '0');
  // Stored before the check for 400, so that the error for the lost connection can still quote
  // what the server said.
  last_reply_ = l;
  // 400: the server ends the session (idle time-out, shutting down).
  if (reply.code == 400) Lost("the server ended the session: " + Quoted(l));
  return reply;
}

// The time limit covers all of bytes, however many partial writes it takes. A result of 0 or an
// interruption just goes round again.
void NntpConnection::WriteAll(std::string_view bytes) {
  StartDeadline();
  while (!bytes.empty()) {
    errno = 0;
    const ssize_t n = WriteSome(bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitFor(POLLOUT);
    } else if (n < 0 && errno != EINTR) {
      Lost(std::string("write: ") + std::strerror(errno));
    }
  }
}

void NntpConnection::Send(std::string_view line) {
  std::string out(line);
  out += "\r\n";
  WriteAll(out);
}

// Takes the next reply in the stream, so the replies to commands sent earlier must have been read
// before.
NntpReply NntpConnection::Command(std::string_view line) {
  Send(line);
  return ReadReply();
}

std::string NntpConnection::ReadBlock() {
  StartDeadline();
  std::string text, line;
  for (;;) {
    if (!ReadLine(line, limits_.max_data_line)) Lost("the connection ended inside a data block");
    // Tested before the dot is removed: a posting's line "." arrives as ".." and must not end the
    // block.
    if (line == ".") return text;
    const std::string_view content = (!line.empty() && line.front() == '.') ? std::string_view(line).substr(1) : line;
    // The 2 counts the CR LF about to be added; the limit is checked before the text grows.
    if (text.size() + content.size() + 2 > limits_.max_block) {
      Fail("a data block of more than " + std::to_string(limits_.max_block) + " bytes");
    }
    text.append(content).append("\r\n");
  }
}

void NntpConnection::SendBlock(std::string_view text) {
  std::string out;
  // Room for some added dots and CRs; a text that needs more just makes the string grow.
  out.reserve(text.size() + text.size() / 32 + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::size_t content_end = end;
    // Lines ending in LF or CR LF both go out with CR LF, and a last line without an end gets one.
    // Otherwise the final "." would not stand on a line of its own.
    if (content_end > pos && text[content_end - 1] == '\r') --content_end;
    // ".sig" goes out as "..sig"; ReadBlock does the reverse.
    if (text[pos] == '.') out.push_back('.');
    out.append(text.substr(pos, content_end - pos)).append("\r\n");
    pos = next;
  }
  out.append(".\r\n");
  WriteAll(out);
}

}  // namespace tavrin
