// A failure inside a script line, whatever raised it, is a script error of
// that line and that posting: an unattended run skips the line with
// --on-error=skip and goes on, the report names the posting, and a posting
// that makes a line fail cannot stop every later run.
#include <gtest/gtest.h>

#include "support/store_home.h"

namespace tavrin {
namespace {

using testing::StoreHome;

// Posting 2 of three is the hostile one: a folded Subject "(", a Lines
// field that is an expression dividing by zero.
std::string Numbered(int n) {
  const bool hostile = n == 2;
  return "Newsgroups: de.test\r\nMessage-ID: <p" + std::to_string(n) + "@x>\r\nSubject: " +
         (hostile ? "(\r\n\tfolded" : "Hallo") + "\r\nLines: " + (hostile ? "1/0" : "3") + "\r\n\r\nText\r\n";
}

class LineErrorTest : public ::testing::Test, public StoreHome {
 protected:
  void SetUp() override {
    ASSERT_EQ(Store({"add-group", "de.test", "de.archiv"}).exit_status, 0);
    for (int n = 1; n <= 3; ++n) Import("de.test", Numbered(n));
  }
};

struct LineErrorCase {
  const char* name;
  const char* line;
  const char* message;      // what the report says (UTF-8)
  int failing_postings;
};

// A line between two counters: the counters before and after it count
// every posting, the failing line is skipped where it fails.
TEST_F(LineErrorTest, EveryKindOfFailureInsideALineIsSkippedAndTheRunGoesOn) {
  const LineErrorCase cases[] = {
      {"ini value with a line break", "Do Write IniStr \"notizen.ini\", \"Zuletzt\", \"Betreff\", Header(\"Subject\")",
       "kann nicht geschrieben werden: Zeilenumbruch", 1},
      {"division by zero in Val", "Set %a% = Str(Val(Header(\"Lines\")))", "Gleitkommadivision durch Null", 1},
      {"invalid operation", "Set %a% = Str(Sqrt(-1))", "Ung\xc3\xbcltige Gleitkommaoperation", 3},
      {"pattern built from posting text", "Do Touch \"^\" + Header(\"Subject\")",
       "Fehler im regul\xc3\xa4ren Ausdruck \"^(", 1},
      {"literal pattern with a typo", "If Header(\"Subject\") like \"^(AW\" then Do Inc Counter \"nie\"",
       "Fehler im regul\xc3\xa4ren Ausdruck \"^(AW\": missing closing parenthesis (Offset 4)", 3},
      {"empty header name", "Set %a% = Header(\"\")", "\xc3\x9c" "bergebener Headername ist leer!", 3},
      {"BoxQuotes out of range", "Do Convert BoxQuotes 0", "BoxQuote-Definition 0", 3},
      {"value over 64 MiB", "Set %a% = FillChar(\"xxxxxxxxxx\", 200000000)", "64 MiB", 3},
      {"width over 64 MiB", "Set %a% = Str(3.4*1!,4*1!2)", "64 MiB", 3},
      {"text file in a missing folder", "Do Write Textfile \"/nonexistent/folder/x.txt\", \"x\"", "/nonexistent/folder",
       3},
  };
  for (const LineErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(std::string("Do Inc Counter \"vorher\"\r\n") + c.line + "\r\nDo Inc Counter \"nachher\"\r\n", "",
            /*test_only=*/"1");
    const auto run = Tavrin({"--on-error=skip"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("vorher: 3\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("nachher: 3\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    const std::string first = c.failing_postings == 1 ? "de.test 2 <p2@x>: " : "de.test 1 <p1@x>: ";
    EXPECT_NE(run.err.find(first + "Fehler beim Durchlaufen der \"" + home_.File("tavrin.def") + "\"!"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Zeile 2/3: "), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("- Mit Skriptfehlern: " + std::to_string(c.failing_postings) + "\n"), std::string::npos)
        << run.out;
  }
}

// The same error at the same line for later postings: one line each,
// naming the posting, file and line; no second state dump.
TEST_F(LineErrorTest, ARepeatedErrorIsOneLinePerPosting) {
  Prepare("Set %a% = \"x\"\r\nIf Header(\"Subject\") like \"^(AW\" then Do Inc Counter \"nie\"\r\n", "", "1");
  const auto run = Tavrin({"--on-error=skip"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string where = home_.File("tavrin.def") + ":2: ";
  for (const char* posting : {"de.test 2 <p2@x>: ", "de.test 3 <p3@x>: "}) {
    EXPECT_NE(run.err.find(posting + where + "Fehler im regul\xc3\xa4ren Ausdruck \"^(AW\""), std::string::npos)
        << run.err;
  }
  std::size_t dumps = 0;
  for (std::size_t at = run.err.find("Variablen:"); at != std::string::npos; at = run.err.find("Variablen:", at + 1)) {
    ++dumps;
  }
  EXPECT_EQ(dumps, 1u) << run.err;
}

// A run that ends on the error (the default) leaves the hostile posting
// to the next run, which must not copy the postings before it again; with
// --on-error=skip the walk gets past it.
TEST_F(LineErrorTest, APoisonPostingNeitherDoublesCopiesNorBlocksASkippingRun) {
  Prepare("Do Copy to Group \"de.archiv\"\r\nSet %a% = Str(Val(Header(\"Lines\")))\r\n", "IgnoreGroups=^de\\.archiv$\r\n");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto run = Tavrin();
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("de.test 2 <p2@x>: "), std::string::npos) << run.err;
    EXPECT_EQ(Count("de.archiv"), 2);
  }
  const auto skipping = Tavrin({"--on-error=skip"});
  EXPECT_EQ(skipping.exit_status, 0) << skipping.err;
  EXPECT_EQ(Count("de.archiv"), 3);
  const auto after = Tavrin({"--on-error=skip"});
  EXPECT_EQ(after.exit_status, 0) << after.err;
  EXPECT_EQ(after.err.find("Fehler"), std::string::npos) << after.err;
  EXPECT_EQ(Count("de.archiv"), 3);
}

}  // namespace
}  // namespace tavrin
