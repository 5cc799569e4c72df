#include "server/embedded_store.h"
#include "server/nntp_server.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string Posting(const std::string& mid, const std::string& groups = "de.test", const std::string& body = "b") {
  return "Newsgroups: " + groups + "\nMessage-ID: " + mid + "\nSubject: s\n\n" + body + "\n";
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : folder_(dir_.File("spool")) {
    EmbeddedStore::Init(folder_);
    store_ = std::make_unique<EmbeddedStore>(folder_);
    store_->AddGroup("de.test");
    store_->AddGroup("alt.test");
  }
  std::int32_t Open(const std::string& group) { return store_->NewsGrpOpen(group); }
  // What a lost index leaves: the database and its WAL gone.
  void LoseIndex() {
    for (const char* file : {"/mid/index.db", "/mid/index.db-wal", "/mid/index.db-shm"}) {
      ::unlink((folder_ + file).c_str());
    }
    ASSERT_FALSE(fs::exists(folder_ + "/mid/index.db"));
  }
  std::pair<std::int32_t, std::int32_t> Range(const std::string& group) {
    const std::int32_t h = Open(group);
    const auto range = std::make_pair(store_->NewsArtNoMin(h), store_->NewsArtNoMax(h));
    store_->NewsGrpClose(h);
    return range;
  }

  TempDir dir_;
  std::string folder_;
  std::unique_ptr<EmbeddedStore> store_;
};

TEST_F(StoreTest, GroupsInCreationOrderAndEmptyRange) {
  EXPECT_EQ(store_->NewsGrpCount(), 2);
  EXPECT_EQ(store_->NewsGrpName(0), "de.test");
  EXPECT_EQ(store_->NewsGrpName(1), "alt.test");
  EXPECT_THROW(store_->NewsGrpName(2), ENewsServer);
  EXPECT_EQ(Range("de.test"), std::make_pair(1, 0));
  EXPECT_FALSE(store_->AddGroup("de.test"));
  EXPECT_THROW(store_->NewsGrpOpen("no.such"), ENewsServer);
}

TEST_F(StoreTest, NumberingGapsAndMarks) {
  // Each row: an action, then the expected range of de.test and the texts
  // present at 1..4 ("" for a gap).
  struct Row {
    const char* action;
    std::pair<std::int32_t, std::int32_t> range;
    bool present[4];
  };
  const Row rows[] = {
      {"import <1>", {1, 1}, {true, false, false, false}},
      {"import <2>", {1, 2}, {true, true, false, false}},
      {"import <3>", {1, 3}, {true, true, true, false}},
      {"delete <2>", {1, 3}, {true, false, true, false}},  // a gap; numbers stay
      {"delete <1>", {3, 3}, {false, false, true, false}}, // lowest moves past the gap
      {"delete <3>", {4, 3}, {false, false, false, false}}, // empty: lowest = highest + 1
      {"import <4>", {4, 4}, {false, false, false, true}},  // numbers are never reused
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.action);
    const std::string action = r.action;
    const std::string mid = action.substr(action.find('<'));
    if (action.rfind("import", 0) == 0) {
      EXPECT_TRUE(store_->NewsImport(Posting(mid), "de.test", false, false));
    } else {
      EXPECT_TRUE(store_->NewsDeleteByMID(mid));
    }
    EXPECT_EQ(Range("de.test"), r.range);
    const std::int32_t h = Open("de.test");
    for (int n = 1; n <= 4; ++n) {
      EXPECT_EQ(!store_->NewsArtText(h, n).empty(), r.present[n - 1]) << n;
    }
    store_->NewsGrpClose(h);
  }
}

TEST_F(StoreTest, ImportStoresCrLfAndReadsBack) {
  ASSERT_TRUE(store_->NewsImport("Message-ID: <m@x>\rSubject: s\n\nline\r\nlast", "de.test", false, false));
  const std::int32_t h = Open("de.test");
  EXPECT_EQ(store_->NewsArtText(h, 1), "Message-ID: <m@x>\r\nSubject: s\r\n\r\nline\r\nlast\r\n");
  EXPECT_EQ(store_->NewsArtText(h, 2), "");
  EXPECT_EQ(store_->NewsArtText(h, 0), "");
  EXPECT_EQ(store_->NewsArtText(h, -5), "");
  store_->NewsGrpClose(h);
  EXPECT_THROW(store_->NewsArtText(h, 1), ENewsServer);  // closed handle
}

TEST_F(StoreTest, AConcurrentReaderReadsWhatNewsArtTextReadsAndSeesEveryChange) {
  ASSERT_TRUE(store_->NewsImport(Posting("<a@x>"), "de.test", false, false));
  const std::int32_t h = Open("de.test");
  const std::unique_ptr<PostingReader> reader = store_->ConcurrentReader(h);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Text(1), store_->NewsArtText(h, 1));
  EXPECT_EQ(reader->Size(1), store_->NewsArtText(h, 1).size());
  EXPECT_EQ(reader->Size(2), std::nullopt);  // a gap
  EXPECT_EQ(reader->Text(2), "");
  EXPECT_EQ(reader->Text(0), "");
  // Each change of stored postings moves the count, as it begins and ends.
  std::uint64_t changes = reader->Changes();
  const auto moved = [&] {
    const std::uint64_t now = reader->Changes();
    const bool by_two = now == changes + 2;
    changes = now;
    return by_two;
  };
  ASSERT_TRUE(store_->NewsImport(Posting("<b@x>"), "alt.test", false, false));
  EXPECT_TRUE(moved());
  ASSERT_TRUE(store_->NewsReplace("<a@x>", Posting("<a@x>", "de.test", "neu"), {"de.test", 1}));
  EXPECT_TRUE(moved());
  ASSERT_TRUE(store_->NewsDeleteByMID("<b@x>"));
  EXPECT_TRUE(moved());
  store_->ControlAddLog("nur das Log", 3);
  EXPECT_EQ(reader->Changes(), changes);
  store_->NewsGrpClose(h);
}

TEST_F(StoreTest, DuplicateMessageIdNeedsFlag1) {
  EXPECT_TRUE(store_->NewsImport(Posting("<d@x>"), "de.test", false, false));
  EXPECT_FALSE(store_->NewsImport(Posting("<d@x>"), "de.test", false, false));
  EXPECT_FALSE(store_->NewsImport(Posting("<d@x>"), "alt.test", false, false));
  EXPECT_TRUE(store_->NewsImport(Posting("<d@x>"), "alt.test", true, false));
  EXPECT_TRUE(store_->NewsImport(Posting("<d@x>"), "de.test", true, true));
  EXPECT_EQ(Range("de.test"), std::make_pair(1, 2));
  // Postings without a Message-ID are never duplicates.
  EXPECT_TRUE(store_->NewsImport("Subject: a\n\nx\n", "de.test", false, false));
  EXPECT_TRUE(store_->NewsImport("Subject: a\n\nx\n", "de.test", false, false));
  // Every copy goes with one call, in all groups; a second call finds none.
  EXPECT_TRUE(store_->NewsDeleteByMID("<d@x>"));
  EXPECT_FALSE(store_->NewsDeleteByMID("<d@x>"));
  EXPECT_EQ(Range("alt.test"), std::make_pair(2, 1));
  EXPECT_FALSE(store_->NewsDeleteByMID(""));
  EXPECT_FALSE(store_->NewsDeleteByMID("<never@x>"));
}

TEST_F(StoreTest, EmptyGroupNameFollowsNewsgroups) {
  store_->AddGroup("de.other");
  EXPECT_TRUE(store_->NewsImport(Posting("<c@x>", "de.test, not.here,alt.test"), "", false, false));
  EXPECT_EQ(Range("de.test"), std::make_pair(1, 1));
  EXPECT_EQ(Range("alt.test"), std::make_pair(1, 1));
  EXPECT_EQ(Range("de.other"), std::make_pair(1, 0));
  EXPECT_FALSE(store_->NewsImport(Posting("<n@x>", "not.here,nor.here"), "", false, false));
  EXPECT_FALSE(store_->NewsImport("Subject: no groups\n\nx\n", "", false, false));
  EXPECT_FALSE(store_->NewsImport(Posting("<u@x>"), "no.such.group", true, false));
  EXPECT_FALSE(store_->NewsImport("", "de.test", true, false));
}

TEST_F(StoreTest, BatchImportRefusesDuplicatesWithinTheBatch) {
  const auto outcomes = store_->Import({{Posting("<b1@x>"), "de.test", false, ""},
                                        {Posting("<b1@x>"), "de.test", false, ""},
                                        {Posting("<b2@x>"), "", false, ""},
                                        {Posting("<b1@x>"), "alt.test", true, ""}});
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0].stored, (std::vector<PostingLocation>{{"de.test", 1}}));
  EXPECT_TRUE(outcomes[1].stored.empty());
  EXPECT_EQ(outcomes[1].refused.English(), "Message-ID <b1@x> is already in the store");
  EXPECT_EQ(outcomes[2].stored, (std::vector<PostingLocation>{{"de.test", 2}}));
  EXPECT_EQ(outcomes[3].stored, (std::vector<PostingLocation>{{"alt.test", 1}}));
}

TEST_F(StoreTest, HostileNamesAreRefusedAndNothingIsWrittenOutside) {
  const std::string hostile[] = {"../x", "a/b", ".", "..", "", std::string("a\0b", 3), ".hidden", "a b", "tab\tx"};
  const auto outside_before = std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator());
  for (const auto& name : hostile) {
    SCOPED_TRACE(name);
    EXPECT_THROW(store_->AddGroup(name), ENewsServer);
    if (!name.empty()) {  // an empty name means the groups of the Newsgroups field
      EXPECT_FALSE(store_->NewsImport(Posting("<h@x>"), name, true, false));
    }
    EXPECT_THROW(store_->NewsGrpOpen(name), ENewsServer);
    EXPECT_THROW(store_->AddMail(name, "x"), ENewsServer);
    if (!name.empty()) {
      EXPECT_THROW(store_->Cat(name, 1), ENewsServer);
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), outside_before);
  EXPECT_FALSE(fs::exists(dir_.File("x")));
  EXPECT_EQ(store_->NewsGrpCount(), 2);
  EXPECT_TRUE(store_->Check(false).problems.empty());
}

TEST_F(StoreTest, LogAndFolders) {
  store_->ControlAddLog("Tavrin: de.test wird getestet", 3);
  store_->ControlAddLog("two\r\nlines", 7);
  const std::string log = ReadWholeFile(folder_ + "/log");
  EXPECT_NE(log.find(" 3 Tavrin: de.test wird getestet\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" 7 two  lines\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_EQ(store_->ControlGetPath(), folder_ + "/");
  EXPECT_EQ(store_->ControlGetGroupsPath(), folder_ + "/Groups/");
  EXPECT_EQ(store_->ControlGetMailsPath(), folder_ + "/Mails/");
  EXPECT_TRUE(fs::is_directory(folder_ + "/Groups/de.test"));
  EXPECT_TRUE(fs::is_directory(folder_ + "/Mails/mail.out"));
  const std::string mail = store_->AddMail("inbox", "Subject: m\n\nx\n");
  EXPECT_EQ(mail.substr(mail.size() - 4), ".msg");
  EXPECT_EQ(ReadWholeFile(folder_ + "/Mails/inbox/" + mail), "Subject: m\r\n\r\nx\r\n");
}

TEST_F(StoreTest, TwoInstancesSeeEachOthersChanges) {
  EmbeddedStore other(folder_);
  ASSERT_TRUE(other.NewsImport(Posting("<o@x>"), "de.test", false, false));
  EXPECT_FALSE(store_->NewsImport(Posting("<o@x>"), "de.test", false, false));
  const std::int32_t h = Open("de.test");
  EXPECT_EQ(store_->NewsArtNoMax(h), 1);
  ASSERT_TRUE(other.NewsImport(Posting("<p@x>"), "de.test", false, false));
  EXPECT_EQ(store_->NewsArtNoMax(h), 2);  // read afresh
  EXPECT_TRUE(store_->NewsDeleteByMID("<p@x>"));
  EXPECT_FALSE(other.NewsDeleteByMID("<p@x>"));
  store_->NewsGrpClose(h);
}

TEST_F(StoreTest, CheckFindsAndRepairsWhatACrashLeaves) {
  for (int i = 1; i <= 3; ++i) store_->NewsImport(Posting("<k" + std::to_string(i) + "@x>"), "de.test", false, false);
  ASSERT_TRUE(store_->Check(false).problems.empty());
  // A posting renamed into place before the marks were written, a temporary
  // file, a group folder without entry, a stale lowest mark, a lost index.
  WriteFileAtomically(folder_ + "/Groups/de.test/4", "Message-ID: <k4@x>\r\n\r\nb\r\n");
  WriteFileAtomically(folder_ + "/Groups/de.test/.tmp.1.2", "half");
  fs::create_directories(folder_ + "/Groups/new.group");
  WriteFileAtomically(folder_ + "/Groups/new.group/1", "Message-ID: <g1@x>\r\n\r\nb\r\n");
  ASSERT_EQ(::unlink((folder_ + "/Groups/de.test/1").c_str()), 0);
  store_.reset();
  LoseIndex();

  EmbeddedStore fresh(folder_);
  const CheckReport found = fresh.Check(false);
  std::string all;
  for (const auto& p : found.problems) all += p + "\n";
  // The new group's posting also lies above its (zero) highest mark.
  EXPECT_EQ(found.problems.size(), 6u) << all;
  EXPECT_FALSE(found.Consistent());
  const CheckReport repaired = fresh.Check(true);
  EXPECT_TRUE(repaired.Consistent());
  EXPECT_TRUE(fresh.Check(false).problems.empty());
  EXPECT_FALSE(fs::exists(folder_ + "/Groups/de.test/.tmp.1.2"));
  EXPECT_EQ(fresh.NewsGrpCount(), 3);
  const std::int32_t h = fresh.NewsGrpOpen("de.test");
  EXPECT_EQ(fresh.NewsArtNoMin(h), 2);
  EXPECT_EQ(fresh.NewsArtNoMax(h), 4);
  EXPECT_TRUE(fresh.NewsDeleteByMID("<k4@x>"));
  EXPECT_TRUE(fresh.NewsDeleteByMID("<g1@x>"));
}

TEST_F(StoreTest, WritersHealALaggingIndexAndAdoptOrphans) {
  store_->NewsImport(Posting("<i1@x>"), "de.test", false, false);
  store_.reset();
  LoseIndex();
  WriteFileAtomically(folder_ + "/Groups/de.test/2", "Message-ID: <i2@x>\r\n\r\nb\r\n");
  EmbeddedStore fresh(folder_);
  // The orphan is taken in rather than overwritten, and both are found by Message-ID.
  ASSERT_TRUE(fresh.NewsImport(Posting("<i3@x>"), "de.test", false, false));
  EXPECT_EQ(*fresh.Cat("de.test", 2), "Message-ID: <i2@x>\r\n\r\nb\r\n");
  EXPECT_NE(fresh.Cat("de.test", 3)->find("<i3@x>"), std::string::npos);
  EXPECT_TRUE(fresh.NewsDeleteByMID("<i1@x>"));
  EXPECT_TRUE(fresh.NewsDeleteByMID("<i2@x>"));
  EXPECT_TRUE(fresh.Check(false).problems.empty());
}

TEST_F(StoreTest, AnIndexOfTheOlderFormatIsTakenOverOnFirstOpen) {
  for (int i = 1; i <= 3; ++i) store_->NewsImport(Posting("<o" + std::to_string(i) + "@x>"), "de.test", false, false);
  store_->NewsImport(Posting("<o4@x>"), "alt.test", false, false);
  store_.reset();
  LoseIndex();
  // The log an older version kept: a deletion, a deletion record that only
  // keeps the coverage (number 5 was a gap at the top), and the incomplete
  // last line of a killed writer.
  ::unlink((folder_ + "/Groups/de.test/2").c_str());
  WriteFileAtomically(folder_ + "/mid/index",
                      "+ de.test 1 <o1@x>\n+ de.test 2 <o2@x>\n+ de.test 3 <o3@x>\n+ alt.test 1 <o4@x>\n"
                      "- de.test 2 <o2@x>\n- de.test 5 \n+ de.test 9 <half");
  WriteFileAtomically(folder_ + "/active", "de.test 1 5\nalt.test 1 1\n");
  EmbeddedStore fresh(folder_);
  ASSERT_TRUE(fresh.NewsImport(Posting("<o5@x>"), "de.test", false, false));
  EXPECT_FALSE(fs::exists(folder_ + "/mid/index"));
  EXPECT_TRUE(fs::exists(folder_ + "/mid/index.db"));
  EXPECT_FALSE(fresh.NewsImport(Posting("<o3@x>"), "alt.test", false, false));
  EXPECT_NE(fresh.LastRefusal().English().find("(in de.test)"), std::string::npos) << fresh.LastRefusal().English();
  EXPECT_TRUE(fresh.NewsImport(Posting("<o2@x>"), "alt.test", false, false));  // its posting was deleted
  EXPECT_FALSE(fresh.CatByMessageId("<half").has_value());
  EXPECT_TRUE(fresh.Cat("de.test", 6).has_value());  // after the gap the coverage kept
  EXPECT_TRUE(fresh.Check(false).problems.empty());
  EXPECT_TRUE(fresh.NewsDeleteByMID("<o4@x>"));
}

TEST_F(StoreTest, ADamagedIndexIsRebuiltFromThePostings) {
  for (int i = 1; i <= 3; ++i) store_->NewsImport(Posting("<d" + std::to_string(i) + "@x>"), "de.test", false, false);
  store_.reset();
  LoseIndex();
  WriteFileAtomically(folder_ + "/mid/index.db", std::string(8192, 'x'));
  EmbeddedStore fresh(folder_);
  EXPECT_FALSE(fresh.NewsImport(Posting("<d2@x>"), "alt.test", false, false));
  EXPECT_TRUE(fresh.NewsDeleteByMID("<d3@x>"));
  EXPECT_TRUE(fresh.Check(false).problems.empty());
}

TEST_F(StoreTest, ManyDeletionsLeaveTheIndexExact) {
  std::vector<ImportRequest> requests;
  for (int i = 0; i < 1200; ++i) requests.push_back({Posting("<c" + std::to_string(i) + "@x>"), "de.test", false, ""});
  store_->Import(requests);
  for (int i = 0; i < 1190; ++i) ASSERT_TRUE(store_->NewsDeleteByMID("<c" + std::to_string(i) + "@x>")) << i;
  EXPECT_FALSE(store_->NewsDeleteByMID("<c5@x>"));
  EXPECT_TRUE(store_->NewsDeleteByMID("<c1195@x>"));
  EXPECT_TRUE(store_->Check(false).problems.empty());
  EXPECT_EQ(Range("de.test"), std::make_pair(1191, 1200));
}

TEST(OpenNewsServerTest, Urls) {
  TempDir dir;
  EmbeddedStore::Init(dir.File("s"));
  EXPECT_NE(dynamic_cast<EmbeddedStore*>(OpenNewsServer("", dir.File("s")).get()), nullptr);
  EXPECT_NE(dynamic_cast<EmbeddedStore*>(OpenNewsServer(dir.File("s"), "").get()), nullptr);
  EXPECT_NE(dynamic_cast<EmbeddedStore*>(OpenNewsServer("store:" + dir.File("s"), "").get()), nullptr);
  EXPECT_NE(dynamic_cast<NntpServer*>(OpenNewsServer("nntp://localhost", "", {dir.File("state")}).get()), nullptr);
  try {
    OpenNewsServer("nntp://anna:geheim@localhost:99999", "");
    FAIL() << "no error";
  } catch (const ENewsServer& e) {
    // The URL may hold a password: the message does not repeat it.
    EXPECT_NE(std::string(e.what()).find("port"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("geheim"), std::string::npos) << e.what();
  }
  try {
    OpenNewsServer("imap://localhost", "");
    FAIL() << "no error";
  } catch (const ENewsServer& e) {
    EXPECT_NE(std::string(e.what()).find("unknown server scheme 'imap'"), std::string::npos) << e.what();
  }
  try {
    OpenNewsServer(dir.File("nothing"), "");
    FAIL() << "no error";
  } catch (const ENewsServer& e) {
    EXPECT_NE(std::string(e.what()).find("no news store here"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tavrin
