// Decoding and encoding header fields of hostile shapes at 100 KB and 1 MB:
// the time per byte must not grow with the field. Each shape is a Subject
// value that once made a decoder walk the rest of the field again and again.
#include <benchmark/benchmark.h>

#include <string>

#include "article/artikel.h"
#include "article/mime_codec.h"
#include "article/transformations.h"

namespace {

std::string Repeat(const std::string& piece, std::size_t size) {
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  return text;
}

// The shapes, by number: a field of about `size` bytes.
std::string Shape(int shape, std::size_t size) {
  switch (shape) {
    case 0: return Repeat("=?a?Q?a", size);                       // words that open and never close
    case 1: return Repeat("=?UTF-8?Q?=C3=A4?= ", size);           // thousands of adjacent words
    case 2: return Repeat("=?", size);                            // a long run of "=?"
    case 3: return Repeat("ab\r\n ", size);                       // a fold every few bytes
    case 4: return Repeat("=?UTF-8?Q?a\r\n ", size);              // words broken by folds
    case 5: return Repeat("=?ISO-8859-1?Q?", size) + "a?=";       // one word, a long charset run
    default: return Repeat("\xE4 ", size);                        // 8-bit text to encode
  }
}

const char* const kShapeNames[] = {"unclosed", "adjacent", "open-run", "folds", "folded-words", "charset-run",
                                   "8bit"};

void Run(benchmark::State& state, std::string (*work)(const std::string&)) {
  const std::string value = Shape(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  state.SetLabel(kShapeNames[state.range(0)]);
  for (auto _ : state) {
    std::string out = work(value);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * value.size()));
}

std::string DecodeText(const std::string& v) { return tavrin::DecodeHeaderText(v); }
std::string DecodeIso(const std::string& v) { return tavrin::Unfold(tavrin::DecodeHeaderText(v)); }
std::string Fitting(const std::string& v) { return tavrin::DecodeFittingWords(v, tavrin::TextCharset::kUtf8); }
std::string UnfoldIt(const std::string& v) { return tavrin::Unfold(v); }
std::string Encode(const std::string& v) { return tavrin::EncodeHeaderLine("Subject: " + v); }
std::string ConvertHeader(const std::string& v) {
  tavrin::TArtikel article;
  article.SetText("Subject: " + v + "\r\n\r\nb\r\n");
  tavrin::ConvertQPHeader(article);
  return article.GetText();
}

void Shapes(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape <= 6; ++shape) {
    for (const int size : {100 << 10, 1 << 20}) b->Args({shape, size});
  }
  b->Unit(benchmark::kMillisecond);
}

void BM_DecodeHeaderText(benchmark::State& s) { Run(s, DecodeText); }
void BM_DecodeISO(benchmark::State& s) { Run(s, DecodeIso); }
void BM_DecodeFittingWords(benchmark::State& s) { Run(s, Fitting); }
void BM_ConvertQPHeader(benchmark::State& s) { Run(s, ConvertHeader); }
void BM_Unfold(benchmark::State& s) { Run(s, UnfoldIt); }
void BM_EncodeHeaderLine(benchmark::State& s) { Run(s, Encode); }
BENCHMARK(BM_DecodeHeaderText)->Apply(Shapes);
BENCHMARK(BM_DecodeISO)->Apply(Shapes);
BENCHMARK(BM_DecodeFittingWords)->Apply(Shapes);
BENCHMARK(BM_ConvertQPHeader)->Apply(Shapes);
BENCHMARK(BM_Unfold)->Apply(Shapes);
BENCHMARK(BM_EncodeHeaderLine)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
