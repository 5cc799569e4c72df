/*
 * Takes one fake server through reading, a forced failure, deletion and import, in an order that
 * matters because later checks rest on the state left by earlier steps.
 */
#include "support/fake_news_server.h"

#include <gtest/gtest.h>

namespace tavrin::testing {
namespace {

TEST(FakeNewsServerTest, RecordsAndFailsOnRequest) {
  FakeNewsServer server;
  server.AddGroup("de.test");
  server.AddPosting("de.test", "Message-ID: <a>\r\n\r\nx\r\n", 5);
  const std::int32_t h = server.NewsGrpOpen("de.test");
  EXPECT_EQ(server.NewsArtNoMin(h), 5);
  EXPECT_EQ(server.NewsArtNoMax(h), 5);
  EXPECT_EQ(server.NewsArtText(h, 4), "");
  server.FailOn("ControlAddLog", 1);
  EXPECT_THROW(server.ControlAddLog("first", 3), ENewsServer);
  server.ControlAddLog("second", 7);
  // The call that threw logged nothing, and the failure does not repeat on the next call.
  EXPECT_EQ(server.log, (std::vector<LoggedLine>{{"second", 7}}));
  EXPECT_TRUE(server.NewsDeleteByMID("<a>"));
  EXPECT_FALSE(server.NewsDeleteByMID("<a>"));
  // Emptying the group moves the low mark past the deleted number, 5 + 1 = 6, and the import below
  // gets 6 instead of reusing 5.
  EXPECT_EQ(server.NewsArtNoMin(h), 6);
  EXPECT_TRUE(server.NewsImport("Newsgroups: de.test\nMessage-ID: <b>\n\ny\n", "", true, false));
  EXPECT_EQ(server.NewsArtNoMax(h), 6);
  EXPECT_EQ(server.imports.size(), 1u);
  // The attempt that found nothing is recorded too.
  EXPECT_EQ(server.deletions, (std::vector<std::string>{"<a>", "<a>"}));
}

}  // namespace
}  // namespace tavrin::testing
