// The NNTP connection against a scripted peer on the other end of a
// socketpair: replies and data blocks as servers send them, and the broken
// answers a client must survive with a clear error instead of a hang.
#include "server/nntp_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "server/news_server.h"

namespace tavrin {
namespace {

// The server side: sends its bytes, keeps what the client wrote, and holds
// the connection open (stalls) unless told to close it.
class ScriptedPeer {
 public:
  ScriptedPeer(std::string send, bool close_after) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    client_fd = fds[0];
    server_fd_ = fds[1];
    thread_ = std::thread([this, send = std::move(send), close_after] {
      std::string_view rest = send;
      while (!rest.empty()) {
        const ssize_t n = ::send(server_fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      if (close_after) ::shutdown(server_fd_, SHUT_WR);
      char buffer[4096];
      for (ssize_t n; (n = ::read(server_fd_, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    });
  }
  ~ScriptedPeer() {
    if (thread_.joinable()) {
      ::shutdown(server_fd_, SHUT_RDWR);
      thread_.join();
    }
    ::close(server_fd_);
  }
  // Everything the client wrote, once it has closed its end.
  const std::string& ReceivedAll() {
    thread_.join();
    return received;
  }
  int client_fd = -1;
  std::string received;

 private:
  int server_fd_ = -1;
  std::thread thread_;
};

NntpLimits QuickLimits() {
  NntpLimits limits;
  limits.reply_timeout_ms = 300;
  return limits;
}

TEST(NntpConnectionTest, RepliesAndDataBlocksComeBackByteForByte) {
  ScriptedPeer peer(
      "200 news.example ready\r\n"
      "220 3 <a@b> article\r\n"
      "Subject: Gr\xfc\xdf\x65\r\n\r\n..beginnt mit Punkt\r\n..\r\n\r\nEnde\r\n.\r\n"
      "223 3 <a@b>\r\n",
      true);
  NntpConnection c(peer.client_fd, "test", QuickLimits());
  NntpReply hello = c.ReadReply();
  EXPECT_EQ(hello.code, 200);
  EXPECT_EQ(hello.line, "200 news.example ready");
  EXPECT_EQ(c.Command("ARTICLE 3").code, 220);
  EXPECT_EQ(c.ReadBlock(), "Subject: Gr\xfc\xdf\x65\r\n\r\n.beginnt mit Punkt\r\n.\r\n\r\nEnde\r\n");
  EXPECT_EQ(c.Command("STAT 3").code, 223);
}

TEST(NntpConnectionTest, SentBlocksAreDotStuffedAndEndWithTheDotLine) {
  std::string written;
  {
    ScriptedPeer peer("", false);
    {
      NntpConnection c(peer.client_fd, "test", QuickLimits());
      c.Send("IHAVE <a@b>");
      c.SendBlock("Subject: s\r\n\r\n.punkt\r\nohne Zeilenende");
    }
    written = peer.ReceivedAll();  // the client end is closed: the peer has read to the end
  }
  EXPECT_EQ(written, "IHAVE <a@b>\r\nSubject: s\r\n\r\n..punkt\r\nohne Zeilenende\r\n.\r\n");
}

TEST(NntpConnectionTest, BrokenAnswersEndWithAClearError) {
  struct Case {
    const char* name;
    std::string send;
    bool close_after;
    bool block;                // read a data block after the reply
    const char* expected;      // part of the error message
  };
  const Case cases[] = {
      {"status line of 1 MB", "200 " + std::string(1 << 20, 'x') + "\r\n", true, false, "a line of more than 4096 bytes"},
      {"malformed status line", "hello there\r\n", true, false, "a malformed status line \"hello there\""},
      {"status code out of range", "999 what\r\n", true, false, "malformed status line"},
      {"silence", "", false, false, "no complete answer within 300 ms"},
      {"closed at once", "", true, false, "the server closed the connection"},
      {"article that never ends", "220 1 <a@b>\r\nSubject: s\r\n\r\nbody\r\n", false, true, "no complete answer within 300 ms"},
      {"connection ends in a block", "220 1 <a@b>\r\nSubject: s\r\n", true, true, "inside a data block"},
      {"connection ends in a line", "220 1 <a@b>\r\nSubject: s", true, true, "inside a line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.send, c.close_after);
    NntpConnection connection(peer.client_fd, "news.example:119", QuickLimits());
    try {
      connection.ReadReply();
      if (c.block) connection.ReadBlock();
      ADD_FAILURE() << "no error";
    } catch (const ENewsServer& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("news.example:119"), std::string::npos) << e.what();
    }
  }
}

// A server that drips its answer, one byte at a time, gets as long for the
// whole reply as a silent one gets for the first byte: no longer.
TEST(NntpConnectionTest, ADrippingServerEndsWithinTheLimitOfOneReply) {
  struct Case {
    const char* name;
    std::string head;     // sent at once
    std::string drip;     // then one byte every 50 ms
    bool block;
  };
  const Case cases[] = {
      {"status line", "", "200 news.example ready and very slow about it\r\n", false},
      {"data block", "220 1 <a@b>\r\n", "Subject: s\r\n\r\nein langer Text, Byte um Byte\r\n.\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::thread dripper([fd = fds[1], c] {
      ::send(fd, c.head.data(), c.head.size(), MSG_NOSIGNAL);
      for (char byte : c.drip) {
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ::close(fd);
    });
    NntpConnection connection(fds[0], "news.example:119", QuickLimits());
    try {
      connection.ReadReply();
      if (c.block) connection.ReadBlock();
      ADD_FAILURE() << "the whole answer was taken";
    } catch (const ENewsServer& e) {
      EXPECT_NE(std::string(e.what()).find("no complete answer within 300 ms"), std::string::npos) << e.what();
    }
    ::shutdown(fds[0], SHUT_RDWR);
    dripper.join();
  }
}

TEST(NntpConnectionTest, ARefusedConnectionNamesTheServer) {
  // Port 1 on the loopback: nobody listens there.
  try {
    NntpConnection::Open("127.0.0.1", 1, QuickLimits());
    ADD_FAILURE() << "connected";
  } catch (const ENewsServer& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:1"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tavrin
