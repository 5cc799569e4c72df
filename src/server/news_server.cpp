#include "server/news_server.h"

#include "server/embedded_store.h"
#include "server/nntp_server.h"

namespace tavrin {

ENewsServer::ENewsServer(const std::string& operation, const std::string& target, const std::string& reason,
                         int system_error)
    : TavrinError(operation + (target.empty() ? "" : " (" + target + ")") + ": " + reason),
      operation_(operation),
      reason_(reason),
      system_error_(system_error) {}

std::unique_ptr<NewsServer> OpenNewsServer(const std::string& url, const std::string& default_store,
                                           const NntpChoices& nntp) {
  if (url.empty()) return std::make_unique<EmbeddedStore>(default_store);
  const std::size_t colon = url.find(':');
  const std::size_t slash = url.find('/');
  const bool has_scheme = colon != std::string::npos && colon > 0 && (slash == std::string::npos || colon < slash);
  if (!has_scheme) return std::make_unique<EmbeddedStore>(url);
  const std::string scheme = url.substr(0, colon);
  if (scheme == "store") {
    const std::string path = url.substr(colon + 1);
    if (path.empty()) throw ENewsServer("open", url, "store: needs a folder, as in store:/var/spool/tavrin");
    return std::make_unique<EmbeddedStore>(path);
  }
  if (scheme == "nntp" || scheme == "nntps") {
    std::string reason;
    std::optional<NntpUrl> parsed = ParseNntpUrl(url, reason);
    if (!parsed) throw ENewsServer("open", scheme + "://...", reason);
    NntpOptions options;
    options.verbose = nntp.verbose;
    return std::make_unique<NntpServer>(std::move(*parsed), nntp.state_folder, options);
  }
  throw ENewsServer("open", url,
                    "unknown server scheme '" + scheme + "' (known: store:PATH, a plain folder, nntp://host[:port])");
}

}  // namespace tavrin
