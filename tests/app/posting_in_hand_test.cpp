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

// The effects done and the posting's text come back whole, its line ends
// and empty lines included; an entry of the version before reads as none
// done and no text.
TEST(PostingInHandTest, TheEffectsDoneAndThePostingsTextAreKept) {
  TempDir dir;
  PostingInHand in_hand(dir.File("tavrin.redo"));
  const PostingInHandEntry entry{"de.test", 17, "<a@x>", 3, "Subject: s\r\n\r\n\r\nZeile\r\n"};
  in_hand.Note(entry);
  EXPECT_EQ(PostingInHand(dir.File("tavrin.redo")).Read(), entry);
  dir.Write("tavrin.redo", "tavrin-redo 1\nde.test\n17\n<a@x>\n");
  EXPECT_EQ(PostingInHand(dir.File("tavrin.redo")).Read(), (PostingInHandEntry{"de.test", 17, "<a@x>", 0, ""}));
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
      "tavrin-redo 2\nde.test\n17\n<a@x>\n-1\ntext",  // effects below none
      "tavrin-redo 2\nde.test\n17\n<a@x>\nzwei\ntext",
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
