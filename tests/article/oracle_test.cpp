// What Tavrin decodes and writes, compared with Python's email package
// (tests/oracle/email_oracle.py): the decoded Subject and From, the text of
// single-part text bodies, the text after ConvertQPBody, and the posting
// written back after a change of its Subject. The deliberate differences
// are listed, each with its reason, in tests/oracle/known-differences.tsv.
#include <filesystem>
#include <gtest/gtest.h>

#include "article/artikel.h"
#include "article/mime_codec.h"
#include "article/transformations.h"
#include "platform/cp1252.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// The body as a script's Full Body and Full Signature read it, with the
// delimiter between; "-" where the posting has no single text part.
std::string DecodedBody(const TArtikel& a) {
  if (a.Mime == MimeState::Multipart || a.Mime == MimeState::UUEncoded) return "-";
  std::string text = a.BodyText(JoinLines(a.Body));
  if (a.SigFound) text += "-- \r\n" + a.BodyText(JoinLines(a.Sig));
  return Escaped(Cp1252ToUtf8(text));
}

constexpr const char* kChangedSubject = "changed by the oracle";

// One line of the table email_oracle.py reads; the texts it names are
// written into dir.
std::string OracleRow(const std::string& name, const std::string& text, testing::TempDir& dir, int number) {
  const std::string copy = "posting-" + std::to_string(number);
  dir.Write(copy, text);  // the package reads the very text Tavrin reads
  TArtikel article;
  article.SetText(text);
  const auto decoded = [&](const char* field) {
    return Escaped(Cp1252ToUtf8(Unfold(DecodeHeaderText(article.Header.GetValue(field)))));
  };
  std::string row = name + "\t" + copy + "\t" + decoded("Subject") + "\t" + decoded("From") + "\t" +
                    DecodedBody(article) + "\t";
  if (article.QuotedPrintable) {
    TArtikel converted;
    converted.SetText(text);
    ConvertQPBody(converted);
    dir.Write(copy + ".qp", converted.GetText());
    row += copy + ".qp";
  } else {
    row += "-";
  }
  article.Header.SetValue("Subject: ", kChangedSubject);
  dir.Write(copy + ".changed", article.GetText());
  return row + "\t" + copy + ".changed\n";
}

// The real corpus when it is there, and the synthetic cases beside this
// test's script, which hold what the corpus lacks: bodies in the charsets
// of other languages, fields in an unusual order.
TEST(EmailOracleTest, WhatTavrinDecodesAndWritesAgreesWithPythonsEmailPackage) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  const std::string oracle = std::string(TAVRIN_SOURCE_DIR) + "/tests/oracle";
  const fs::path corpus = fs::path(TAVRIN_SHARED_DIR) / "corpus" / "real";
  const std::pair<fs::path, std::string> roots[] = {{corpus, ""}, {oracle + "/synthetic", "synthetic/"}};
  testing::TempDir dir;
  std::string table;
  int count = 0;
  for (const auto& [root, prefix] : roots) {
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name == "INDEX.tsv" || name == "SOURCES.md") continue;
      // What the run hands over: the stored lines, each followed by CR LF.
      std::string text;
      for (const auto& line : SplitLines(ReadWholeFile(entry.path().string()))) text.append(line).append("\r\n");
      table += OracleRow(prefix + fs::relative(entry.path(), root).string(), text, dir, ++count);
    }
  }
  ASSERT_GT(count, 0);
  dir.Write("decoded.tsv", table);
  const auto result = testing::RunProgram({"/usr/bin/python3", oracle + "/email_oracle.py", dir.File("decoded.tsv"),
                                           dir.Path(), oracle + "/known-differences.tsv"});
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
}

}  // namespace
}  // namespace tavrin
