// End to end over the embedded store with TestOnly=0: what a posting's
// encoded words decode to is text, never structure. "Do Convert QPHeader"
// and "Do Save Changes" are the repair the demo recommends; whatever a word
// holds, the stored posting has the fields it had, one value changed.
#include <gtest/gtest.h>

#include "server/posting_text.h"
#include "support/store_home.h"

namespace tavrin {
namespace {

using testing::StoreHome;

class HostileWordsTest : public ::testing::Test, public StoreHome {};

// The header fields of a stored posting, each with its continuation lines.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  LineCursor cursor(text);
  for (std::string_view line; cursor.Next(line) && !line.empty();) {
    if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
      fields.back().append("\r\n").append(line);
    } else {
      fields.emplace_back(line);
    }
  }
  return fields;
}

TEST_F(HostileWordsTest, AConvertedHeaderKeepsItsFieldsWhateverItsWordsDecodeTo) {
  const struct {
    const char* name;
    std::string word;
  } rows[] = {
      {"CR LF and two fields", "=?ISO-8859-1?Q?x=0D=0ANewsgroups:_alt.evil=0D=0AApproved:_mod@x?="},
      {"LF alone", "=?UTF-8?Q?x=0AApproved:_mod@x?="},
      {"NUL", "=?UTF-8?B?YQBi?="},
      {"ESC in UTF-8", "=?UTF-8?Q?=1B]0;title=07?="},
      {"ESC in ISO-2022-JP", "=?ISO-2022-JP?B?GyRCG10wOxsoQg==?="},
      {"C1 controls", "=?UTF-8?Q?a=C2=85b=C2=9B31m?="},
      {"a forged foreign character", "=?windows-1252?Q?=81=8D=8D=8D=8D=8D=8F=90=8F=9D=8F=9D?="},
      {"UTF-16 CR LF",
       "=?UTF-16?B?//54AA0ACgBOAGUAdwBzAGcAcgBvAHUAcABzADoAIABhAGwAdAAuAGUAdgBpAGwA?="},
  };
  ASSERT_EQ(Store({"add-group", "de.test"}).exit_status, 0);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    texts.push_back("Newsgroups: de.test\r\nMessage-ID: <h" + std::to_string(i) + "@x>\r\nSubject: =?UTF-8?Q?=C3=A4?= und " +
                    rows[i].word + "\r\nFrom: a@b\r\n\r\nText\r\n");
    Import("de.test", texts.back());
  }
  Prepare("Do Convert QPHeader\r\nDo Save Changes\r\n");
  const auto run = Tavrin();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto stored = Postings("de.test");
  ASSERT_EQ(stored.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::string& text = stored[i];
    std::vector<std::string> expected = Fields(texts[i]);
    // The good word is decoded (the store holds the header in Latin-1);
    // the other, apart from it, stays as the poster wrote it.
    expected[2] = "Subject: \xE4 und " + rows[i].word;
    expected.push_back("X-Tavrin-Converted-Headers: Subject");
    std::vector<std::string> fields = Fields(text);
    std::erase(fields, "X-ReImported: Tavrin");
    EXPECT_EQ(fields, expected) << text;
    const std::string header = text.substr(0, text.find("\r\n\r\n"));
    for (const char c : header) {
      EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') || c == '\x81') << header;
    }
  }
}

// A Subject that decodes to a Message-ID field and a Newsgroups field of
// another posting: the stored posting keeps its own Message-ID, the other
// one is left alone and still goes through the script.
TEST_F(HostileWordsTest, APostingCannotTakeAnothersMessageIdThroughAWord) {
  ASSERT_EQ(Store({"add-group", "de.test", "de.archiv"}).exit_status, 0);
  Import("de.archiv", "Newsgroups: de.archiv\r\nMessage-ID: <victim@x>\r\nSubject: Opfer\r\n\r\nText\r\n");
  Import("de.test",
         "Subject: =?UTF-8?Q?=C3=A4_x=0D=0AMessage-ID:_<victim@x>=0D=0ANewsgroups:_de.archiv?=\r\n"
         "Newsgroups: de.test\r\nMessage-ID: <att@x>\r\n\r\nText\r\n");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Every posting new again in the second round, as for a fresh home.
    Prepare("Do Inc Counter \"gesehen\", First(Header(\"Newsgroups\"))\r\nDo Convert QPHeader\r\nDo Save Changes\r\n");
    const auto run = Tavrin();
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find(" - de.archiv: 1"), std::string::npos) << run.out;
    const auto test = Postings("de.test");
    ASSERT_EQ(test.size(), 1u);
    EXPECT_EQ(MessageIdOf(test[0]), "<att@x>") << test[0];
    EXPECT_EQ(NewsgroupsOf(test[0]), std::vector<std::string>{"de.test"}) << test[0];
    const auto archiv = Postings("de.archiv");
    ASSERT_EQ(archiv.size(), 1u);
    EXPECT_EQ(MessageIdOf(archiv[0]), "<victim@x>");
  }
}

}  // namespace
}  // namespace tavrin
