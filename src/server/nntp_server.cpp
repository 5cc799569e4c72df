#include "server/nntp_server.h"

#include <netdb.h>
#include <cstring>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <syslog.h>
#include <thread>
#include <unistd.h>

#include "platform/cp1252.h"
#include "platform/text.h"
#include "server/posting_text.h"

namespace tavrin {
namespace {

// The whole text must be the number: "119x" fails because parsing stops before the x, and an empty
// text or a value too large fails as well.
bool ParseNumber(std::string_view text, std::int64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The words are views into line, which must outlive them. Runs of blanks count as one separator.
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

// A mark beyond 32 bits is held at the end of the range: 5000000000 becomes 2147483647 instead of
// wrapping to another number.
std::int32_t Clamp32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX)); }

std::string InQuotes(const std::string& text) { return "\"" + text + "\""; }

// For the error after a lost connection: what the server said last, if anything.
std::string LastAnswerOf(const std::unique_ptr<NntpConnection>& connection) {
  if (!connection || connection->LastReply().empty()) return "";
  return "; the server's last answer was " + InQuotes(connection->LastReply());
}

// Marks read within this time are used again instead of a GROUP per posting.
constexpr auto kMarksFresh = std::chrono::milliseconds(1000);

// Fields the server sets itself. A transit server replaces Xref and prepends
// to Path; a reading server (POST) refuses a posting that brings them.
constexpr std::string_view kServerFieldsForIhave[] = {"Xref"};
constexpr std::string_view kServerFieldsForPost[] = {"Path",           "Xref",          "NNTP-Posting-Host",
                                                     "NNTP-Posting-Date", "X-Trace",     "X-Complaints-To",
                                                     "Injection-Info", "Injection-Date"};

// RFC 5322 date in UTC, independent of the locale.
std::string DateNow() {
  // Own tables, since strftime takes the names from the locale. tm_wday and tm_mon count from 0
  // and index them directly.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  ::gmtime_r(&now, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[t.tm_wday], t.tm_mday,
                kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// The host's name with its domain where the resolver knows one (the
// Message-IDs Tavrin makes must be unique across the net, as a cancel's
// travels to peers), else as gethostname gives it.
std::string FullHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost.invalid";
  std::string host = name;
  if (host.find('.') != std::string::npos) return host;
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) == 0 && found != nullptr) {
    if (found->ai_canonname != nullptr && std::strchr(found->ai_canonname, '.') != nullptr) host = found->ai_canonname;
    ::freeaddrinfo(found);
  }
  return host;
}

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
  // The last "@" ends the credentials and the first ":" splits them, so a password may contain
  // both characters.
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
    // rest keeps its colon: empty means that no port was given, while ":" alone is a port without
    // a number and is refused below.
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
  // A slash left in the host means a path such as "h/group", which has no meaning here.
  if (host.empty() || host.find('/') != std::string_view::npos) {
    reason = "no host name";
    return std::nullopt;
  }
  parsed.host = std::string(host);
  return parsed;
}

// Makes no connection; Reader and SendByIhave open theirs at first use, so an unreachable server
// shows only then.
NntpServer::NntpServer(NntpUrl url, std::string state_folder, NntpOptions options)
    : url_(std::move(url)),
      peer_(url_.host + ":" + std::to_string(url_.port)),
      state_folder_(std::move(state_folder)),
      options_(options) {
  if (!state_folder_.empty() && state_folder_.back() != '/') state_folder_ += '/';
  // ReadArticle relies on a window of at least 1: with 0 it would send nothing and then wait for a
  // reply.
  options_.read_ahead = std::max(options_.read_ahead, 1);
  ::openlog("tavrin", LOG_PID, LOG_NEWS);
}

void NntpServer::Refused(const std::string& operation, const NntpReply& reply) const {
  throw ENewsServer(operation, peer_, "the server answered " + InQuotes(reply.line));
}

// The order is fixed by the protocol: TLS, greeting, login, then the switch to reading. The
// greeting 201 means that posting is not allowed, which is no obstacle to reading.
NntpConnection NntpServer::OpenConnection(bool reader) {
  NntpConnection connection = NntpConnection::Open(url_.host, url_.port, options_.limits);
  if (url_.tls) connection.StartTls(url_.host);  // nntps: TLS from the first byte
  const NntpReply hello = connection.ReadReply();
  if (hello.code != 200 && hello.code != 201) Refused("connect", hello);
  if (!url_.user.empty()) {
    NntpReply reply = connection.Command("AUTHINFO USER " + url_.user);
    // 381 asks for the password; a server content with the name alone answers 281 at once. Both
    // ways must end in 281.
    if (reply.code == 381) reply = connection.Command("AUTHINFO PASS " + url_.password);
    if (reply.code != 281) Refused("AUTHINFO", reply);
  }
  if (reader) {
    // A transit server (innd) hands a reader on to its reading server; a
    // reading server answers it as a no-op.
    const NntpReply mode = connection.Command("MODE READER");
    if (mode.code != 200 && mode.code != 201) Refused("MODE READER", mode);
  }
  return connection;
}

// The reference is good only until reader_ is reset, so it should not be kept across a call that
// may reconnect.
NntpConnection& NntpServer::Reader() {
  if (!reader_) reader_ = std::make_unique<NntpConnection>(OpenConnection(true));
  return *reader_;
}

// Both fields describe one session: a new connection has no group selected and owes no replies.
// Keeping them would make ReadArticle wait for answers that never come.
void NntpServer::ForgetReadAhead() {
  in_flight_.clear();
  selected_.clear();
}

// Runs op on the reader and, when the connection is lost, once more on a new one. op may therefore
// run twice and must hold only what can be repeated. Refusals and time-outs are not
// ENntpConnectionLost and pass straight through.
template <class Describe, class Op>
auto NntpServer::OnReader(Describe describe, Op op) {
  for (int attempt = 0;; ++attempt) {
    std::string lost_reason;
    try {
      return op(Reader());
    } catch (const ENntpConnectionLost& lost) {
      lost_reason = lost.Reason();
    }
    // Taken before the reset, because the last answer goes with the connection.
    const std::string said = LastAnswerOf(reader_);
    reader_.reset();
    ForgetReadAhead();
    if (attempt > 0) throw ENewsServer(describe(), peer_, lost_reason + ", again after connecting anew" + said);
    try {
      // Connecting here rather than in the next round lets the error give both reasons, the loss
      // and the failed reconnect.
      Reader();
    } catch (const ENewsServer& e) {
      throw ENewsServer(describe(), peer_, lost_reason + ", and connecting anew failed: " + e.Reason() + said);
    }
  }
}

// The way to send a command on the reader: with read-ahead replies still due, Command would take
// one of them for its answer.
NntpReply NntpServer::Ask(NntpConnection& c, const std::string& command) {
  DrainReadAhead(c);
  return c.Command(command);
}

// Replies come in the order of the commands, so the ones not wanted must be read to get past them.
// Only 220 is followed by a data block; other codes are a single line.
void NntpServer::DrainReadAhead(NntpConnection& c) {
  while (!in_flight_.empty()) {
    in_flight_.pop_front();
    if (c.ReadReply().code == 220) c.ReadBlock();
  }
}

std::int32_t NntpServer::NewsGrpCount() {
  // Fetched once and then kept, so an index names the same group for the life of this object.
  if (!groups_) {
    groups_ = OnReader([] { return std::string("LIST ACTIVE"); }, [&](NntpConnection& c) {
      const NntpReply reply = Ask(c, "LIST ACTIVE");
      if (reply.code != 215) Refused("LIST ACTIVE", reply);
      std::vector<std::string> names;
      for (std::string_view line : SplitAtCrLf(c.ReadBlock())) {
        const auto words = Words(line);
        if (!words.empty()) names.emplace_back(words.front());
      }
      return names;
    });
  }
  return static_cast<std::int32_t>(groups_->size());
}

std::string NntpServer::NewsGrpName(std::int32_t index) {
  // NewsGrpCount also loads the list, so groups_ is filled when it is dereferenced below.
  if (index < 0 || index >= NewsGrpCount()) {
    throw ENewsServer("NewsGrpName", peer_, "no group number " + std::to_string(index));
  }
  return (*groups_)[static_cast<std::size_t>(index)];
}

NntpServer::Marks NntpServer::SelectGroup(NntpConnection& c, const std::string& name) {
  const NntpReply reply = Ask(c, "GROUP " + name);
  if (reply.code != 211) Refused("GROUP " + name, reply);
  // 211 count low high group
  const auto words = Words(reply.line);
  std::int64_t low = 0, high = 0;
  // In "211 3 10 12 a.b" words[2] is the low mark 10 and words[3] the high mark 12. The group name
  // is not needed, so four words will do.
  if (words.size() < 4 || !ParseNumber(words[2], low) || !ParseNumber(words[3], high)) {
    throw ENewsServer("GROUP " + name, peer_, "a malformed answer " + InQuotes(reply.line));
  }
  // Lets ReadArticle skip GROUP while it stays in one group. marks_ is kept across a reconnect,
  // selected_ is not.
  selected_ = name;
  const Marks marks{Clamp32(low), Clamp32(high), std::chrono::steady_clock::now()};
  marks_[name] = marks;
  return marks;
}

// Marks may be up to 1000 ms old unless an import, replace or delete cleared them. Reading them
// anew sends GROUP, which first drains the articles read ahead, so asking before each posting
// would waste that work. The reference holds until marks_ is next cleared.
const NntpServer::Marks& NntpServer::FreshMarks(const std::string& name) {
  const auto found = marks_.find(name);
  if (found != marks_.end() && std::chrono::steady_clock::now() - found->second.read_at < kMarksFresh) {
    return found->second;
  }
  OnReader([&] { return "GROUP " + name; }, [&](NntpConnection& c) { return SelectGroup(c, name); });
  return marks_[name];
}

const std::string& NntpServer::HandleGroup(const char* operation, std::int32_t handle) const {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) throw ENewsServer(operation, peer_, "no open group with handle " + std::to_string(handle));
  return found->second;
}

std::int32_t NntpServer::NewsGrpOpen(const std::string& name) {
  // Asked before a handle is given out, so a group that the server does not have throws and leaves
  // no handle behind.
  OnReader([&] { return "GROUP " + name; }, [&](NntpConnection& c) { return SelectGroup(c, name); });
  // Handles only count up, so a closed one is not given to another group; opening a name twice
  // gives two independent handles.
  const std::int32_t handle = next_handle_++;
  handles_[handle] = name;
  return handle;
}

std::int32_t NntpServer::NewsArtNoMin(std::int32_t handle) {
  // An empty group reports a low mark above its high mark, as the store does.
  return FreshMarks(HandleGroup("NewsArtNoMin", handle)).low;
}

std::int32_t NntpServer::NewsArtNoMax(std::int32_t handle) {
  return FreshMarks(HandleGroup("NewsArtNoMax", handle)).high;
}

// Reads one posting and keeps the commands for the next ones under way, which spares a round trip
// for each when numbers are asked for in rising order. A jump or another group drains the window
// and starts it again at number.
std::string NntpServer::ReadArticle(NntpConnection& c, const std::string& group, std::int32_t number) {
  if (selected_ != group || in_flight_.empty() || in_flight_.front() != number) {
    DrainReadAhead(c);
    if (selected_ != group) SelectGroup(c, group);
  }
  // Keep the window filled, in batches of half of it, up to the high mark
  // (the number asked for is always sent, even above a stale mark).
  const std::size_t window = static_cast<std::size_t>(options_.read_ahead);
  // With a window of 8, asking for 1 sends 1 to 8. Asking for 5 finds four waiting, 5 to 8, and
  // sends 9 to 12. At this point in_flight_ is either empty or starts with number.
  if (in_flight_.size() <= window / 2) {
    const std::int64_t high = std::max<std::int64_t>(marks_[group].high, number);
    // 64 bits, so that next can step past the highest 32-bit number and end the loop instead of
    // overflowing.
    std::int64_t next = in_flight_.empty() ? number : static_cast<std::int64_t>(in_flight_.back()) + 1;
    std::string commands;
    for (; in_flight_.size() < window && next <= high; ++next) {
      commands.append("ARTICLE ").append(std::to_string(next)).append("\r\n");
      in_flight_.push_back(static_cast<std::int32_t>(next));
    }
    if (!commands.empty()) c.SendRaw(commands);
  }
  // Taken off before the reply is read, so the list matches the replies still due even when a
  // refusal throws below.
  in_flight_.pop_front();
  const NntpReply reply = c.ReadReply();
  if (reply.code == 423) return {};  // no posting with that number: a gap
  if (reply.code != 220) Refused("ARTICLE " + std::to_string(number) + " in " + group, reply);
  return c.ReadBlock();
}

std::string NntpServer::NewsArtText(std::int32_t handle, std::int32_t number) {
  const std::string& name = HandleGroup("NewsArtText", handle);
  // Article numbers start at 1, so this is a gap and needs no question to the server.
  if (number < 1) return {};
  // The description is built only for an error: this runs for every posting.
  return OnReader([&] { return "ARTICLE " + std::to_string(number) + " in " + name; },
                  [&](NntpConnection& c) { return ReadArticle(c, name, number); });
}

void NntpServer::NewsGrpClose(std::int32_t handle) {
  // Called only for its error on an unknown handle. The server is told nothing, as NNTP has no
  // command to close a group.
  HandleGroup("NewsGrpClose", handle);
  handles_.erase(handle);
}

NntpServer::Transfer NntpServer::Refuse(const std::string& what, const NntpReply& reply) {
  last_refusal_ = {Refusal::Kind::kServerAnswer, what, reply.line, {}};
  ControlAddLog(last_refusal_.English(), LOG_WARNING);
  return Transfer::kRefused;
}

// Goes to standard error whether or not verbose is set, unlike ControlAddLog, because it tells of
// postings that did not end up as asked.
void NntpServer::Notice(const std::string& text) {
  ::syslog(LOG_NEWS | LOG_WARNING, "%s", text.c_str());
  std::fprintf(stderr, "tavrin: %s\n", text.c_str());
}

// Tries IHAVE until the server turns down the command itself, and from then on uses POST for the
// life of this object. The two need different headers, so each makes its own edit from the same
// text.
NntpServer::Transfer NntpServer::Send(const std::string& operation, const std::string& text,
                                     const std::string& group) {
  if (!ihave_refused_) {
    std::string mid = MessageIdOf(text);
    TransferEdit edit{group, {}, {}};
    edit.drop.assign(std::begin(kServerFieldsForIhave), std::end(kServerFieldsForIhave));
    // A transit server needs a Message-ID and a Path; a reading server
    // would have made both.
    if (mid.empty()) {
      // Time, process, counter and host together keep IDs apart; the counter separates postings
      // made within one second.
      mid = "<tavrin." + std::to_string(std::time(nullptr)) + "." + std::to_string(::getpid()) + "." +
            std::to_string(++id_counter_) + "@" + HostName() + ">";
      edit.add_lines.push_back("Message-ID: " + mid);
    }
    if (HeaderFieldValue(text, "Path").empty()) {
      // An empty Path field may be present; it is dropped so that it does not stand beside the new
      // one.
      edit.drop.push_back("Path");
      edit.add_lines.emplace_back("Path: not-for-mail");
    }
    const Transfer sent = SendByIhave(operation, EditHeaderForTransfer(text, edit), mid);
    // kRefused can mean this posting or IHAVE as a whole. Only the flag tells them apart: when it
    // is set, the posting has not been sent yet and goes on to POST.
    if (!ihave_refused_) return sent;
  }
  TransferEdit edit{group, {}, {}};
  edit.drop.assign(std::begin(kServerFieldsForPost), std::end(kServerFieldsForPost));
  return SendByPost(operation, EditHeaderForTransfer(text, edit));
}

NntpServer::Transfer NntpServer::SendByIhave(const std::string& operation, const std::string& text,
                                             const std::string& mid) {
  for (int attempt = 0;; ++attempt) {
    NntpReply offer;
    try {
      if (!feeder_) feeder_ = std::make_unique<NntpConnection>(OpenConnection(false));
      offer = feeder_->Command("IHAVE " + mid);
    } catch (const ENntpConnectionLost& lost) {
      // Nothing was sent yet, so trying once more cannot store it twice.
      const std::string said = LastAnswerOf(feeder_);
      feeder_.reset();
      if (attempt > 0) throw ENewsServer(operation, peer_, lost.Reason() + ", again after connecting anew" + said);
      continue;
    }
    switch (offer.code) {
      case 335:
        break;
      case 435:
      case 436:
      case 437:  // not an answer to the offer in the RFC, but some servers reject at once
        return Refuse("IHAVE " + mid, offer);
      case 480:
      case 500:
      case 502:
        // Not a peer of this server: post as a reader does.
        ihave_refused_ = true;
        feeder_.reset();
        return Transfer::kRefused;
      default:
        Refused(operation + ": IHAVE " + mid, offer);
    }
    NntpReply result;
    try {
      feeder_->SendBlock(text);
      result = feeder_->ReadReply();
    } catch (const ENntpConnectionLost& lost) {
      feeder_.reset();
      throw ENewsServer(operation, peer_,
                        lost.Reason() + " before the server said whether it stored " + mid + "; check it with STAT");
    }
    if (result.code == 235) return Transfer::kStored;
    if (result.code == 436 || result.code == 437) return Refuse("IHAVE " + mid, result);
    Refused(operation + ": IHAVE " + mid, result);
  }
}

NntpServer::Transfer NntpServer::SendByPost(const std::string& operation, const std::string& text) {
  const NntpReply offer =
      OnReader([&] { return operation + ": POST"; }, [&](NntpConnection& c) { return Ask(c, "POST"); });
  if (offer.code == 440) return Refuse("POST", offer);
  if (offer.code != 340) Refused(operation + ": POST", offer);
  NntpReply result;
  try {
    Reader().SendBlock(text);
    result = Reader().ReadReply();
  } catch (const ENntpConnectionLost& lost) {
    reader_.reset();
    ForgetReadAhead();
    throw ENewsServer(operation, peer_, lost.Reason() + " before the server said whether it took the posting");
  }
  if (result.code == 240) return Transfer::kStored;
  if (result.code == 441) return Refuse("POST", result);
  Refused(operation + ": POST", result);
}

// Other codes throw rather than count as "no": NewsDeleteByMID takes false as proof that the
// posting is gone.
bool NntpServer::Holds(const std::string& mid) {
  const NntpReply reply =
      OnReader([&] { return "STAT " + mid; }, [&](NntpConnection& c) { return Ask(c, "STAT " + mid); });
  if (reply.code == 223) return true;
  if (reply.code == 430) return false;
  Refused("STAT " + mid, reply);
}

const std::string& NntpServer::HostName() {
  if (host_name_.empty()) host_name_ = FullHostName();
  return host_name_;
}

bool NntpServer::NewsImport(const std::string& text, const std::string& group, bool /*flag1*/, bool /*flag2*/) {
  // flag1 (store even when the Message-ID is there) cannot be honoured: a
  // server refuses a Message-ID it has, which is reported as a refusal.
  last_refusal_ = {};
  marks_.clear();
  // A server files a posting by its Newsgroups field, which Send sets to the group.
  if (Send(group.empty() ? "NewsImport" : "NewsImport into " + group, NormalizeToCrLf(text), group) ==
      Transfer::kStored) {
    return true;
  }
  const std::string said = last_refusal_.English();
  const bool duplicate = said.find("435") != std::string::npos || ToLowerAscii(said).find("duplicate") != std::string::npos;
  if (duplicate && !told_copy_refused_) {
    told_copy_refused_ = true;
    Notice(peer_ + " refused a copy under a Message-ID it has (" + said +
           "); a news server keeps one posting per Message-ID: give copies their own with AddToMessageID in "
           "tavrin.ini (see \"What a news server cannot do\" in the README)");
  }
  return false;
}

std::string NntpServer::HeadOf(const std::string& mid) {
  return OnReader([&] { return "HEAD " + mid; }, [&](NntpConnection& c) {
    const NntpReply reply = Ask(c, "HEAD " + mid);
    // The posting can vanish between STAT and HEAD; empty tells the caller so without an error.
    if (reply.code == 430) return std::string();
    if (reply.code != 221) Refused("HEAD " + mid, reply);
    return c.ReadBlock();
  });
}

bool NntpServer::NewsDeleteByMID(const std::string& message_id) {
  last_refusal_ = {};
  const std::string mid(TrimView(message_id));
  // A cancel for an ID the server never had would only block that ID.
  if (mid.empty() || !Holds(mid)) return false;
  const std::string header = HeadOf(mid);
  if (header.empty()) return false;
  std::string groups = HeaderFieldValue(header, "Newsgroups");
  std::string from = HeaderFieldValue(header, "From");
  if (groups.empty()) groups = "control.cancel";
  if (from.empty()) from = "Tavrin <tavrin@" + HostName() + ">";
  const std::string cancel = "Path: not-for-mail\r\nFrom: " + from + "\r\nNewsgroups: " + groups +
                             "\r\nSubject: cmsg cancel " + mid + "\r\nControl: cancel " + mid +
                             "\r\nDate: " + DateNow() + "\r\n\r\nCancelled by Tavrin.\r\n";
  marks_.clear();
  if (Send("NewsDeleteByMID " + mid, cancel) == Transfer::kRefused) {
    Notice("the cancel of " + mid + " was refused, the posting stays: " + last_refusal_.English());
    return false;
  }
  // A server may carry out a cancel a moment later; ask again for a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.cancel_wait_ms);
  for (;;) {
    if (!Holds(mid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  last_refusal_ = {Refusal::Kind::kCancelNotCarriedOut, mid, {}, {}};
  Notice(last_refusal_.English());
  return false;
}

bool NntpServer::NewsReplace(const std::string& message_id, const std::string& text,
                             const PostingLocation& current) {
  last_refusal_ = {};
  partial_failure_ = {};
  const std::string old_mid(TrimView(message_id));
  const std::string crlf = NormalizeToCrLf(text);
  const std::string new_mid = MessageIdOf(crlf);
  marks_.clear();
  // A server files a posting by its Newsgroups field: the group the old one
  // was read from must be among them, or the new text would not take its place.
  std::vector<std::string> groups = NewsgroupsOf(crlf);
  std::string filed_into;
  if (!current.group.empty() && std::find(groups.begin(), groups.end(), current.group) == groups.end()) {
    groups.push_back(current.group);
    for (const auto& g : groups) filed_into += (filed_into.empty() ? "" : ",") + g;
  }
  // The new text first: the old posting goes only once the new one is stored.
  if (Send("NewsReplace of " + old_mid, crlf, filed_into) == Transfer::kRefused) {
    const Refusal refusal = last_refusal_;
    if (new_mid == old_mid && !told_replace_refused_) {
      told_replace_refused_ = true;
      Notice(peer_ + " refused the new text of " + old_mid + " under the same Message-ID (" + refusal.English() +
             "); a news server keeps the Message-IDs it has seen, so postings cannot be replaced there "
             "and the old ones stay (see \"What a news server cannot do\" in the README)");
    }
    last_refusal_ = refusal;
    return false;
  }
  if (old_mid.empty()) return true;
  if (new_mid == old_mid) {
    // A server that took the same ID twice: a cancel would hit both.
    Notice(peer_ + " stored the new text of " + old_mid + " beside the old one; the old one stays");
    return true;
  }
  if (!NewsDeleteByMID(old_mid) && !last_refusal_.Empty()) {
    partial_failure_ = {Refusal::Kind::kOldStays, old_mid, new_mid, {last_refusal_}};
    Notice(partial_failure_.English());
  }
  last_refusal_ = {};
  return true;
}

bool NntpServer::NewsGroupHolds(const std::string& group, const std::string& message_id) {
  const std::string mid(TrimView(message_id));
  if (mid.empty() || !Holds(mid)) return false;
  const std::string header = HeadOf(mid);
  // Xref says where the server filed it; Newsgroups where it was meant to go.
  if (const std::string xref = HeaderFieldValue(header, "Xref"); !xref.empty()) {
    // The blank in front and the colon behind keep similar names apart: looking for "a.b" matches
    // " a.b:12" but neither " x.a.b:3" nor " a.b.c:7".
    return (" " + xref + " ").find(" " + group + ":") != std::string::npos;
  }
  const auto named = NewsgroupsOf(header);
  return std::find(named.begin(), named.end(), group) != named.end();
}

// The clamp keeps a level outside 0 to 7 from spilling into the facility bits of the syslog
// priority. The text is passed as an argument, so percent signs in it are not read as formats.
void NntpServer::ControlAddLog(const std::string& text, std::int32_t level) {
  // The store's levels are syslog's: 3 error ... 7 debug.
  ::syslog(LOG_NEWS | std::clamp(level, 0, 7), "%s", text.c_str());
  if (options_.verbose) std::fprintf(stderr, "tavrin: %s\n", text.c_str());
}

// The folder already ends in "/" through the constructor; an empty one gives the relative path
// "Groups/".
std::string NntpServer::ControlGetGroupsPath() { return state_folder_ + "Groups/"; }

std::string NntpServer::ControlGetMailsPath() {
  throw ENewsServer("ControlGetMailsPath", peer_, "a news server reached over NNTP has no mail folder");
}

std::string NntpServer::ControlGetPath() { return state_folder_; }

}  // namespace tavrin
