#include "app/posting_in_hand.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::TempDir;

TEST(PostingInHandTest, AnEntryIsReadBackAndClearedAndANewPostingReplacesIt) {
  TempDir dir;
  PostingInHand in_hand(dir.File("tavrin.redo"));
  EXPECT_FALSE(in_hand.Read());
  in_hand.Note({"de.test", 17, "<a@x>"});
  in_hand.Note({"de.test", 18, "<b@x>"});
  EXPECT_EQ(in_hand.Read(), (PostingInHandEntry{"de.test", 18, "<b@x>"}));
  // Another run of the same program reads what this one wrote.
  EXPECT_EQ(PostingInHand(dir.File("tavrin.redo")).Read(), in_hand.Read());
  in_hand.Clear();
  EXPECT_FALSE(in_hand.Read());
  in_hand.Note({"de.test", 18, "<b@x>"});  // written again after a clear
  EXPECT_TRUE(in_hand.Read());
}

// A file that is not a whole entry of ours is no reason to run any posting.
TEST(PostingInHandTest, AnythingButAWholeEntryReadsAsNone) {
  const char* const cases[] = {
      "",
      "tavrin-redo 1\nde.test\n17\n",              // cut short
      "tavrin-redo 1\nde.test\n17\n<a@x>",         // last line unfinished
      "tavrin-redo 1\nde.test\nsiebzehn\n<a@x>\n",
      "tavrin-redo 1\nde.test\n0\n<a@x>\n",
      "tavrin-redo 1\n\n17\n<a@x>\n",
      "tavrin-redo 2\nde.test\n17\n<a@x>\n",
      "tavrin-redo 1\nde.test\n17\n<a@x>\nmehr\n",
  };
  TempDir dir;
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    dir.Write("tavrin.redo", text);
    EXPECT_FALSE(PostingInHand(dir.File("tavrin.redo")).Read());
  }
  dir.Write("tavrin.redo", "tavrin-redo 1\nde.test\n17\n<a@x>\n");
  EXPECT_TRUE(PostingInHand(dir.File("tavrin.redo")).Read());
}

}  // namespace
}  // namespace tavrin
