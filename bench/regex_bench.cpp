// The cost of Match(pattern, text) with the compile cache against compiling
// once and calling Match(text): a script repeats the same pattern for every
// posting, so the first must stay close to the second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "regex/perlre.h"

namespace {

constexpr const char* kPattern = "^(Re|AW|WG): *\\[?[a-z]+\\]?";

std::vector<std::string> Subjects() {
  std::vector<std::string> subjects;
  subjects.reserve(100000);
  const char* words[] = {"Re: [linux] Kernel", "AW: Frage zu Perl", "Neues Thema", "WG: [spam] Angebot",
                         "Re: Umlaute \xe4\xf6\xfc", "Hilfe!"};
  for (int i = 0; i < 100000; ++i) subjects.push_back(std::string(words[i % 6]) + " " + std::to_string(i));
  return subjects;
}

void BM_CompileOnceMatchText(benchmark::State& state) {
  const auto subjects = Subjects();
  for (auto _ : state) {
    tavrin::RegexCache cache;
    tavrin::TPerlre re(true, tavrin::TPerlre::kCaseless, &cache);
    re.Compile(kPattern);
    int hits = 0;
    for (const auto& s : subjects) hits += re.Match(s);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(subjects.size()));
}
BENCHMARK(BM_CompileOnceMatchText)->Unit(benchmark::kMillisecond);

// The same instance, Match(pattern, text) for every subject.
void BM_MatchPatternTextSameInstance(benchmark::State& state) {
  const auto subjects = Subjects();
  for (auto _ : state) {
    tavrin::RegexCache cache;
    tavrin::TPerlre re(true, tavrin::TPerlre::kCaseless, &cache);
    int hits = 0;
    for (const auto& s : subjects) hits += re.Match(kPattern, s);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(subjects.size()));
}
BENCHMARK(BM_MatchPatternTextSameInstance)->Unit(benchmark::kMillisecond);

// Fresh instance per subject, as a script line does, sharing the cache.
void BM_MatchPatternTextCached(benchmark::State& state) {
  const auto subjects = Subjects();
  for (auto _ : state) {
    tavrin::RegexCache cache;
    int hits = 0;
    for (const auto& s : subjects) {
      tavrin::TPerlre re(true, tavrin::TPerlre::kCaseless, &cache);
      hits += re.Match(kPattern, s);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(subjects.size()));
}
BENCHMARK(BM_MatchPatternTextCached)->Unit(benchmark::kMillisecond);

// One instance alternating two patterns: every call goes through the cache.
void BM_MatchAlternatingPatternsCached(benchmark::State& state) {
  const auto subjects = Subjects();
  for (auto _ : state) {
    tavrin::RegexCache cache;
    tavrin::TPerlre re(true, tavrin::TPerlre::kCaseless, &cache);
    int hits = 0;
    for (std::size_t i = 0; i < subjects.size(); ++i) {
      hits += re.Match(i % 2 == 0 ? kPattern : "\\d+$", subjects[i]);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(subjects.size()));
}
BENCHMARK(BM_MatchAlternatingPatternsCached)->Unit(benchmark::kMillisecond);

// Without the cache every call compiles and JIT-compiles: the cost avoided.
void BM_MatchPatternTextUncached(benchmark::State& state) {
  const auto subjects = Subjects();
  for (auto _ : state) {
    int hits = 0;
    for (const auto& s : subjects) {
      tavrin::TPerlre re(true, tavrin::TPerlre::kCaseless);
      hits += re.Match(kPattern, s);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(subjects.size()));
}
BENCHMARK(BM_MatchPatternTextUncached)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
