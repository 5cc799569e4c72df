// Every example of the language reference (docs/language.md, also the
// manual page tavrin.def(5)) is run by the program it describes, so the
// reference cannot drift from what tavrin does.
//
// The reference writes examples in three forms:
//   Example: `tavrin --eval 'EXPR'` → `OUTPUT`      (also --eval-num, --eval-cond)
//   Example: `SCRIPT LINE` [⇒ `SHOWN`]...
//   a ```tavrin fenced block, optionally followed by a line "⇒ `SHOWN`"...
// A script runs with --try over the sample posting (the ```posting block),
// followed by "Do Save Changes", so the changed posting is shown; it must
// end without a script error and show every SHOWN text.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::BuildPath;
using testing::RunProgram;
using testing::TempDir;

struct Example {
  int line = 0;          // in language.md
  std::string code;      // an eval command line or a script
  std::string expected;  // the output of an eval
  std::vector<std::string> shown;  // texts a script must show
  bool eval = false;
};

struct Reference {
  std::string posting;
  std::vector<Example> examples;
};

std::string ReadReference() {
  std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/docs/language.md", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The `code` spans of "⇒ `…`" marks on a line.
std::vector<std::string> ShownOn(const std::string& line) {
  static const std::regex kShown("\xE2\x87\x92 `([^`]*)`");
  std::vector<std::string> shown;
  for (std::sregex_iterator it(line.begin(), line.end(), kShown), end; it != end; ++it) shown.push_back((*it)[1]);
  return shown;
}

Reference ParseReference(const std::string& text) {
  static const std::regex kExample("Example: `([^`]+)`(?: \xE2\x86\x92 `([^`]*)`)?");
  Reference reference;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == "```posting" || line == "```tavrin") {
      Example block;
      block.line = static_cast<int>(i + 1);
      std::string body;
      for (++i; i < lines.size() && lines[i] != "```"; ++i) body += lines[i] + "\n";
      if (line == "```posting") {
        if (reference.posting.empty()) reference.posting = body;
        continue;
      }
      block.code = body;
      std::size_t next = i + 1;
      while (next < lines.size() && lines[next].empty()) ++next;
      if (next < lines.size()) block.shown = ShownOn(lines[next]);
      reference.examples.push_back(block);
      continue;
    }
    for (std::sregex_iterator it(line.begin(), line.end(), kExample), end; it != end; ++it) {
      Example example;
      example.line = static_cast<int>(i + 1);
      example.code = (*it)[1];
      example.eval = example.code.rfind("tavrin --eval", 0) == 0;
      if (example.eval) {
        example.expected = (*it)[2];
      } else {
        example.shown = ShownOn(line.substr(static_cast<std::size_t>(it->position() + it->length())));
      }
      reference.examples.push_back(example);
    }
  }
  return reference;
}

// "tavrin --eval 'EXPR'" as its arguments; an empty vector when it is not
// written that way.
std::vector<std::string> EvalArguments(const std::string& code) {
  static const std::regex kEval("tavrin (--eval|--eval-num|--eval-cond) '([^']*)'");
  std::smatch m;
  if (!std::regex_match(code, m, kEval)) return {};
  return {BuildPath("src/app/tavrin"), m[1], m[2]};
}

class LanguageReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reference_ = ParseReference(ReadReference());
    home_.Write("sample.txt", reference_.posting);
    // The files the reference says its examples find in the home.
    home_.Write("gemeinsam.inc", "X-Gemeinsam: ja\n");
    home_.Write("gruss.txt", "Viele Gruesse, %Name%\n");
    // Do Open and Do Print hand documents to these; here they do nothing.
    std::filesystem::create_directories(home_.File("bin"));
    for (const char* tool : {"xdg-open", "lp"}) {
      home_.Write(std::string("bin/") + tool, "#!/bin/sh\nexit 0\n");
      std::filesystem::permissions(home_.File(std::string("bin/") + tool), std::filesystem::perms::owner_all);
    }
  }

  testing::ProgramResult RunScript(const std::string& script) {
    std::string def;
    std::istringstream in(script + "\nDo Save Changes\n");
    for (std::string line; std::getline(in, line);) def += line + "\r\n";
    home_.Write("tavrin.def", def);
    const char* path = std::getenv("PATH");
    return RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--try", home_.File("sample.txt")},
                      {"XDG_CONFIG_HOME=" + config_.Path(), "TAVRIN_HOME=", "TAVRIN_SERVER=",
                       "PATH=" + home_.File("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  }

  Reference reference_;
  TempDir home_;
  TempDir config_;
};

TEST_F(LanguageReferenceTest, HasASamplePostingAndExamplesOfEveryKind) {
  EXPECT_NE(reference_.posting.find("Subject: "), std::string::npos);
  int evals = 0, scripts = 0, blocks = 0;
  for (const Example& e : reference_.examples) {
    if (e.eval) {
      ++evals;
    } else if (e.code.find('\n') == std::string::npos) {
      ++scripts;
    } else {
      ++blocks;
    }
  }
  EXPECT_GT(evals, 0);
  EXPECT_GT(scripts, 0);
  EXPECT_GT(blocks, 0);
}

TEST_F(LanguageReferenceTest, EveryEvalExamplePrintsItsValue) {
  for (const Example& e : reference_.examples) {
    if (!e.eval) continue;
    SCOPED_TRACE("docs/language.md:" + std::to_string(e.line) + ": " + e.code);
    const auto args = EvalArguments(e.code);
    ASSERT_FALSE(args.empty()) << "an eval example is written as tavrin --eval 'EXPR'";
    const auto result = RunProgram(args);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, e.expected + "\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(LanguageReferenceTest, EveryScriptExampleRunsAndShowsWhatItSays) {
  for (const Example& e : reference_.examples) {
    if (e.eval) continue;
    SCOPED_TRACE("docs/language.md:" + std::to_string(e.line) + ": " + e.code);
    const auto result = RunScript(e.code);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err.find("Fehlermeldung"), std::string::npos) << result.err;
    for (const std::string& shown : e.shown) {
      EXPECT_NE((result.out + result.err).find(shown), std::string::npos) << shown << "\n" << result.out << result.err;
    }
  }
}

// No false alarm: what the reference shows as working passes --check.
TEST_F(LanguageReferenceTest, EveryScriptExamplePassesTheCheck) {
  for (const Example& e : reference_.examples) {
    if (e.eval) continue;
    SCOPED_TRACE("docs/language.md:" + std::to_string(e.line) + ": " + e.code);
    std::string def;
    std::istringstream in(e.code);
    for (std::string line; std::getline(in, line);) def += line + "\r\n";
    home_.Write("tavrin.def", def);
    const auto result = RunProgram({BuildPath("src/app/tavrin"), "--home", home_.Path(), "--check"},
                                   {"XDG_CONFIG_HOME=" + config_.Path(), "TAVRIN_HOME=", "TAVRIN_SERVER="});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
}

TEST(LanguageReferenceParseTest, FindsTheThreeFormsAndTheirExpectations) {
  const Reference r = ParseReference(
      "```posting\nSubject: x\n```\n"
      "Example: `tavrin --eval-num '1+2'` \xE2\x86\x92 `3`\n"
      "Example: `X-A: 1` \xE2\x87\x92 `X-A: 1` \xE2\x87\x92 `Subject: x`\n"
      "```tavrin\nIf true\nEndIf\n```\n\n\xE2\x87\x92 `done`\n");
  EXPECT_EQ(r.posting, "Subject: x\n");
  ASSERT_EQ(r.examples.size(), 3u);
  EXPECT_TRUE(r.examples[0].eval);
  EXPECT_EQ(r.examples[0].expected, "3");
  EXPECT_EQ(EvalArguments(r.examples[0].code).back(), "1+2");
  EXPECT_EQ(r.examples[1].shown, (std::vector<std::string>{"X-A: 1", "Subject: x"}));
  EXPECT_EQ(r.examples[2].code, "If true\nEndIf\n");
  EXPECT_EQ(r.examples[2].shown, std::vector<std::string>{"done"});
}

}  // namespace
}  // namespace tavrin
