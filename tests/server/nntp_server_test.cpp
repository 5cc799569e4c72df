// The NNTP backend against a small fake news server on 127.0.0.1: the
// group list, the marks, postings by number with their gaps, the login,
// and what the backend must refuse to guess.
#include "server/nntp_server.h"

#include "support/loopback.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tavrin {
namespace {

// Answers each client, command by command, from a table (a command line to
// its whole answer); anything else gets "500 What?". An answer that ends in
// kHangUp closes that connection after its text, as a server that drops a
// reader does. An answer that begins with kHangUpOnce is sent the first
// time as its first line and a hang-up, later as the rest. Clients are served
// one thread each, as they come.
constexpr std::string_view kHangUp = "<hang up>";
constexpr std::string_view kHangUpOnce = "<hang up once>";

class FakeNntpServer {
 public:
  explicit FakeNntpServer(std::map<std::string, std::string> answers, std::string greeting = "200 fake ready\r\n")
      : answers_(std::move(answers)), greeting_(std::move(greeting)) {
    listen_fd_ = testing::ListenOnLoopback(port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~FakeNntpServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    acceptor_.join();
    for (auto& t : clients_) t.join();
  }
  int port = 0;
  std::atomic<int> connections{0};
  // Every line the clients sent, commands and posted text alike.
  std::vector<std::string> Commands() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  std::atomic<bool> hung_up_once_{false};

 private:
  void Accept() {
    for (int fd; (fd = ::accept(listen_fd_, nullptr, nullptr)) >= 0;) {
      ++connections;
      clients_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    Write(fd, greeting_);
    std::string pending;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
        const std::string command = pending.substr(0, end);
        pending.erase(0, end + 2);
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          commands_.push_back(command);
        }
        std::string_view answer = Answer(command);
        bool hang_up = answer.ends_with(kHangUp);
        if (hang_up) answer.remove_suffix(kHangUp.size());
        if (answer.starts_with(kHangUpOnce)) {
          answer.remove_prefix(kHangUpOnce.size());
          const std::size_t first_line = answer.find("\r\n") + 2;
          hang_up = !hung_up_once_.exchange(true);
          answer = hang_up ? answer.substr(0, first_line) : answer.substr(first_line);
        }
        Write(fd, answer);
        if (hang_up) {
          ::close(fd);
          return;
        }
      }
    }
    ::close(fd);
  }
  // The exact command's answer, else that of the longest key ending in "*"
  // that the command starts with.
  std::string_view Answer(const std::string& command) const {
    if (const auto found = answers_.find(command); found != answers_.end()) return found->second;
    std::string_view best = "500 What?\r\n";
    std::size_t best_length = 0;
    for (const auto& [key, answer] : answers_) {
      if (!key.ends_with('*')) continue;
      const std::string_view prefix = std::string_view(key).substr(0, key.size() - 1);
      if (command.starts_with(prefix) && prefix.size() + 1 > best_length) {
        best = answer;
        best_length = prefix.size() + 1;
      }
    }
    return best;
  }
  static void Write(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  const std::map<std::string, std::string> answers_;
  std::string greeting_;
  std::mutex mutex_;
  std::vector<std::string> commands_;
  int listen_fd_ = -1;
  std::thread acceptor_;
  std::vector<std::thread> clients_;
};

NntpUrl Local(int port, std::string user = "", std::string password = "") {
  return {false, std::move(user), std::move(password), "127.0.0.1", port};
}

const std::map<std::string, std::string> kServer = {
    {"MODE READER", "200 reader\r\n"},
    {"LIST ACTIVE", "215 list\r\nde.test 0000000004 0000000002 y\r\nde.leer 0000000000 0000000001 y\r\n.\r\n"},
    {"GROUP de.test", "211 2 2 4 de.test\r\n"},
    {"GROUP de.leer", "211 0 1 0 de.leer\r\n"},
    {"GROUP de.weg", "411 no such group\r\n"},
    {"ARTICLE 2", "220 2 <a@x> article\r\nSubject: \xe4\r\n\r\n..Punkt\r\n.\r\n"},
    {"ARTICLE 3", "423 no such article number in this group\r\n"},
    {"ARTICLE 4", "430 gone\r\n"},
};

TEST(NntpServerTest, GroupsMarksAndPostingsAsTheRunReadsThem) {
  FakeNntpServer fake(kServer);
  NntpServer server(Local(fake.port), "/tmp/state");
  ASSERT_EQ(server.NewsGrpCount(), 2);
  EXPECT_EQ(server.NewsGrpName(0), "de.test");
  EXPECT_EQ(server.NewsGrpName(1), "de.leer");
  const std::int32_t h = server.NewsGrpOpen("de.test");
  EXPECT_EQ(server.NewsArtNoMin(h), 2);
  EXPECT_EQ(server.NewsArtNoMax(h), 4);
  EXPECT_EQ(server.NewsArtText(h, 2), "Subject: \xe4\r\n\r\n.Punkt\r\n");
  EXPECT_EQ(server.NewsArtText(h, 3), "");  // a gap
  EXPECT_THROW(server.NewsArtText(h, 4), ENewsServer);
  const std::int32_t empty = server.NewsGrpOpen("de.leer");
  EXPECT_GT(server.NewsArtNoMin(empty), server.NewsArtNoMax(empty));
  try {
    server.NewsGrpOpen("de.weg");
    ADD_FAILURE() << "opened";
  } catch (const ENewsServer& e) {
    EXPECT_NE(std::string(e.what()).find("411 no such group"), std::string::npos) << e.what();
  }
  EXPECT_EQ(server.ControlGetPath(), "/tmp/state/");
  EXPECT_EQ(server.ControlGetGroupsPath(), "/tmp/state/Groups/");
  EXPECT_THROW(server.ControlGetMailsPath(), ENewsServer);
}

TEST(NntpServerTest, ADroppedConnectionIsOpenedAgainOnceThenTheCallFailsWithTheLastAnswer) {
  auto answers = kServer;
  // The first ARTICLE finds the reader dropped (an idle time-out); the
  // connection is opened again, the group selected again, and the posting
  // comes. A LIST ACTIVE is dropped every time: the second drop is the end.
  answers["ARTICLE 2"] = std::string(kHangUpOnce) + "400 idle for too long\r\n" + answers["ARTICLE 2"];
  answers["LIST ACTIVE"] = "400 shutting down\r\n" + std::string(kHangUp);
  FakeNntpServer fake(answers);
  NntpServer server(Local(fake.port), "/tmp/state");
  const std::int32_t h = server.NewsGrpOpen("de.test");
  EXPECT_EQ(server.NewsArtText(h, 2), "Subject: \xe4\r\n\r\n.Punkt\r\n");
  EXPECT_EQ(fake.connections, 2);
  try {
    server.NewsGrpCount();
    ADD_FAILURE() << "listed";
  } catch (const ENewsServer& e) {
    EXPECT_NE(std::string(e.what()).find("LIST ACTIVE"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("again after connecting anew"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("400 shutting down"), std::string::npos) << e.what();
  }
  EXPECT_EQ(fake.connections, 3);
}

TEST(NntpServerTest, AReaderThatMayNotFeedPostsInsteadAndARefusalIsKeptWithTheServersWords) {
  auto answers = kServer;
  answers["IHAVE <n@x>"] = "480 IHAVE command disabled by administrator\r\n";
  answers["POST"] = "340 send it\r\n";
  // What POST sends: the fields the server sets are gone, Newsgroups names the target.
  answers["Newsgroups: de.ziel"] = "";
  answers["Message-ID: <n@x>"] = "";
  answers[""] = "";
  answers["body"] = "";
  answers["."] = "441 435 Duplicate\r\n";
  FakeNntpServer fake(answers);
  NntpServer server(Local(fake.port), "/tmp/state");
  const std::string posting =
      "Path: a!b\r\nXref: h de.test:2\r\nNewsgroups: de.test\r\nMessage-ID: <n@x>\r\n\r\nbody\r\n";
  EXPECT_FALSE(server.NewsImport(posting, "de.ziel", true, false));
  EXPECT_NE(server.LastRefusal().English().find("441 435 Duplicate"), std::string::npos) << server.LastRefusal().English();
}

TEST(NntpServerTest, TheLoginGoesFirstAndItsPasswordIsNeverShown) {
  auto answers = kServer;
  answers["AUTHINFO USER anna"] = "381 password please\r\n";
  answers["AUTHINFO PASS geheim"] = "481 no\r\n";
  FakeNntpServer fake(answers);
  NntpServer server(Local(fake.port, "anna", "geheim"), "/tmp/state");
  try {
    server.NewsGrpCount();
    ADD_FAILURE() << "logged in";
  } catch (const ENewsServer& e) {
    EXPECT_NE(std::string(e.what()).find("481 no"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("geheim"), std::string::npos) << e.what();
  }
}

TEST(NntpServerTest, AServerThatDoesNotGreetIsRefused) {
  FakeNntpServer fake(kServer, "502 go away\r\n");
  NntpServer server(Local(fake.port), "/tmp/state");
  try {
    server.NewsGrpCount();
    ADD_FAILURE() << "connected";
  } catch (const ENewsServer& e) {
    EXPECT_NE(std::string(e.what()).find("502 go away"), std::string::npos) << e.what();
  }
}

TEST(NntpServerTest, Urls) {
  struct Case {
    const char* url;
    bool ok;
    bool tls;
    const char *user, *password, *host;
    int port;
  };
  const Case cases[] = {
      {"nntp://news.example", true, false, "", "", "news.example", 119},
      {"nntp://news.example:1190/", true, false, "", "", "news.example", 1190},
      {"nntps://anna:ge:heim@news.example", true, true, "anna", "ge:heim", "news.example", 563},
      {"nntp://[::1]:8119", true, false, "", "", "::1", 8119},
      {"nntp://news.example:0", false, false, "", "", "", 0},
      {"nntp://news.example:x", false, false, "", "", "", 0},
      {"nntp://", false, false, "", "", "", 0},
      {"store:/x", false, false, "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string reason;
    const auto parsed = ParseNntpUrl(c.url, reason);
    ASSERT_EQ(parsed.has_value(), c.ok) << reason;
    if (!parsed) continue;
    EXPECT_EQ(parsed->tls, c.tls);
    EXPECT_EQ(parsed->user, c.user);
    EXPECT_EQ(parsed->password, c.password);
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
  }
}

// tavrin over a news server: a posting whose second Message-ID field names
// another posting replaces itself and cancels its own ID only; the other
// posting still reaches the script (CheckXPostingsOnlyOnce=1) and is
// replaced in its turn.
TEST(NntpServerTest, ASecondMessageIdFieldCancelsNothingAndHidesNothing) {
  auto answers = kServer;
  answers["LIST ACTIVE"] = "215 list\r\nde.test 0000000002 0000000001 y\r\n.\r\n";
  answers["GROUP de.test"] = "211 2 1 2 de.test\r\n";
  answers["ARTICLE 1"] =
      "220 1 <own@x> article\r\nNewsgroups: de.test\r\nMessage-ID:<own@x>\r\nMessage-ID: <victim@y>\r\n"
      "Subject: AW: h\r\n\r\nb\r\n.\r\n";
  answers["ARTICLE 2"] =
      "220 2 <victim@y> article\r\nNewsgroups: de.test\r\nMessage-ID: <victim@y>\r\nSubject: AW: v\r\n\r\nb\r\n.\r\n";
  for (const std::string id : {"<own@x>", "<victim@y>"}) {
    answers["STAT " + id] = "223 0 " + id + "\r\n";
    answers["HEAD " + id] = "221 0 " + id + "\r\nNewsgroups: de.test\r\nMessage-ID: " + id + "\r\n.\r\n";
  }
  answers["IHAVE *"] = "335 send it\r\n";
  answers["."] = "235 thanks\r\n";
  answers["*"] = "";  // the lines of a posting sent
  FakeNntpServer fake(answers);
  testing::TempDir home;
  home.Write("tavrin.def",
             "Do Inc Counter \"gesehen\"\r\nIf Header(\"Subject\") like \"^AW: \"\r\n"
             "  Set %ID% = Copy(Header(\"Subject\"), 5, 1)\r\n  Message-ID: <neu-%ID%@x>\r\n  Do Save Changes\r\nEndIf\r\n");
  home.Write("tavrin.ini",
             "[Settings]\r\nTestOnly=0\r\nNewGroups_TestMax=0\r\nMailInfo=0\r\n[Display]\r\nShowResultAlways=1\r\n");
  const auto run = testing::RunProgram({testing::BuildPath("src/app/tavrin"), "--home", home.Path(), "--console",
                                        "--server", "nntp://127.0.0.1:" + std::to_string(fake.port)},
                                       {"XDG_CONFIG_HOME=" + home.File("config"), "TAVRIN_HOME=", "TAVRIN_SERVER="});
  // This server takes cancels but carries none out: the victim's old text
  // stays beside its new one, which is a failure of that posting.
  EXPECT_EQ(run.exit_status, 5) << run.err;
  EXPECT_NE(run.out.find("gesehen: 2\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("aber der alte Artikel bleibt: der Server hat den Cancel von <victim@y> angenommen"),
            std::string::npos)
      << run.out;
  // The only cancel is the victim's own, sent after its own new text.
  const auto commands = fake.Commands();
  const auto cancel = std::find(commands.begin(), commands.end(), "Control: cancel <victim@y>");
  const auto own_replace = std::find(commands.begin(), commands.end(), "IHAVE <neu-v@x>");
  ASSERT_NE(cancel, commands.end());
  EXPECT_LT(own_replace, cancel);
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const std::string& c) { return c.starts_with("Control: cancel"); }),
            1);
}

// The answers of a server whose de.test holds two postings <PREFIX1@x>
// and <PREFIX2@x> (LIST ACTIVE names them and the extra groups).
void AddTwoPostings(std::map<std::string, std::string>& answers, const std::string& prefix,
                    const std::string& other_groups = "") {
  answers["LIST ACTIVE"] = "215 list\r\nde.test 0000000002 0000000001 y\r\n" + other_groups + ".\r\n";
  answers["GROUP de.test"] = "211 2 1 2 de.test\r\n";
  for (const int n : {1, 2}) {
    const std::string id = "<" + prefix + std::to_string(n) + "@x>";
    answers["ARTICLE " + std::to_string(n)] = "220 " + std::to_string(n) + " " + id +
                                              " article\r\nNewsgroups: de.test\r\nMessage-ID: " + id +
                                              "\r\nSubject: alt\r\n\r\nb\r\n.\r\n";
  }
}

// tavrin over the fake server, with the home's script and settings.
testing::ProgramResult TavrinOver(const FakeNntpServer& fake, const testing::TempDir& home) {
  return testing::RunProgram({testing::BuildPath("src/app/tavrin"), "--home", home.Path(), "--console", "--server",
                              "nntp://127.0.0.1:" + std::to_string(fake.port)},
                             {"XDG_CONFIG_HOME=" + home.File("config"), "TAVRIN_HOME=", "TAVRIN_SERVER="});
}

// What the server refuses is a failure of that posting with the server's
// words (counted apart, exit status 5), and the run goes on: a cancel it
// refuses after taking the new text (both versions stay, no rescue copy is
// needed), an IHAVE refused at once, a POST refused (the old posting stays,
// the new text is kept in a rescue copy).
TEST(NntpServerTest, ARefusalOfTheServerIsAFailureOfThatPostingAndTheRunGoesOn) {
  const struct {
    const char* name;
    std::map<std::string, std::string> answers;
    bool rescued;
  } rows[] = {
      {"the cancel refused",
       {{"IHAVE *", "335 send it\r\n"}, {"IHAVE <tavrin.*", "437 no cancels here\r\n"}, {".", "235 thanks\r\n"}},
       false},
      {"IHAVE refused at once", {{"IHAVE *", "437 rejected at once\r\n"}}, true},
      {"POST refused",
       {{"IHAVE *", "480 IHAVE disabled\r\n"}, {"POST", "340 send it\r\n"}, {".", "441 posting failed\r\n"}},
       true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto answers = kServer;
    AddTwoPostings(answers, "p");
    for (const int n : {1, 2}) {
      const std::string id = "<p" + std::to_string(n) + "@x>";
      answers["STAT " + id] = "223 0 " + id + "\r\n";
      answers["HEAD " + id] = "221 0 " + id + "\r\nNewsgroups: de.test\r\nMessage-ID: " + id + "\r\n.\r\n";
    }
    answers["*"] = "";  // the lines of a posting sent
    for (const auto& [key, answer] : r.answers) answers[key] = answer;
    FakeNntpServer fake(answers);
    testing::TempDir home;
    home.Write("tavrin.def", "Do Inc Counter \"gesehen\"\r\nMessage-ID: <neu-%Header(\"Message-ID\")%>\r\n"
                             "Do Save Changes\r\n");
    home.Write("tavrin.ini",
               "[Settings]\r\nTestOnly=0\r\nNewGroups_TestMax=0\r\nMailInfo=0\r\n[Display]\r\nShowResultAlways=1\r\n");
    const auto run = TavrinOver(fake, home);
    EXPECT_EQ(run.exit_status, 5) << run.out << run.err;
    EXPECT_NE(run.out.find("gesehen: 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("- Fehlgeschlagen: 2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("- Ver\xc3\xa4ndert: 0\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("(Kopie: ") != std::string::npos, r.rescued) << run.out;
  }
}

// A news server refuses a copy under a Message-ID it has: the run says so
// once, with the setting that gives copies their own.
TEST(NntpServerTest, TheFirstCopyRefusedAsADuplicateNamesTheSettingOnce) {
  auto answers = kServer;
  AddTwoPostings(answers, "d", "de.ziel 0 1 y\r\n");
  for (const int n : {1, 2}) answers["STAT <d" + std::to_string(n) + "@x>"] = "430 no such article\r\n";
  answers["IHAVE *"] = "435 Duplicate\r\n";
  FakeNntpServer fake(answers);
  testing::TempDir home;
  home.Write("tavrin.def", "Do Copy to Group \"de.ziel\"\r\n");
  home.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\nNewGroups_TestMax=0\r\nMailInfo=0\r\nIgnoreGroups=^de\\.ziel$\r\n"
                           "[Display]\r\nShowResultAlways=1\r\n");
  const auto run = TavrinOver(fake, home);
  EXPECT_EQ(run.exit_status, 5) << run.out << run.err;
  const std::string notice = "give copies their own with AddToMessageID in tavrin.ini";
  const std::size_t first = run.err.find(notice);
  ASSERT_NE(first, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(notice, first + 1), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tavrin
