// Throughput of the embedded store through the NewsServer interface:
//   store_bench read STORE          every posting of every group, as the run reads them
//   store_bench delete STORE COUNT  NewsDeleteByMID for COUNT postings spread over the store
// Prints one line of figures; store-bench.sh drives it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/embedded_store.h"
#include "server/posting_text.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

int Read(const std::string& folder) {
  tavrin::EmbeddedStore store(folder);
  const auto start = Clock::now();
  long long postings = 0, bytes = 0;
  for (std::int32_t i = 0; i < store.NewsGrpCount(); ++i) {
    const std::int32_t h = store.NewsGrpOpen(store.NewsGrpName(i));
    const std::int32_t top = store.NewsArtNoMax(h);
    for (std::int32_t n = store.NewsArtNoMin(h); n <= top; ++n) {
      const std::string text = store.NewsArtText(h, n);
      postings += !text.empty();
      bytes += static_cast<long long>(text.size());
    }
    store.NewsGrpClose(h);
  }
  const double s = Seconds(start);
  std::printf("read %lld postings, %lld bytes in %.3f s: %.0f postings/s\n", postings, bytes, s, postings / s);
  return 0;
}

int Delete(const std::string& folder, int count) {
  tavrin::EmbeddedStore store(folder);
  // Message-IDs spread evenly over the store.
  std::vector<std::string> mids;
  long long total = 0;
  for (const auto& g : store.List()) total += g.count;
  const long long step = total / (count + 1) + 1;
  long long k = 0;
  for (std::int32_t i = 0; i < store.NewsGrpCount() && static_cast<int>(mids.size()) < count + 1; ++i) {
    const std::int32_t h = store.NewsGrpOpen(store.NewsGrpName(i));
    for (std::int32_t n = store.NewsArtNoMin(h); n <= store.NewsArtNoMax(h); ++n, ++k) {
      if (k % step != 0) continue;
      const std::string mid = tavrin::HeaderFieldValue(store.NewsArtText(h, n), "Message-ID");
      if (!mid.empty()) mids.push_back(mid);
    }
    store.NewsGrpClose(h);
  }
  if (mids.size() < 2) return std::fprintf(stderr, "store too small\n"), 1;
  // The first call loads the index; it is reported apart.
  auto start = Clock::now();
  store.NewsDeleteByMID(mids.front());
  const double first = Seconds(start);
  start = Clock::now();
  int deleted = 0;
  for (std::size_t i = 1; i < mids.size(); ++i) deleted += store.NewsDeleteByMID(mids[i]);
  const double s = Seconds(start);
  std::printf("store of %lld postings: first NewsDeleteByMID %.2f ms, then %.3f ms per call (%d calls)\n", total,
              first * 1e3, s * 1e3 / deleted, deleted);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "read" && argc == 3) return Read(argv[2]);
  if (mode == "delete" && argc == 4) return Delete(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: store_bench read STORE | delete STORE COUNT\n");
  return 2;
}
