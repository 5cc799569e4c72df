// What Tavrin decodes from the real corpus, compared with Python's email
// package (tests/oracle/email_oracle.py): the decoded Subject, and the text
// of single-part text bodies in the charsets the engine reads. The
// deliberate differences are listed, each with its reason, in
// tests/oracle/known-differences.tsv.
#include <filesystem>
#include <gtest/gtest.h>

#include "article/artikel.h"
#include "article/mime_codec.h"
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

TEST(EmailOracleTest, WhatTavrinDecodesAgreesWithPythonsEmailPackage) {
  const fs::path corpus = fs::path(TAVRIN_SHARED_DIR) / "corpus" / "real";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  testing::TempDir dir;
  std::string table;
  TArtikel article;
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "INDEX.tsv" || name == "SOURCES.md") continue;
    // What the run hands over: the stored lines, each followed by CR LF.
    std::string text;
    for (const auto& line : SplitLines(ReadWholeFile(entry.path().string()))) text.append(line).append("\r\n");
    // The package reads the very text Tavrin reads.
    const std::string copy = "posting-" + std::to_string(++count);
    dir.Write(copy, text);
    article.SetText(text);
    const std::string subject = Cp1252ToUtf8(Unfold(DecodeHeaderText(article.Header.GetValue("Subject"))));
    table += fs::relative(entry.path(), corpus).string() + "\t" + copy + "\t" + Escaped(subject) + "\t" +
             DecodedBody(article) + "\n";
  }
  dir.Write("decoded.tsv", table);
  const std::string oracle = std::string(TAVRIN_SOURCE_DIR) + "/tests/oracle";
  const auto result = testing::RunProgram({"/usr/bin/python3", oracle + "/email_oracle.py", dir.File("decoded.tsv"),
                                           dir.Path(), oracle + "/known-differences.tsv"});
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
}

}  // namespace
}  // namespace tavrin
