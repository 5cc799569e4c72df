// Parsing a posting into the article model and writing it back, over the
// real-message corpus: megabytes per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "article/artikel.h"
#include "platform/file_io.h"

namespace {

// Returns an empty list when the corpus folder is missing, which the benchmark turns into a skip.
// The texts are loaded before the timing loop, so disk reads do not count.
std::vector<std::string> CorpusTexts() {
  std::vector<std::string> texts;
  const std::filesystem::path corpus = std::filesystem::path(TAVRIN_SHARED_DIR) / "corpus" / "real";
  if (!std::filesystem::is_directory(corpus)) return texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "INDEX.tsv" || name == "SOURCES.md") continue;
    std::string text;
    for (const auto& line : tavrin::SplitLines(tavrin::ReadWholeFile(entry.path().string()))) {
      // The last line gets its CR LF too, so the bytes counted are those of this form, not of the
      // file: "a\nb" has 3 bytes and becomes 6.
      text.append(line).append("\r\n");
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

void BM_ParseAndGetText(benchmark::State& state) {
  const auto texts = CorpusTexts();
  if (texts.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  std::int64_t bytes = 0;
  // One article takes every text in turn, so its construction stays out of the figure.
  tavrin::TArtikel article;
  for (auto _ : state) {
    for (const auto& t : texts) {
      article.SetText(t);
      const std::string out = article.GetText();
      benchmark::DoNotOptimize(out.data());
      // Counts the input once per round trip, though it is both parsed and written.
      bytes += static_cast<std::int64_t>(t.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ParseAndGetText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
