#include "server/news_server.h"

#include "platform/cp1252.h"
#include "server/embedded_store.h"
#include "server/nntp_server.h"

namespace tavrin {

// The message reads "operation (target): reason", without the brackets when target is empty. The
// bare reason is kept too, so that a caller can build it into a new message without repeating the
// prefix.
ENewsServer::ENewsServer(const std::string& operation, const std::string& target, const std::string& reason,
                         int system_error)
    : TavrinError(operation + (target.empty() ? "" : " (" + target + ")") + ": " + reason),
      operation_(operation),
      reason_(reason),
      system_error_(system_error) {}

namespace {

constexpr const char* kKnownServers = "store:PATH, a plain folder, nntp://host[:port], nntps://host[:port]";

// The length of a scheme-like word at the start of text (a letter, then
// letters, digits, "+", "-" or "."); 0 when there is none.
std::size_t SchemeLength(const std::string& text) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text[0])) return 0;
  std::size_t n = 1;
  while (n < text.size() && (letter(text[n]) || (text[n] >= '0' && text[n] <= '9') || text[n] == '+' ||
                             text[n] == '-' || text[n] == '.')) {
    ++n;
  }
  return n;
}

}  // namespace

std::optional<std::string> ServerUrlProblem(const std::string& url) {
  const std::size_t word = SchemeLength(url);
  const std::string rest = url.substr(word);
  // Only the schemes of news servers are taken for a URL gone wrong: a
  // folder may well be called "data//spool", and store:/path is right.
  const std::string lower = ToLowerAscii(url.substr(0, word));
  const bool news_scheme = lower == "nntp" || lower == "nntps" || lower == "news" || lower == "snews";
  if (news_scheme && (rest.starts_with("//") || (rest.starts_with(":/") && !rest.starts_with("://")))) {
    // Only the punctuation before the host is quoted, since what follows may hold a password. With
    // nothing after it, host is npos and all of rest is quoted.
    const std::size_t host = rest.find_first_not_of(":/");
    const std::string meant = lower == "news" ? "nntp" : lower == "snews" ? "nntps" : lower;
    return "'" + url.substr(0, word) + rest.substr(0, host) + "' looks like a mistyped URL: did you mean " + meant +
           "://" + (host == std::string::npos ? "" : "...") + "? (a folder: write store:PATH)";
  }
  const std::size_t colon = url.find(':');
  const std::size_t slash = url.find('/');
  // A slash before the first colon makes it a path: "data/a:b" is a folder, not a scheme.
  if (colon == std::string::npos || colon == 0 || (slash != std::string::npos && slash < colon)) return std::nullopt;
  const std::string scheme = url.substr(0, colon);
  if (scheme == "store") {
    if (url.size() == colon + 1) return std::string("store: needs a folder, as in store:/var/spool/tavrin");
    return std::nullopt;
  }
  if (scheme == "nntp" || scheme == "nntps") {
    std::string reason;
    if (!ParseNntpUrl(url, reason)) return scheme + "://...: " + reason;
    return std::nullopt;
  }
  return "unknown server scheme '" + scheme + "' (known: " + kKnownServers + ")";
}

namespace {

// A run over the store mends what a killed writer left before it walks.
std::unique_ptr<NewsServer> OpenStoreForRun(const std::string& folder) {
  auto store = std::make_unique<EmbeddedStore>(folder);
  store->MendIfAWriterWasKilled();
  return store;
}

}  // namespace

std::unique_ptr<NewsServer> OpenNewsServer(const std::string& url, const std::string& default_store,
                                           const NntpChoices& nntp) {
  if (url.empty()) return OpenStoreForRun(default_store);
  // The one check of the command line, which never repeats a password.
  if (const auto problem = ServerUrlProblem(url)) throw ENewsServer("open", "", *problem);
  if (url.starts_with("store:")) return OpenStoreForRun(url.substr(6));
  if (url.starts_with("nntp:") || url.starts_with("nntps:")) {
    std::string reason;
    std::optional<NntpUrl> parsed = ParseNntpUrl(url, reason);
    NntpOptions options;
    options.verbose = nntp.verbose;
    return std::make_unique<NntpServer>(std::move(*parsed), nntp.state_folder, options);
  }
  return OpenStoreForRun(url);  // a plain folder
}

}  // namespace tavrin

namespace tavrin {

std::string ServerName(const std::string& url, const std::string& default_store) {
  if (url.empty()) return default_store;
  if (url.starts_with("store:")) return url.substr(6);
  if (!url.starts_with("nntp:") && !url.starts_with("nntps:")) return url;
  std::string reason;
  const std::optional<NntpUrl> parsed = ParseNntpUrl(url, reason);
  if (!parsed) return "nntp";
  return std::string(parsed->tls ? "nntps://" : "nntp://") + (parsed->user.empty() ? "" : parsed->user + "@") +
         parsed->host + ":" + std::to_string(parsed->port);
}

}  // namespace tavrin
