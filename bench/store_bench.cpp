// Throughput of the embedded store through the NewsServer interface:
//   store_bench read STORE          every posting of every group, as the run reads them
//   store_bench delete STORE COUNT  NewsDeleteByMID for COUNT postings spread over the store
//   store_bench replace STORE COUNT NewsReplace of COUNT postings spread over the store, each
//                                   given one more header line, as a run with TestOnly=0 does
// Prints one line of figures; store-bench.sh drives it.
#include <chrono>
#include <sys/resource.h>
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

long PeakKilobytes() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Sample {
  std::string mid;
  tavrin::PostingLocation place;
};

// count + 1 postings spread evenly over the store, by their Message-IDs;
// total is set to the postings of the store. Only the numbers are walked:
// the texts read are those of the samples.
std::vector<Sample> Samples(tavrin::EmbeddedStore& store, int count, long long& total) {
  std::vector<Sample> samples;
  total = 0;
  const auto listing = store.List();
  for (const auto& g : listing) total += g.count;
  const long long step = total / (count + 1) + 1;
  long long k = 0;
  for (const auto& g : listing) {
    const std::int32_t h = store.NewsGrpOpen(g.marks.name);
    for (std::int32_t n = g.marks.lowest; n <= g.marks.highest && static_cast<int>(samples.size()) < count + 1; ++n) {
      if (k++ % step != 0) continue;
      const std::string text = store.NewsArtText(h, n);
      const std::string mid = tavrin::HeaderFieldValue(text, "Message-ID");
      if (!mid.empty()) samples.push_back({mid, {g.marks.name, n}});
    }
    store.NewsGrpClose(h);
  }
  return samples;
}

int Replace(const std::string& folder, int count) {
  tavrin::EmbeddedStore store(folder);
  long long total = 0;
  const std::vector<Sample> samples = Samples(store, count, total);
  if (samples.size() < 2) return std::fprintf(stderr, "store too small\n"), 1;
  double first = 0, rest = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::string text = *store.Cat(samples[i].place.group, samples[i].place.number);
    const auto start = Clock::now();
    if (!store.NewsReplace(samples[i].mid, "X-Bench: replaced\r\n" + text, samples[i].place)) {
      return std::fprintf(stderr, "replace refused: %s\n", store.LastRefusal().English().c_str()), 1;
    }
    (i == 0 ? first : rest) += Seconds(start);
  }
  std::printf("store of %lld postings: first NewsReplace %.2f ms, then %.3f ms per call (%zu calls), peak %ld MB\n",
              total, first * 1e3, rest * 1e3 / static_cast<double>(samples.size() - 1), samples.size() - 1,
              PeakKilobytes() / 1024);
  return 0;
}

int Delete(const std::string& folder, int count) {
  tavrin::EmbeddedStore store(folder);
  long long total = 0;
  std::vector<std::string> mids;
  for (const Sample& s : Samples(store, count, total)) mids.push_back(s.mid);
  if (mids.size() < 2) return std::fprintf(stderr, "store too small\n"), 1;
  // The first call opens the index; it is reported apart.
  auto start = Clock::now();
  store.NewsDeleteByMID(mids.front());
  const double first = Seconds(start);
  start = Clock::now();
  int deleted = 0;
  for (std::size_t i = 1; i < mids.size(); ++i) deleted += store.NewsDeleteByMID(mids[i]);
  const double s = Seconds(start);
  std::printf("store of %lld postings: first NewsDeleteByMID %.2f ms, then %.3f ms per call (%d calls), peak %ld MB\n",
              total, first * 1e3, s * 1e3 / deleted, deleted, PeakKilobytes() / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "read" && argc == 3) return Read(argv[2]);
  if (mode == "delete" && argc == 4) return Delete(argv[2], std::atoi(argv[3]));
  if (mode == "replace" && argc == 4) return Replace(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: store_bench read STORE | delete STORE COUNT | replace STORE COUNT\n");
  return 2;
}
