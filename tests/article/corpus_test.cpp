// Every message of the real-world corpus parses, and an unchanged posting
// is written back as it came in, within what the model documents.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "article/artikel.h"
#include "platform/charsets.h"
#include "platform/cp1252.h"
#include "platform/file_io.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// A posting written back unchanged is the posting.
::testing::AssertionResult WrittenBackIntact(const std::string& in, const std::string& out) {
  // Byte for byte: trailing empty lines, an empty body and the end of a
  // multipart posting included.
  const bool allowed = out == in;
  if (allowed) return ::testing::AssertionSuccess();
  const auto mismatch = std::mismatch(in.begin(), in.end(), out.begin(), out.end());
  const std::size_t at = static_cast<std::size_t>(mismatch.first - in.begin());
  return ::testing::AssertionFailure() << "differs at byte " << at << " (in " << in.size() << ", out " << out.size()
                                       << " bytes): in [" << in.substr(at > 40 ? at - 40 : 0, 80) << "] out ["
                                       << out.substr(at > 40 ? at - 40 : 0, 80) << "]";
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

// In a real posting held as engine text (a UTF-8 or ISO-8859-15 body), a
// line the script changes is the one line that differs when written back;
// every other line keeps its bytes.
TEST(ArticleCorpusTest, ChangingOneLineOfAConvertedBodyChangesThatLineOnly) {
  const fs::path corpus = fs::path(TAVRIN_SHARED_DIR) / "corpus" / "real";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int converted = 0;
  TArtikel article;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".tsv" || entry.path().extension() == ".md") continue;
    std::string text;
    for (const auto& line : SplitLines(ReadWholeFile(entry.path().string()))) text.append(line).append("\r\n");
    article.SetText(text);
    if (!article.BodyConverted || !Converts(article.BodyCharset)) continue;
    // An empty part has no line to change: a line written into it is one more.
    if (article.Body.size() == 1 && article.Body[0].empty()) continue;
    SCOPED_TRACE(entry.path().string());
    ++converted;
    // The last body line with a character beyond ASCII, else the last one.
    std::size_t pick = article.Body.size() - 1;
    for (std::size_t i = 0; i < article.Body.size(); ++i) {
      if (HasNonAscii(article.Body[i])) pick = i;
    }
    const auto in_charset = [&](std::string_view line) {
      std::string bytes;
      article.AppendBodyCharsetText(line, bytes);
      return bytes;
    };
    const std::string old_line = in_charset(article.Body[pick]);
    article.Body.Set(pick, std::string(article.Body[pick]) + " \xE4");
    const std::vector<std::string> in = SplitLines(text), out = SplitLines(article.GetText());
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < std::min(in.size(), out.size()); ++i) {
      if (in[i] != out[i]) differ.push_back(i);
    }
    // The model's own round trip may add or drop one empty line at the end.
    EXPECT_LE(std::max(in.size(), out.size()) - std::min(in.size(), out.size()), 1U);
    ASSERT_EQ(differ.size(), 1U);
    EXPECT_EQ(in[differ[0]], old_line);
    EXPECT_EQ(out[differ[0]], old_line + in_charset(" \xE4"));
  }
  EXPECT_GT(converted, 0);
}

TEST(ArticleRoundTripTest, RepeatedWriteBackIsStable) {
  // Written back once, a posting must come back unchanged from then on.
  const std::string mime = "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n";
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"empty first part", ReadWholeFile(std::string(TAVRIN_TEST_DATA) + "/article-cases/empty-first-part.txt")},
      {"empty first part with header", mime + "--B\r\nX: y\r\n\r\n--B\r\nx\r\n"},
      {"empty first part, empty line before the boundary", mime + "--B\r\n\r\n\r\n--B\r\nx\r\n"},
      {"text ends at the boundary", mime + "pre\r\n--B\r\n"},
      {"text ends after the boundary's empty line", mime + "--B\r\n\r\n"},
      {"first part without header", mime + "--B\r\n\r\nbody\r\n--B\r\nx\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TArtikel a;
    a.SetText(r.text);
    const std::string first = a.GetText();
    std::string text = first;
    for (int round = 0; round < 3; ++round) {
      a.SetText(text);
      const std::string again = a.GetText();
      EXPECT_EQ(again, text) << "round " << round;
      text = again;
    }
    EXPECT_EQ(first, r.text);
  }
}

}  // namespace
}  // namespace tavrin
