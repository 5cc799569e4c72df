/*
 * Runs SplitMbox over a table of mailbox texts and compares the messages it returns, in order and
 * byte for byte.
 */
#include "mbox.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(SplitMboxTest, Table) {
  using V = std::vector<std::string>;
  // A "From " line splits only at the start or after an empty line, and that empty line goes too:
  // "b1\n\nFrom b" leaves "b1\n".
  const struct {
    const char* name;
    std::string mbox;
    V messages;
  } rows[] = {
      {"two messages", "From a Mon\nSubject: 1\n\nb1\n\nFrom b Tue\nSubject: 2\n\nb2\n",
       V{"Subject: 1\n\nb1\n", "Subject: 2\n\nb2\n"}},
      {"From inside a paragraph is text", "From a\nS: 1\n\nline\nFrom here on\n", V{"S: 1\n\nline\nFrom here on\n"}},
      {"quoted From lines lose one >", "From a\nS: 1\n\n>From x\n>>From y\n> From z\n",
       V{"S: 1\n\nFrom x\n>From y\n> From z\n"}},
      {"CR LF mbox", "From a\r\nS: 1\r\n\r\nb\r\n\r\nFrom b\r\nS: 2\r\n", V{"S: 1\r\n\r\nb\r\n", "S: 2\r\n"}},
      {"text before the first From is skipped", "junk\n\nFrom a\nS: 1\n", V{"S: 1\n"}},
      {"empty", "", V{}},
  };
  for (const auto& r : rows) {
    // A failed EXPECT_EQ does not stop the loop, so the trace tells which row failed.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(SplitMbox(r.mbox), r.messages);
  }
}

}  // namespace
}  // namespace tavrin
