// The news server interface over NNTP (RFC 3977): a real news server such
// as INN2 named by nntp://[user[:password]@]host[:port], or nntps:// for
// NNTP inside TLS from the first byte (port 563, the certificate checked).
//
// Two connections at most, each opened at its first use and kept for the
// run: a reading one (MODE READER: groups, marks, postings, STAT, POST) and,
// only when something is stored, a feeding one for IHAVE, which a transit
// server such as innd takes only before MODE READER. A server that refuses
// IHAVE gets POST instead. Postings are read ahead in a window of pipelined
// ARTICLE commands, since one command at a time waits a round trip (and, with
// some servers, a delayed ACK) per posting.
//
// A connection that drops is opened again once; then the call fails with
// the server's last answer. What the server refuses (a Message-ID it has, a
// cancel it does not honour) is returned as false and kept in LastRefusal.
// The local folders (group state files of Touch) are a state folder given
// by the caller; the log goes to syslog (LOG_NEWS) and, verbose, to stderr.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/news_server.h"
#include "server/nntp_connection.h"

namespace tavrin {

struct NntpUrl {
  bool tls = false;
  std::string user, password;  // empty when the URL has none
  std::string host;
  int port = 119;
};

// nullopt with reason set when the URL is not nntp:// or nntps:// or is malformed.
std::optional<NntpUrl> ParseNntpUrl(const std::string& url, std::string& reason);

struct NntpOptions {
  NntpLimits limits;
  int read_ahead = 32;   // ARTICLE commands in flight at most
  bool verbose = false;  // log lines also to standard error
  // How long a cancel may take to show before the server counts as not
  // honouring it.
  int cancel_wait_ms = 1000;
};

class NntpServer final : public NewsServer {
 public:
  NntpServer(NntpUrl url, std::string state_folder, NntpOptions options = {});

  std::int32_t NewsGrpCount() override;
  std::string NewsGrpName(std::int32_t index) override;
  std::int32_t NewsGrpOpen(const std::string& name) override;
  std::int32_t NewsArtNoMin(std::int32_t handle) override;
  std::int32_t NewsArtNoMax(std::int32_t handle) override;
  std::string NewsArtText(std::int32_t handle, std::int32_t number) override;
  void NewsGrpClose(std::int32_t handle) override;
  bool NewsDeleteByMID(const std::string& message_id) override;
  bool NewsImport(const std::string& text, const std::string& group, bool flag1, bool flag2) override;
  bool NewsReplace(const std::string& message_id, const std::string& text,
                   const PostingLocation& current) override;
  // STAT, then the Xref and Newsgroups fields of HEAD.
  bool NewsGroupHolds(const std::string& group, const std::string& message_id) override;
  void ControlAddLog(const std::string& text, std::int32_t level) override;
  std::string ControlGetGroupsPath() override;
  std::string ControlGetMailsPath() override;
  std::string ControlGetPath() override;
  Refusal LastRefusal() const override { return last_refusal_; }
  Refusal LastPartialFailure() const override { return partial_failure_; }
  bool RereadsCheaply() const override { return false; }

 private:
  struct Marks {
    std::int32_t low = 0, high = 0;
    std::chrono::steady_clock::time_point read_at;
  };
  enum class Transfer { kStored, kRefused };

  // The reading connection, opened (greeting, login, MODE READER) when needed.
  NntpConnection& Reader();
  NntpConnection OpenConnection(bool reader);
  // Runs op on the reading connection; when the connection was lost, opens
  // it again and runs op once more. describe() names the operation in an error.
  template <class Describe, class Op>
  auto OnReader(Describe describe, Op op);
  // A command on the reading connection, after the answers still in flight.
  NntpReply Ask(NntpConnection& c, const std::string& command);
  // Reads and drops the answers to ARTICLE commands still in flight.
  void DrainReadAhead(NntpConnection& c);
  void ForgetReadAhead();
  // GROUP name; throws with the server's answer when it refuses.
  Marks SelectGroup(NntpConnection& c, const std::string& name);
  const Marks& FreshMarks(const std::string& name);
  std::string ReadArticle(NntpConnection& c, const std::string& group, std::int32_t number);
  const std::string& HandleGroup(const char* operation, std::int32_t handle) const;
  [[noreturn]] void Refused(const std::string& operation, const NntpReply& reply) const;

  // Hands a posting to the server (IHAVE, or POST where IHAVE is refused),
  // filed into group when it is not empty.
  Transfer Send(const std::string& operation, const std::string& crlf_text, const std::string& group = "");
  Transfer SendByIhave(const std::string& operation, const std::string& text, const std::string& mid);
  Transfer SendByPost(const std::string& operation, const std::string& text);
  Transfer Refuse(const std::string& what, const NntpReply& reply);
  // 223 or 430 for a Message-ID on the reading connection.
  bool Holds(const std::string& mid);
  // The header of that posting (HEAD); empty when the server has none.
  std::string HeadOf(const std::string& mid);
  void Notice(const std::string& text);
  // This host's name for the Message-IDs and senders Tavrin makes.
  const std::string& HostName();

  NntpUrl url_;
  std::string peer_;  // host:port, never the password
  std::string state_folder_;
  NntpOptions options_;
  std::unique_ptr<NntpConnection> reader_, feeder_;
  bool ihave_refused_ = false;  // the server takes postings only by POST
  std::optional<std::vector<std::string>> groups_;
  std::map<std::int32_t, std::string> handles_;
  std::int32_t next_handle_ = 1;
  std::string selected_;  // the group the reading connection has selected
  std::map<std::string, Marks> marks_;
  // ARTICLE commands sent but not yet read, for the selected group.
  std::deque<std::int32_t> in_flight_;
  Refusal last_refusal_;
  Refusal partial_failure_;  // of the last NewsReplace
  bool told_replace_refused_ = false;
  bool told_copy_refused_ = false;
  std::string host_name_;  // found once, with its domain
  unsigned id_counter_ = 0;  // for the Message-IDs Tavrin makes
};

}  // namespace tavrin
