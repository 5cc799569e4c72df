// The news server interface over NNTP (RFC 3977): a real news server such
// as INN2 named by nntp://[user[:password]@]host[:port]. One connection per
// run, opened at the first call and kept. Reading is built: the group list
// (LIST ACTIVE), the marks (GROUP), postings by number (ARTICLE; 423 is a
// gap). Storing and deleting over NNTP are not built yet and say so.
// The local folders (group state files of Touch) are a state folder given
// by the caller; the log goes to syslog (LOG_NEWS).
#pragma once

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

class NntpServer final : public NewsServer {
 public:
  NntpServer(NntpUrl url, std::string state_folder, NntpLimits limits = {});

  std::int32_t NewsGrpCount() override;
  std::string NewsGrpName(std::int32_t index) override;
  std::int32_t NewsGrpOpen(const std::string& name) override;
  std::int32_t NewsArtNoMin(std::int32_t handle) override;
  std::int32_t NewsArtNoMax(std::int32_t handle) override;
  std::string NewsArtText(std::int32_t handle, std::int32_t number) override;
  void NewsGrpClose(std::int32_t handle) override;
  bool NewsDeleteByMID(const std::string& message_id) override;
  bool NewsImport(const std::string& text, const std::string& group, bool flag1, bool flag2) override;
  bool NewsReplace(const std::string& message_id, const std::string& text) override;
  void ControlAddLog(const std::string& text, std::int32_t level) override;
  std::string ControlGetGroupsPath() override;
  std::string ControlGetMailsPath() override;
  std::string ControlGetPath() override;

 private:
  struct Marks {
    std::int32_t low = 0, high = 0;
  };
  NntpConnection& Connection();
  // GROUP name; throws with the server's answer when it refuses.
  Marks SelectGroup(const std::string& name);
  const std::string& HandleGroup(const char* operation, std::int32_t handle) const;
  [[noreturn]] void Refused(const std::string& operation, const NntpReply& reply) const;

  NntpUrl url_;
  std::string peer_;  // host:port, never the password
  std::string state_folder_;
  NntpLimits limits_;
  std::unique_ptr<NntpConnection> connection_;
  std::optional<std::vector<std::string>> groups_;
  std::map<std::int32_t, std::string> handles_;
  std::int32_t next_handle_ = 1;
  std::string selected_;  // the group the server has selected
};

}  // namespace tavrin
