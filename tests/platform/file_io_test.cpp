/*
 * Exercises atomic writes through symbolic links, and replacing one file by another through an
 * exchange. The link tests share a fixture that builds a sticky tmp folder beside an ordinary home
 * folder; they plant links with a chosen owner, write through them and read the target back to see
 * where the bytes went. The exchange test uses a temporary folder per case and needs no special
 * rights.
 */
#include "platform/file_io.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// A sticky, world-writable folder like /tmp, and a file elsewhere that a
// planted link points to. Planting a link as another user needs root.
class ForeignSymlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running too, so the bodies may count on root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a link as another user";
    ASSERT_EQ(::mkdir(dir_.File("tmp").c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, so 0777 may become 0755; chmod sets the exact bits, the
    // sticky one included.
    ASSERT_EQ(::chmod(dir_.File("tmp").c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(dir_.File("home").c_str(), 0755), 0);
    dir_.Write("home/.bashrc", "alt\n");
  }
  void Plant(const std::string& link, const std::string& target, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), dir_.File(link).c_str()), 0);
    // lchown changes the link itself; chown would follow it and give the target away instead.
    ASSERT_EQ(::lchown(dir_.File(link).c_str(), owner, owner), 0);
  }
  testing::TempDir dir_;
};

TEST_F(ForeignSymlinkTest, AnotherUsersLinkInAStickyFolderIsNeverWrittenThrough) {
  Plant("tmp/letzter.txt", dir_.File("home/.bashrc"), kOtherUser);
  Plant("tmp/ordner", dir_.File("home"), kOtherUser);
  // The link is met as the last part of a path, as a folder on the way, and behind "." and ".."
  // parts.
  for (const std::string name : {"tmp/letzter.txt", "tmp/ordner/.bashrc", "home/../tmp/./letzter.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ForeignSymlinkOn(dir_.File(name)).has_value());
    try {
      WriteFileAtomically(dir_.File(name), "neu\n");
      ADD_FAILURE() << "written through the link";
    } catch (const EFileError& e) {
      EXPECT_NE(std::string(e.what()).find("symbolischen Link"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(dir_.Read("home/.bashrc"), "alt\n");
}

// The user's own link, and a link owned by the folder's owner, are
// followed as before; so is any link outside a sticky folder.
TEST_F(ForeignSymlinkTest, OwnLinksAndLinksOutsideStickyFoldersAreFollowed) {
  Plant("tmp/eigener.txt", dir_.File("home/.bashrc"), ::geteuid());
  WriteFileAtomically(dir_.File("tmp/eigener.txt"), "eigen\n");
  EXPECT_EQ(dir_.Read("home/.bashrc"), "eigen\n");
  // Now the folder and the link have the same owner, which is what lets this link pass where the
  // same user's link under root's folder is refused.
  ASSERT_EQ(::chown(dir_.File("tmp").c_str(), kOtherUser, kOtherUser), 0);
  Plant("tmp/des-ordners.txt", dir_.File("home/.bashrc"), kOtherUser);
  WriteFileAtomically(dir_.File("tmp/des-ordners.txt"), "ordner\n");
  EXPECT_EQ(dir_.Read("home/.bashrc"), "ordner\n");
  Plant("home/fremd.txt", dir_.File("home/.bashrc"), kOtherUser);
  WriteFileAtomically(dir_.File("home/fremd.txt"), "fremd\n");
  EXPECT_EQ(dir_.Read("home/.bashrc"), "fremd\n");
  // The new content went to the link's target; a rename onto the link's own name would have left a
  // plain file here.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("home/fremd.txt")));
}

TEST(ReplaceByExchangeTest, PutsTheNewFileInPlaceAndLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    bool target_exists;
    bool temp_exists;
    bool replaced;
  };
  for (const Case c : {Case{"over a file", true, true, true}, Case{"without a target", false, true, true},
                       Case{"without the new file", true, false, false}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (c.target_exists) dir.Write("target", "old");
    if (c.temp_exists) dir.Write("temp", "new");
    EXPECT_EQ(ReplaceByExchange(dir.File("temp"), dir.File("target")), c.replaced);
    // Swapping the two names would leave "old" under temp, so its absence shows that the replaced
    // file was removed as well.
    EXPECT_FALSE(std::filesystem::exists(dir.File("temp")));
    EXPECT_EQ(dir.Read("target"), c.replaced ? "new" : "old");
  }
}

}  // namespace
}  // namespace tavrin
