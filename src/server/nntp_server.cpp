#include "server/nntp_server.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <syslog.h>

#include "platform/text.h"

namespace tavrin {
namespace {

bool ParseNumber(std::string_view text, std::int64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const std::size_t end = std::min(line.find(' ', pos), line.size());
    if (end > pos) words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

std::int32_t Clamp32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX)); }

}  // namespace

std::optional<NntpUrl> ParseNntpUrl(const std::string& url, std::string& reason) {
  NntpUrl parsed;
  std::string_view rest = url;
  if (rest.starts_with("nntps://")) {
    parsed.tls = true;
    parsed.port = 563;
    rest.remove_prefix(8);
  } else if (rest.starts_with("nntp://")) {
    rest.remove_prefix(7);
  } else {
    reason = "not an nntp:// or nntps:// URL";
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = rest.substr(0, at);
    const std::size_t colon = credentials.find(':');
    parsed.user = std::string(credentials.substr(0, colon));
    if (colon != std::string_view::npos) parsed.password = std::string(credentials.substr(colon + 1));
    rest.remove_prefix(at + 1);
  }
  std::string_view host = rest;
  if (!host.empty() && host.front() == '[') {  // [IPv6]:port
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) {
      reason = "an IPv6 address without its closing ']'";
      return std::nullopt;
    }
    rest = host.substr(close + 1);
    host = host.substr(1, close - 1);
  } else {
    const std::size_t colon = host.find(':');
    rest = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!rest.empty()) {
    std::int64_t port = 0;
    if (rest.front() != ':' || !ParseNumber(rest.substr(1), port) || port < 1 || port > 65535) {
      reason = "the port is not a number from 1 to 65535";
      return std::nullopt;
    }
    parsed.port = static_cast<int>(port);
  }
  if (host.empty() || host.find('/') != std::string_view::npos) {
    reason = "no host name";
    return std::nullopt;
  }
  parsed.host = std::string(host);
  return parsed;
}

NntpServer::NntpServer(NntpUrl url, std::string state_folder, NntpLimits limits)
    : url_(std::move(url)),
      peer_(url_.host + ":" + std::to_string(url_.port)),
      state_folder_(std::move(state_folder)),
      limits_(limits) {
  if (!state_folder_.empty() && state_folder_.back() != '/') state_folder_ += '/';
  if (url_.tls) throw ENewsServer("open", "nntps://" + peer_, "NNTP over TLS is not built yet; use nntp://");
  ::openlog("tavrin", LOG_PID, LOG_NEWS);
}

void NntpServer::Refused(const std::string& operation, const NntpReply& reply) const {
  throw ENewsServer(operation, peer_, "the server answered \"" + reply.line + "\"");
}

NntpConnection& NntpServer::Connection() {
  if (connection_) return *connection_;
  auto connection = std::make_unique<NntpConnection>(NntpConnection::Open(url_.host, url_.port, limits_));
  const NntpReply hello = connection->ReadReply();
  if (hello.code != 200 && hello.code != 201) Refused("connect", hello);
  if (!url_.user.empty()) {
    NntpReply reply = connection->Command("AUTHINFO USER " + url_.user);
    if (reply.code == 381) reply = connection->Command("AUTHINFO PASS " + url_.password);
    if (reply.code != 281) Refused("AUTHINFO", reply);
  }
  // A transit server (innd) hands a reader on to its reading server; a
  // reading server answers it as a no-op.
  const NntpReply mode = connection->Command("MODE READER");
  if (mode.code != 200 && mode.code != 201) Refused("MODE READER", mode);
  connection_ = std::move(connection);
  return *connection_;
}

std::int32_t NntpServer::NewsGrpCount() {
  if (!groups_) {
    NntpConnection& c = Connection();
    const NntpReply reply = c.Command("LIST ACTIVE");
    if (reply.code != 215) Refused("LIST ACTIVE", reply);
    std::vector<std::string> names;
    for (std::string_view line : SplitAtCrLf(c.ReadBlock())) {
      const auto words = Words(line);
      if (!words.empty()) names.emplace_back(words.front());
    }
    groups_ = std::move(names);
  }
  return static_cast<std::int32_t>(groups_->size());
}

std::string NntpServer::NewsGrpName(std::int32_t index) {
  if (index < 0 || index >= NewsGrpCount()) {
    throw ENewsServer("NewsGrpName", peer_, "no group number " + std::to_string(index));
  }
  return (*groups_)[static_cast<std::size_t>(index)];
}

NntpServer::Marks NntpServer::SelectGroup(const std::string& name) {
  const NntpReply reply = Connection().Command("GROUP " + name);
  if (reply.code != 211) Refused("GROUP " + name, reply);
  // 211 count low high group
  const auto words = Words(reply.line);
  std::int64_t low = 0, high = 0;
  if (words.size() < 4 || !ParseNumber(words[2], low) || !ParseNumber(words[3], high)) {
    throw ENewsServer("GROUP " + name, peer_, "a malformed answer \"" + reply.line + "\"");
  }
  selected_ = name;
  return {Clamp32(low), Clamp32(high)};
}

const std::string& NntpServer::HandleGroup(const char* operation, std::int32_t handle) const {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) throw ENewsServer(operation, peer_, "no open group with handle " + std::to_string(handle));
  return found->second;
}

std::int32_t NntpServer::NewsGrpOpen(const std::string& name) {
  SelectGroup(name);
  const std::int32_t handle = next_handle_++;
  handles_[handle] = name;
  return handle;
}

std::int32_t NntpServer::NewsArtNoMin(std::int32_t handle) {
  const Marks marks = SelectGroup(HandleGroup("NewsArtNoMin", handle));
  // An empty group reports a low mark above its high mark, as the store does.
  return marks.low;
}

std::int32_t NntpServer::NewsArtNoMax(std::int32_t handle) {
  return SelectGroup(HandleGroup("NewsArtNoMax", handle)).high;
}

std::string NntpServer::NewsArtText(std::int32_t handle, std::int32_t number) {
  const std::string& name = HandleGroup("NewsArtText", handle);
  if (number < 1) return {};
  if (selected_ != name) SelectGroup(name);
  NntpConnection& c = Connection();
  const NntpReply reply = c.Command("ARTICLE " + std::to_string(number));
  if (reply.code == 423) return {};  // no posting with that number: a gap
  if (reply.code != 220) Refused("ARTICLE " + std::to_string(number) + " in " + name, reply);
  return c.ReadBlock();
}

void NntpServer::NewsGrpClose(std::int32_t handle) {
  HandleGroup("NewsGrpClose", handle);
  handles_.erase(handle);
}

bool NntpServer::NewsDeleteByMID(const std::string&) {
  throw ENewsServer("NewsDeleteByMID", peer_, "deleting postings over NNTP is not built yet");
}

bool NntpServer::NewsImport(const std::string&, const std::string&, bool, bool) {
  throw ENewsServer("NewsImport", peer_, "storing postings over NNTP is not built yet");
}

bool NntpServer::NewsReplace(const std::string&, const std::string&) {
  throw ENewsServer("NewsReplace", peer_, "replacing postings over NNTP is not built yet");
}

void NntpServer::ControlAddLog(const std::string& text, std::int32_t level) {
  // The store's levels are syslog's: 3 error ... 7 debug.
  ::syslog(LOG_NEWS | std::clamp(level, 0, 7), "%s", text.c_str());
}

std::string NntpServer::ControlGetGroupsPath() { return state_folder_ + "Groups/"; }

std::string NntpServer::ControlGetMailsPath() {
  throw ENewsServer("ControlGetMailsPath", peer_, "a news server reached over NNTP has no mail folder");
}

std::string NntpServer::ControlGetPath() { return state_folder_; }

}  // namespace tavrin
