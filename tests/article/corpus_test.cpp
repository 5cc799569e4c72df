// Every message of the real-world corpus parses, and an unchanged posting
// is written back as it came in, within what the model documents.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "article/artikel.h"
#include "platform/file_io.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string WithoutTrailingBreaks(std::string text) {
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

// The invariant: with trailing line breaks set aside, the written text is
// the text read, or the text read with one empty line inserted (the empty
// body line that a posting with no body text gets before a remainder).
::testing::AssertionResult WrittenBackIntact(const std::string& in_full, const std::string& out_full) {
  const std::string in = WithoutTrailingBreaks(in_full), out = WithoutTrailingBreaks(out_full);
  if (in == out) return ::testing::AssertionSuccess();
  if (out.size() == in.size() + 2) {
    const auto mismatch = std::mismatch(in.begin(), in.end(), out.begin());
    const std::size_t i = static_cast<std::size_t>(mismatch.second - out.begin());
    for (std::size_t p = i >= 2 ? i - 2 : 0; p <= i; ++p) {
      if (out.compare(p, 2, "\r\n") == 0 && out.substr(0, p) + out.substr(p + 2) == in) {
        return ::testing::AssertionSuccess();
      }
    }
  }
  const auto mismatch = std::mismatch(in.begin(), in.end(), out.begin(), out.end());
  const std::size_t at = static_cast<std::size_t>(mismatch.first - in.begin());
  return ::testing::AssertionFailure() << "differs at byte " << at << ": in [" << in.substr(at > 40 ? at - 40 : 0, 80)
                                       << "] out [" << out.substr(at > 40 ? at - 40 : 0, 80) << "]";
}

TEST(ArticleCorpusTest, EveryMessageParsesAndWritesBack) {
  const fs::path corpus = fs::path(TAVRIN_SHARED_DIR) / "corpus" / "real";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int files = 0;
  TArtikel article;  // one instance for all, as in a run
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "INDEX.tsv" || name == "SOURCES.md") continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    // What the run hands over: the stored lines, each followed by CR LF.
    std::string text;
    for (const auto& line : SplitLines(ReadWholeFile(entry.path().string()))) text.append(line).append("\r\n");
    article.SetText(text);
    EXPECT_FALSE(article.Body.empty());
    EXPECT_TRUE(WrittenBackIntact(text, article.GetText()));
  }
  EXPECT_GT(files, 300);
}

}  // namespace
}  // namespace tavrin
