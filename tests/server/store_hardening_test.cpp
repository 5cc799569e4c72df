// The embedded store against damaged files, huge marks, half-finished
// deletions, read-only folders and full disks.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "server/embedded_store.h"
#include "server/mid_index.h"
#include "server/news_server.h"
#include "server/store_files.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The text has bare LF line ends, so what the store returns differs from it. Tests that compare
// stored text byte for byte write their own CR LF text instead. The mid is inserted as given and
// must bring its angle brackets.
std::string Posting(const std::string& mid) {
  return "Newsgroups: de.test\nMessage-ID: " + mid + "\nSubject: s\n\nb\n";
}

std::string CaseFile(const std::string& name) { return std::string(TAVRIN_TEST_DATA) + "/store-cases/" + name; }

TEST(ActiveFileTest, ReadsOnlyWhatItCanKeep) {
  struct Row {
    const char* text;
    const char* error;  // part of the message, or nullptr when it reads
  };
  // The lowest mark may be at most one above the highest, which is how an empty group is written:
  // "3 2" reads, but "7 5" does not, since 7 is more than 5 + 1. Both marks must fit a signed
  // 32-bit number, so 2147483647 is the last value that reads and 2147483648 the first that is too
  // big.
  const Row rows[] = {
      {"de.test 1 0\n", nullptr},
      {"de.test 1 5\r\nalt.test 3 2\r\n", nullptr},  // CR LF line ends
      {"de.test 2147483647 2147483647\n", nullptr},
      {"de.test 1 2147483647\n", nullptr},
      {"g 1 99999999999\n", "from 0 to 2147483647"},
      {"g 1 2147483648\n", "from 0 to 2147483647"},
      {"g -1 5\n", "from 0 to 2147483647"},
      {"g 0 5\n", "between 1 and the highest mark + 1"},
      {"g 7 5\n", "between 1 and the highest mark + 1"},
      {"g 1 x\n", "from 0 to 2147483647"},
      {"g 1\n", "not \"group lowest highest\""},
      {"g 1 2 3\n", "not \"group lowest highest\""},
      {"de.test 1 0\nalt.test 1 0\nde.test 1 0\n", "de.test is listed twice"},
      {"../x 1 0\n", "bad group name"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    if (r.error == nullptr) {
      EXPECT_NO_THROW(ParseActive(r.text, "active"));
      continue;
    }
    try {
      ParseActive(r.text, "active");
      // Reached only if ParseActive accepted a bad text. ADD_FAILURE records that without leaving
      // the test, so the remaining rows still run.
      ADD_FAILURE() << "read without error";
    } catch (const ENewsServer& e) {
      EXPECT_NE(std::string(e.what()).find(r.error), std::string::npos) << e.what();
      // The second argument of ParseActive has to appear in the message, so that the reader learns
      // which file is damaged.
      EXPECT_NE(std::string(e.what()).find("active:"), std::string::npos) << e.what();
    }
  }
  // The groups come back in the order of the file, and the CR of the first line must not end up in
  // a number or a name.
  const auto marks = ParseActive("de.test 1 5\r\nalt.test 3 2\r\n", "active");
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].name, "alt.test");
  EXPECT_EQ(marks[1].lowest, 3);
}

// Gives every test a new store holding the single empty group de.test. The store objects used for
// the setup are gone before the test body starts, so a test can damage the files first and then
// open the store itself.
class HardStoreTest : public ::testing::Test {
 protected:
  HardStoreTest() : folder_(dir_.File("spool")) {
    EmbeddedStore::Init(folder_);
    EmbeddedStore(folder_).AddGroup("de.test");
  }
  // Puts text in place of the active file without the store's own checks. The tests call it before
  // they construct the EmbeddedStore that has to cope with the result.
  void ReplaceActive(const std::string& text) { WriteFileAtomically(folder_ + "/active", text); }

  // Must stay declared before folder_, whose initialiser calls dir_.File(); members are
  // initialised in the order of their declaration.
  TempDir dir_;
  std::string folder_;
};

TEST_F(HardStoreTest, GroupNamesThatTheRunCannotKeepAreRefused) {
  EmbeddedStore store(folder_);
  for (const std::string name : {"a=b", ";semi", "[brk", "[x]y", "x]", "DE.TEST", "De.Test"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(store.AddGroup(name), ENewsServer);
  }
  EXPECT_TRUE(store.AddGroup("de.test.sub"));
  // Two groups: de.test from the fixture and de.test.sub. None of the refused names may have been
  // counted.
  EXPECT_EQ(store.NewsGrpCount(), 2);
}

TEST_F(HardStoreTest, HugeMarksCostWhatThePostingsCost) {
  // Each case's active file claims numbers up to 2147483647; walking them
  // one by one never ends, and stepping past the top overflows.
  for (const std::string name : {"active-max-max", "active-empty-group-huge-mark", "active-check-overflow"}) {
    SCOPED_TRACE(name);
    ReplaceActive(ReadWholeFile(CaseFile(name)));
    EmbeddedStore store(folder_);
    const auto listing = store.List();
    ASSERT_EQ(listing.size(), 1u);
    // The group's folder holds no posting, so all three cases must come out with the lowest mark
    // at the top of the range and a count of 0, whatever the file claimed.
    EXPECT_EQ(listing[0].marks.lowest, 2147483647);
    EXPECT_EQ(listing[0].count, 0);
    const std::int32_t h = store.NewsGrpOpen("de.test");
    EXPECT_EQ(store.NewsArtNoMin(h), 2147483647);
    EXPECT_FALSE(store.CatByMessageId("<none@x>").has_value());
    // Check(true) repairs what it finds and Check(false) only reports, so the second call shows
    // that the repair left nothing to complain about.
    EXPECT_TRUE(store.Check(true).Consistent());
    EXPECT_TRUE(store.Check(false).problems.empty());
  }
}

TEST_F(HardStoreTest, IndexClaimingTheLastNumberDoesNotOverflow) {
  ReplaceActive(ReadWholeFile(CaseFile("index-overflow/active")));
  // The index is swapped together with the active file and before the store is opened, so the
  // import below has to work from both damaged files.
  WriteFileAtomically(folder_ + "/mid/index", ReadWholeFile(CaseFile("index-overflow/mid-index")));
  EmbeddedStore store(folder_);
  ASSERT_TRUE(store.NewsImport(ReadWholeFile(CaseFile("index-overflow/posting.txt")), "de.test", false, false));
  EXPECT_TRUE(store.Check(true).Consistent());
  EXPECT_TRUE(store.CatByMessageId("<x@y>").has_value());
}

TEST_F(HardStoreTest, PostingsInAFarRangeAreFoundByListingTheFolder) {
  ReplaceActive("de.test 1 5000000\n");
  // The postings are put straight into the group's folder, with the number as the file name, and
  // the test writes no index record for them. Finding them by Message-ID therefore has to work
  // from the files themselves.
  WriteFileAtomically(folder_ + "/Groups/de.test/4000000", "Message-ID: <far@x>\r\n\r\nb\r\n");
  WriteFileAtomically(folder_ + "/Groups/de.test/17", "Message-ID: <near@x>\r\n\r\nb\r\n");
  EmbeddedStore store(folder_);
  const auto listing = store.List();
  // The active file says 1, but the smallest number in the folder is 17, and that is what List
  // reports. Once posting 17 is deleted, the lowest number jumps to 4000000.
  EXPECT_EQ(listing[0].marks.lowest, 17);
  EXPECT_EQ(listing[0].count, 2);
  EXPECT_TRUE(store.CatByMessageId("<far@x>").has_value());
  EXPECT_TRUE(store.NewsDeleteByMID("<near@x>"));
  const std::int32_t h = store.NewsGrpOpen("de.test");
  EXPECT_EQ(store.NewsArtNoMin(h), 4000000);
}

TEST(MidIndexTest, CoverageSurvivesDeletionsAtTheTopAndAReopen) {
  TempDir dir;
  {
    MidIndex index(dir.File("mid"));
    index.Open(true);
    index.Append({{true, "g", 1, "<1@x>"}, {true, "g", 2, "<2@x>"}, {true, "g", 3, "<3@x>"}});
    index.Append({{false, "g", 3, "<3@x>"}, {false, "g", 2, "<2@x>"}});
    EXPECT_EQ(index.Coverage("g"), 3);
  }
  MidIndex reread(dir.File("mid"));
  reread.Open(false);
  EXPECT_EQ(reread.Coverage("g"), 3);
  EXPECT_EQ(reread.Lookup("<1@x>"), (std::vector<PostingLocation>{{"g", 1}}));
  EXPECT_TRUE(reread.Lookup("<3@x>").empty());
  EXPECT_EQ(reread.Coverage("other"), 0);
}

TEST(MidIndexTest, AReaderSeesWhatAWriterCommitsLater) {
  TempDir dir;
  MidIndex writer(dir.File("mid")), reader(dir.File("mid"));
  writer.Open(true);
  writer.Append({{true, "g", 1, "<1@x>"}});
  reader.Open(false);
  ASSERT_EQ(reader.Lookup("<1@x>").size(), 1u);
  writer.Append({{true, "g", 2, "<2@x>"}, {false, "g", 1, "<1@x>"}});
  EXPECT_TRUE(reader.Lookup("<1@x>").empty());
  EXPECT_EQ(reader.Lookup("<2@x>").size(), 1u);
  EXPECT_EQ(reader.Coverage("g"), 2);
}

TEST_F(HardStoreTest, ADeletionKilledBeforeTheIndexWriteDoesNotBlockTheNextImport) {
  EmbeddedStore store(folder_);
  ASSERT_TRUE(store.NewsImport(Posting("<k1@x>"), "de.test", false, false));
  // What a kill between the unlink and the index write leaves behind.
  ASSERT_EQ(::unlink((folder_ + "/Groups/de.test/1").c_str()), 0);
  EmbeddedStore fresh(folder_);
  const auto outcomes = fresh.Import({{Posting("<k1@x>"), "de.test", false, "k1.txt"}});
  EXPECT_EQ(outcomes[0].refused.English(), "");
  EXPECT_EQ(outcomes[0].stored, (std::vector<PostingLocation>{{"de.test", 2}}));
  EXPECT_TRUE(fresh.Check(true).Consistent());  // the lowest mark the kill left behind
  // A posting that is really there is still refused.
  EXPECT_FALSE(fresh.NewsImport(Posting("<k1@x>"), "de.test", false, false));
}

TEST_F(HardStoreTest, RepairRebuildsAMissingOrBrokenActiveFile) {
  {
    EmbeddedStore store(folder_);
    store.AddGroup("alt.test");
    for (const char* mid : {"<r1@x>", "<r2@x>", "<r3@x>"}) store.NewsImport(Posting(mid), "de.test", false, false);
    store.NewsDeleteByMID("<r3@x>");  // the highest number stays 3
  }
  // The damages are a missing file, marks that do not parse and a group listed twice. Each round
  // starts from the file that the previous round's repair rebuilt, so one bad repair also shows in
  // the rounds after it.
  for (const std::string damage : {"remove", "g 1 99999999999\n", "de.test 1 3\nde.test 1 3\n"}) {
    SCOPED_TRACE(damage);
    if (damage == "remove") {
      fs::remove(folder_ + "/active");
    } else {
      ReplaceActive(damage);
    }
    // Opening the store must work in spite of the damage, or Check(true) could never be reached;
    // List is the call that has to throw.
    EmbeddedStore store(folder_);
    EXPECT_THROW(store.List(), ENewsServer);
    const CheckReport report = store.Check(true);
    ASSERT_FALSE(report.problems.empty());
    // rfind with position 0 matches only at the start of the text, so the first problem reported
    // must be the one about the active file.
    EXPECT_EQ(report.problems[0].rfind("active: ", 0), 0u) << report.problems[0];
    // Only postings 1 and 2 are still in the folder, so the highest mark 3 cannot come from
    // listing it. A mark of 2 would let the number of the deleted posting be used again. The
    // groups come back sorted by name, not in the order they were added.
    EXPECT_EQ(ReadWholeFile(folder_ + "/active"), "alt.test 1 0\nde.test 1 3\n");
    EXPECT_TRUE(store.Check(false).problems.empty());
  }
}

// Runs body in a child process as the unprivileged user "nobody" (when the
// test runs as root, which ignores file permissions); its exit status.
int AsUnprivilegedUser(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group has to change first: once the user ID is no longer root's, the process may not
    // change its group any more. Status 90 says that the change of user failed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    // 91 stays in place when body throws. The exception is caught here because the child must not
    // run on into the rest of the test, and it leaves with _exit so that destructors and exit
    // handlers inherited from the parent do not run twice.
    int status = 91;
    try {
      status = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // -1 stands for a child that ended by a signal and so has no exit status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HardStoreTest, AReadOnlyStoreCanBeReadAndWalked) {
  {
    EmbeddedStore store(folder_);
    store.NewsImport(Posting("<ro@x>"), "de.test", false, false);
    store.ControlAddLog("before", 3);
  }
  // With the lock file gone and its folder closed to writing, reading has to work without creating
  // a lock.
  fs::remove(folder_ + "/lock");
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  // The recursive iterator visits what is inside the folder but not the folder itself, so that
  // needs its own call.
  fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::remove);
  // The unprivileged user needs search permission on the temporary folder to reach the store below
  // it.
  fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
  // The codes 1 to 5 tell which step failed; 90, 91 and -1 come from AsUnprivilegedUser itself.
  const int status = AsUnprivilegedUser([&] {
    EmbeddedStore store(folder_);
    if (store.List().at(0).count != 1) return 1;
    if (!store.CatByMessageId("<ro@x>")) return 2;
    const std::int32_t h = store.NewsGrpOpen("de.test");
    if (store.NewsArtText(h, store.NewsArtNoMin(h)).empty()) return 3;
    if (store.LogFiles().size() != 1) return 4;
    bool refused = false;
    try {
      store.NewsImport(Posting("<w@x>"), "de.test", false, false);
    } catch (const ENewsServer&) {
      refused = true;
    }
    return refused ? 0 : 5;
  });
  fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(status, 0);
}

TEST_F(HardStoreTest, AnImportThatCannotWriteTheMarksLeavesNothingBehind) {
  // The index is created up front so that it can be opened to the other user below. Otherwise the
  // import could fail at the index instead of at the active file.
  WriteFileAtomically(folder_ + "/mid/index", "");
  fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(folder_ + "/Groups/de.test", fs::perms::all, fs::perm_options::add);
  fs::permissions(folder_ + "/lock", fs::perms::all, fs::perm_options::add);
  fs::permissions(folder_ + "/mid", fs::perms::all, fs::perm_options::add);
  fs::permissions(folder_ + "/mid/index", fs::perms::all, fs::perm_options::add);
  // The posting's folder can be written, the store's own (where the active
  // file is replaced) cannot.
  const int status = AsUnprivilegedUser([&] {
    EmbeddedStore store(folder_);
    try {
      store.NewsImport(Posting("<a1@x>"), "de.test", false, false);
      return 1;
    } catch (const ENewsServer& e) {
      // Status 1 means the import went through and 2 that it failed for some other reason. Only a
      // failure to write the active file counts as the case under test.
      return std::string(e.what()).find("write active") != std::string::npos ? 0 : 2;
    }
  });
  EXPECT_EQ(status, 0);
  // The posting's file could be written before the marks failed, so the import has to take it away
  // again.
  EXPECT_EQ(ListPostingNumbers(folder_ + "/Groups/de.test"), std::vector<std::int32_t>{});
  EmbeddedStore store(folder_);
  EXPECT_TRUE(store.NewsImport(Posting("<a1@x>"), "de.test", false, false));  // a retry is no duplicate
  EXPECT_TRUE(store.Check(false).problems.empty());
}

// A run keeps the marks of its replaces in memory for up to a second. While
// it lives, others read the older marks and leave its mark alone; killed,
// the next opener raises the marks to its postings.
TEST_F(HardStoreTest, MarksKeptByAKilledReplacerAreRaisedByTheNextOpener) {
  {
    EmbeddedStore store(folder_);
    ASSERT_TRUE(store.NewsImport(Posting("<r1@x>"), "de.test", false, false));
    ASSERT_TRUE(store.NewsImport(Posting("<r2@x>"), "de.test", false, false));
  }
  int to_parent[2], to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto* store = new EmbeddedStore(folder_);  // never destroyed: the process dies as a killed one would
    // The first replace writes the marks (this process did not write them
    // last); the second keeps them.
    const bool ok = store->NewsReplace("<r1@x>", "X-New: 1\r\n" + Posting("<r1@x>"), {"de.test", 1}) &&
                    store->NewsReplace("<r2@x>", "X-New: 1\r\n" + Posting("<r2@x>"), {"de.test", 2});
    char done = ok ? 'y' : 'n', go = 0;
    (void)!::write(to_parent[1], &done, 1);
    (void)!::read(to_child[0], &go, 1);
    ::_exit(0);
  }
  char done = 0;
  ASSERT_EQ(::read(to_parent[0], &done, 1), 1);
  EXPECT_EQ(done, 'y');
  EXPECT_FALSE(EmbeddedStore::WriterMarkLeft(folder_));  // alive: nothing to mend
  EXPECT_EQ(EmbeddedStore(folder_).List().at(0).marks.highest, 3);  // the marks on the file lag by one
  const char go = 'g';
  ASSERT_EQ(::write(to_child[1], &go, 1), 1);
  // Dead but not yet reaped (a zombie, as under a container's first
  // process that reaps nobody): dead all the same.
  siginfo_t info {};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(EmbeddedStore::WriterMarkLeft(folder_));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);

  EXPECT_TRUE(EmbeddedStore::WriterMarkLeft(folder_));
  EmbeddedStore opener(folder_);
  opener.MendIfAWriterWasKilled();
  EXPECT_FALSE(EmbeddedStore::WriterMarkLeft(folder_));
  const auto listing = opener.List();
  EXPECT_EQ(listing.at(0).marks.highest, 4);
  EXPECT_EQ(listing.at(0).count, 2);
  const CheckReport after = opener.Check(false);
  EXPECT_TRUE(after.problems.empty()) << after.problems.front();
  EXPECT_NE(ReadFileIfExists(folder_ + "/log").value_or("").find("marks raised"), std::string::npos);
}

TEST(FullDiskTest, SaysNoSpaceLeft) {
  TempDir dir;
  const std::string mount_point = dir.File("small");
  fs::create_directories(mount_point);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  std::string message;
  try {
    EmbeddedStore::Init(mount_point + "/spool");
    EmbeddedStore store(mount_point + "/spool");
    store.AddGroup("de.test");
    store.Import({{Posting("<big@x>") + std::string(2000000, 'x') + "\n", "de.test", false, "big.txt"}});
  } catch (const ENewsServer& e) {
    message = e.what();
  }
  const auto left = ListPostingNumbers(mount_point + "/spool/Groups/de.test");
  ::umount(mount_point.c_str());
  EXPECT_NE(message.find("big.txt"), std::string::npos) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_TRUE(left.empty());
}

TEST_F(HardStoreTest, TheLogIsRotatedAndReadAcrossItsFiles) {
  EmbeddedStore store(folder_);
  store.SetLogLimit(100);
  // The twelve texts with their line ends come to 86 bytes, under the limit of 100. The files
  // rotate only because the log stores more than the bare text for a line.
  for (int i = 0; i < 12; ++i) store.ControlAddLog("line " + std::to_string(i), 3);
  const auto files = store.LogFiles();
  // LogFiles lists the oldest file first, so joining the files in this order gives the lines in
  // the order they were written.
  ASSERT_EQ(files, (std::vector<std::string>{folder_ + "/log.2", folder_ + "/log.1", folder_ + "/log"}));
  std::string all;
  for (const auto& f : files) {
    const std::string text = ReadWholeFile(f);
    EXPECT_LE(text.size(), 100u);
    all += text;
  }
  // The newest lines are kept, in order; the oldest went with a rotation.
  EXPECT_NE(all.find("line 11\n"), std::string::npos);
  EXPECT_EQ(all.find("line 0\n"), std::string::npos);
  EXPECT_LT(all.find("line 9\n"), all.find("line 10\n"));
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST_F(HardStoreTest, ReplaceStoresTheNewPostingBeforeTheOldGoes) {
  EmbeddedStore store(folder_);
  store.AddGroup("de.other");
  ASSERT_TRUE(store.NewsImport(Posting("<r@x>"), "de.test", false, false));
  const std::string changed = "Newsgroups: de.test\r\nMessage-ID: <r@x>\r\nSubject: neu\r\n\r\nb\r\n";
  // The last argument is the group and number of the old posting. The new text is stored as number
  // 2 and only then is 1 removed, so the posting is not missing in between.
  ASSERT_TRUE(store.NewsReplace("<r@x>", changed, {"de.test", 1}));
  EXPECT_FALSE(store.Cat("de.test", 1).has_value());
  EXPECT_EQ(store.Cat("de.test", 2), changed);
  EXPECT_EQ(store.CatByMessageId("<r@x>"), changed);
  // Newsgroups names no group of the store: the new text still takes the
  // old one's place.
  const std::string elsewhere = "Newsgroups: no.such\r\nMessage-ID: <r@x>\r\n\r\nb\r\n";
  ASSERT_TRUE(store.NewsReplace("<r@x>", elsewhere, {"de.test", 2}));
  EXPECT_EQ(store.Cat("de.test", 3), elsewhere);
  EXPECT_FALSE(store.Cat("de.test", 2).has_value());
  EXPECT_EQ(store.Cat("de.other", 1), std::nullopt);
  EXPECT_TRUE(store.Check(false).problems.empty());
}

// A replace puts the new text in every group that held the old one and
// removes only what the store holds under the posting's own Message-ID.
TEST_F(HardStoreTest, ReplaceTakesThePlaceOfEveryCopyAndOfNothingElse) {
  EmbeddedStore store(folder_);
  store.AddGroup("de.archiv");
  store.AddGroup("de.other");
  ASSERT_TRUE(store.NewsImport(Posting("<r@x>"), "de.test", false, false));
  // The third argument is force, without which the ID would be refused as already stored.
  ASSERT_TRUE(store.NewsImport(Posting("<r@x>"), "de.archiv", true, false));  // a copy under the same ID
  const std::string victim = "Newsgroups: de.other\r\nMessage-ID: <victim@y>\r\n\r\nv\r\n";
  ASSERT_TRUE(store.NewsImport(victim, "de.other", false, false));
  // The new text names the victim's ID in a second field: it counts for nothing.
  const std::string changed =
      "Newsgroups: de.test\r\nMessage-ID:<r@x>\r\nMessage-ID: <victim@y>\r\nSubject: neu\r\n\r\nb\r\n";
  // Only the copy in de.test is named, but the one in de.archiv must be replaced too, and each
  // group gives the new text its next number, 2.
  ASSERT_TRUE(store.NewsReplace("<r@x>", changed, {"de.test", 1}));
  EXPECT_FALSE(store.Cat("de.test", 1).has_value());
  EXPECT_EQ(store.Cat("de.test", 2), changed);
  EXPECT_FALSE(store.Cat("de.archiv", 1).has_value());
  EXPECT_EQ(store.Cat("de.archiv", 2), changed);
  EXPECT_EQ(store.Cat("de.other", 1), victim);
  EXPECT_TRUE(store.NewsGroupHolds("de.archiv", "<r@x>"));
  EXPECT_FALSE(store.NewsGroupHolds("de.other", "<r@x>"));
  EXPECT_TRUE(store.NewsGroupHolds("de.other", "<victim@y>"));
  EXPECT_TRUE(store.Check(false).problems.empty());
}

TEST_F(HardStoreTest, ARefusalSaysWhy) {
  EmbeddedStore store(folder_);
  store.AddGroup("de.archiv");
  ASSERT_TRUE(store.NewsImport(Posting("<r@x>"), "de.test", false, false));
  const struct {
    const char* name;
    std::string text, group;
    bool force;
    std::string reason;
  } cases[] = {
      {"no such group", Posting("<n@x>"), "de.fehlt", true, "the store has no group de.fehlt"},
      {"the ID is there", Posting("<r@x>"), "de.archiv", false, "Message-ID <r@x> is already in the store (in de.test)"},
      {"no group of Newsgroups", "Newsgroups: a.b\r\nMessage-ID: <g@x>\r\n\r\nb\r\n", "", true,
       "no group of its Newsgroups field is in the store"},
      {"empty", "", "de.test", true, "the posting is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(store.NewsImport(c.text, c.group, c.force, false));
    EXPECT_EQ(store.LastRefusal().English(), c.reason);
  }
  EXPECT_FALSE(store.NewsReplace("<n@x>", "Newsgroups: a.b\r\nMessage-ID: <n@x>\r\n\r\nb\r\n", {"de.fehlt", 1}));
  EXPECT_EQ(store.LastRefusal().English(), "the store has no group de.fehlt");
  EXPECT_TRUE(store.Cat("de.test", 1).has_value());
  ASSERT_TRUE(store.NewsImport(Posting("<ok@x>"), "de.archiv", false, false));
  EXPECT_EQ(store.LastRefusal().English(), "");
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// What a writer killed in the middle of a replace leaves (the old posting's
// file gone, its marks and index entry not yet, a temporary file, the
// writer's mark): the next writer, or the next run that opens the store,
// mends it and logs that; a check afterwards is clean. Without the mark
// nothing is mended behind the user's back.
TEST(KilledWriterTest, TheNextWriterOrRunMendsWhatAKilledWriterLeft) {
  for (const bool by_run : {false, true}) {
    SCOPED_TRACE(by_run ? "the run opens the store" : "the next writer");
    TempDir dir;
    const std::string folder = dir.File("store");
    EmbeddedStore::Init(folder);
    {
      EmbeddedStore store(folder);
      ASSERT_TRUE(store.AddGroup("de.test"));
      for (const char* mid : {"<k1@x>", "<k2@x>", "<k3@x>"}) {
        ASSERT_EQ(store.Import({{Posting(mid), "de.test", false, ""}}).front().stored.size(), 1u);
      }
    }
    fs::remove(folder + "/Groups/de.test/1");
    dir.Write("store/Groups/de.test/.tmp.killed", "half a posting");
    {
      EmbeddedStore store(folder);
      EXPECT_FALSE(store.Check(false).problems.empty());  // a check reports, and mends nothing
    }
    dir.Write("store/writing", "");
    if (by_run) {
      auto store = OpenNewsServer("store:" + folder, "", {});
      (void)store->NewsGrpCount();
    } else {
      EmbeddedStore store(folder);
      ASSERT_EQ(store.Import({{Posting("<k4@x>"), "de.test", false, ""}}).front().stored.size(), 1u);
    }
    EmbeddedStore store(folder);
    const CheckReport after = store.Check(false);
    EXPECT_TRUE(after.problems.empty()) << after.problems.front();
    EXPECT_FALSE(EmbeddedStore::WriterMarkLeft(folder));
    EXPECT_NE(ReadFileIfExists(folder + "/log").value_or("").find("mended after a writer was killed"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// Nothing filed twice, nothing left out: a folded Newsgroups field files a
// posting into every group it names; a copy that keeps the original's
// Newsgroups field is replaced in its own group only; a replace whose
// script changed the field is filed into the groups it names now.
TEST(FilingTest, NewsgroupsAreReadWholeAndAReplaceFilesWhereTheOldOneWas) {
  TempDir dir;
  const std::string folder = dir.File("store");
  EmbeddedStore::Init(folder);
  EmbeddedStore store(folder);
  for (const char* g : {"de.test", "de.archiv", "de.neu"}) ASSERT_TRUE(store.AddGroup(g));
  const auto stored = store.Import({{"Newsgroups: de.test,\r\n de.neu\r\nMessage-ID: <f@x>\r\n\r\nb\r\n", "", false, ""}});
  EXPECT_EQ(stored.front().stored.size(), 2u);
  const std::string copy = "Newsgroups: de.test\r\nMessage-ID: <cp.x1@x>\r\nX-Message-ID: <x1@x>\r\n\r\nb\r\n";
  ASSERT_EQ(store.Import({{copy, "de.archiv", false, ""}}).front().stored.size(), 1u);
  const auto count = [&](const std::string& group) {
    for (const auto& g : store.List()) {
      if (g.marks.name == group) return g.count;
    }
    return std::int64_t{-1};
  };
  const std::int64_t in_test = count("de.test");
  ASSERT_TRUE(store.NewsReplace("<cp.x1@x>", "X-Neu: ja\r\n" + copy, {"de.archiv", 1}));
  EXPECT_EQ(count("de.test"), in_test);
  EXPECT_EQ(count("de.archiv"), 1);
  const auto now = store.CatByMessageId("<cp.x1@x>");
  ASSERT_TRUE(now.has_value());
  EXPECT_TRUE(now->starts_with("X-Neu: ja")) << *now;
  // The script names another group: the new text goes there too.
  const std::string moved = "Newsgroups: de.test,de.neu\r\nMessage-ID: <cp.x1@x>\r\nX-Message-ID: <x1@x>\r\n\r\nb\r\n";
  ASSERT_TRUE(store.NewsReplace("<cp.x1@x>", moved, {"de.archiv", 2}));
  EXPECT_EQ(count("de.archiv"), 1);
  EXPECT_EQ(count("de.neu"), 2);
  EXPECT_EQ(count("de.test"), in_test + 1);
}

}  // namespace
}  // namespace tavrin
