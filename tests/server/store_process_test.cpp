// tavrin-store as separate processes: several writers at once, and writers
// killed at random moments.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <signal.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/file_io.h"
#include "server/embedded_store.h"
#include "server/posting_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::BuildPath;
using testing::RunProgram;
using testing::TempDir;

// BuildPath gives the path of the built program, so these tests run it as a separate process, the
// way a user would. The tests add --store and the folder themselves on each call.
std::string Store() { return BuildPath("tools/tavrin-store"); }

std::string Mbox(const std::string& tag, int count) {
  std::string mbox;
  for (int i = 0; i < count; ++i) {
    // The body length changes with the index: message 0 has 200 x characters and message 299 has
    // 499. The two line breaks at the end leave an empty line before the next "From " line.
    mbox += "From tester Mon Jan  1 00:00:00 2024\nNewsgroups: de.test\nMessage-ID: <" + tag + "-" +
            std::to_string(i) + "@test.invalid>\nSubject: Posting " + std::to_string(i) + " of " + tag +
            "\n\nText " + std::string(static_cast<std::size_t>(200 + i % 500), 'x') + "\n\n";
  }
  return mbox;
}

// Reads the article numbers that an import printed, one per line. A line that isn't a number would
// make std::stoi throw and fail the test.
std::vector<std::int32_t> PrintedNumbers(const std::string& out) {
  std::vector<std::int32_t> numbers;
  // Only lines that end in a line break count, because a killed writer may leave its last number
  // half written. From "1\n2\n13" the cut keeps "1\n2\n", so 13 is dropped and not taken for a
  // finished number. Output without any line break gives an empty list.
  std::istringstream lines(out.substr(0, out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1));
  for (std::string line; std::getline(lines, line);) numbers.push_back(std::stoi(line));
  return numbers;
}

// googletest makes a new fixture for each test, so each one starts with its own store that holds
// just the empty group de.test.
class StoreProcessTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test works on a store that was
  // not set up.
  void SetUp() override {
    folder_ = dir_.File("spool");
    ASSERT_EQ(RunProgram({Store(), "--store", folder_, "init"}).exit_status, 0);
    ASSERT_EQ(RunProgram({Store(), "--store", folder_, "add-group", "de.test"}).exit_status, 0);
  }
  // Holds the store as well as the mbox files and captured output; folder_ is a path below it.
  TempDir dir_;
  std::string folder_;
};

// The steps build on each other: import, refused duplicate, reading, deleting, and deleting again,
// all on the same posting. Their order can't be changed.
TEST_F(StoreProcessTest, CommandLineRoundTrip) {
  const std::string text = "Newsgroups: de.test\nMessage-ID: <cli@x>\nSubject: s\n\nbody\n";
  const auto imported = RunProgram({Store(), "--store", folder_, "import", "de.test"}, {}, text);
  EXPECT_EQ(imported.exit_status, 0) << imported.err;
  EXPECT_EQ(imported.out, "1\n");
  const auto duplicate = RunProgram({Store(), "--store", folder_, "import", "de.test"}, {}, text);
  EXPECT_EQ(duplicate.exit_status, 1);  // not imported is no success
  EXPECT_NE(duplicate.err.find("not imported: Message-ID <cli@x> is already in the store"), std::string::npos);
  // The text goes in with bare LF and comes back with CRLF, so the expected value is normalised
  // before comparing. Reading by number and by Message-ID must give the same bytes.
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "cat", "de.test", "1"}).out, NormalizeToCrLf(text));
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "cat", "<cli@x>"}).out, NormalizeToCrLf(text));
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "list"}).out, "de.test 1 1 1\n");
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "delete", "<cli@x>"}).exit_status, 0);
  // The first delete removed the posting, so neither its Message-ID nor its number finds it any
  // more; both calls fail with 1.
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "delete", "<cli@x>"}).exit_status, 1);
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "cat", "de.test", "1"}).exit_status, 1);
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "check"}).out, "store is consistent\n");
  // Status 2 marks a command line that can't be understood, while 1 marks a proper command that
  // failed, such as listing a store that does not exist.
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "frobnicate"}).exit_status, 2);
  EXPECT_EQ(RunProgram({Store(), "--store", dir_.File("none"), "list"}).exit_status, 1);
}

TEST_F(StoreProcessTest, CommandLineMistakesAndPartialInputs) {
  // Neither ok1 nor ok2 has a Newsgroups field; the group named on the command line is enough for
  // an import.
  dir_.Write("ok1", "Message-ID: <ok1@x>\n\nb\n");
  dir_.Write("ok2", "Message-ID: <ok2@x>\n\nb\n");
  dir_.Write("plain.mbox", "Message-ID: <nofrom@x>\n\nb\n");
  dir_.Write("lead.mbox", "stray text\n\nFrom a Mon Jan  1 00:00:00 2024\nMessage-ID: <lead@x>\n\nb\n");
  dir_.Write("note.txt", "Zum Einkaufen: Milch\nund Brot\n");  // a colon, but a blank in the "name"
  dir_.Write("body.txt", "\nonly a body\n");
  dir_.Write("mail.txt", "From a Mon Jan  1 00:00:00 2024\nMessage-ID: <mail@x>\n\nb\n");
  // A word before a colon looks like a header field. This file and the next two show that this is
  // not enough: unended.txt has no empty line to close its header, and nameless.txt has one but
  // only an unknown field.
  dir_.Write("passwd", "root:x:0:0:root:/root:/bin/bash\nnews:x:9:9:news:/var/spool/news:/usr/sbin/nologin\n");
  dir_.Write("unended.txt", "Subject: a header that never ends\nX-More: still header\n");
  dir_.Write("nameless.txt", "X-Note: fields, but none a posting has\n\nb\n");
  // A second store without groups. Its empty listing differs from that of folder_, which shows
  // which --store was used.
  const std::string other = dir_.File("other");
  ASSERT_EQ(RunProgram({Store(), "--store", other, "init"}).exit_status, 0);
  // One command line and the result it must give.
  struct Row {
    std::vector<std::string> args;
    int status;
    const char* out;  // exact standard output
    const char* err;  // part of standard error ("" for none)
  };
  // The rows run in order on one store, and the numbers depend on that: ok1 and ok2 get 1 and 2,
  // lead.mbox gets 3, and the forced body.txt gets 4. The refused imports in between use up no
  // number. The first row also shows that a missing file does not stop the files after it.
  const Row rows[] = {
      {{"import", "de.test", dir_.File("ok1"), dir_.File("missing"), dir_.File("ok2")}, 1, "1\n2\n",
       "missing: No such file or directory: not imported"},
      {{"import", "--mbox", "de.test", dir_.File("plain.mbox")}, 1, "", "no \"From \" line"},
      {{"import", "--mbox", "de.test", dir_.File("lead.mbox")}, 0, "3\n", "text before the first \"From \" line"},
      {{"import", "de.test", dir_.File("note.txt")}, 1, "", "note.txt: not imported: no header"},
      {{"import", "de.test", dir_.File("body.txt")}, 1, "", "body.txt: not imported: no header"},
      {{"import", "de.test", dir_.File("mail.txt")}, 1, "", "an mbox file needs --mbox"},
      {{"import", "de.test", dir_.File("passwd")}, 1, "", "passwd: not imported: no header"},
      {{"import", "de.test", dir_.File("unended.txt")}, 1, "", "unended.txt: not imported: no header"},
      {{"import", "de.test", dir_.File("nameless.txt")}, 1, "", "nameless.txt: not imported: no header"},
      {{"import", "--force", "de.test", dir_.File("body.txt")}, 0, "4\n", ""},
      {{"delete", "de.test", "4"}, 0, "", ""},  // by number: it has no Message-ID
      {{"delete", "de.test", "4"}, 1, "", "de.test holds no posting 4"},
      {{"delete", "de.test", "x4"}, 2, "", "'x4' is not an article number"},
      {{"list", "--store", other}, 0, "", ""},
      {{"frobnicate"}, 2, "", "unknown command frobnicate"},
      {{"list", "extra"}, 2, "", "list takes no arguments"},
      {{"delete", "<a@x>", "<b@x>", "<c@x>"}, 2, "", "delete takes one"},
      {{"list", "--bogus"}, 2, "", "unknown option --bogus"},
      {{"add-mail", "mail.out"}, 2, "", "mail.out holds outgoing mail"},
      {{"add-mail", "MAIL.OUT"}, 2, "", "mail.out holds outgoing mail"},
      {{"add-group", "a=b"}, 1, "", "must not contain \"=\""},
  };
  // The row's words come after "--store folder_", so a row with its own --store gives the option
  // twice, and the later one wins.
  for (const auto& r : rows) {
    std::vector<std::string> argv = {Store(), "--store", folder_};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    SCOPED_TRACE(r.args.front() + (r.args.size() > 1 ? " " + r.args[1] : ""));
    const auto result = RunProgram(argv);
    EXPECT_EQ(result.exit_status, r.status) << result.err;
    EXPECT_EQ(result.out, r.out);
    EXPECT_NE(result.err.find(r.err), std::string::npos) << result.err;
  }
  // The refused add-mail rows must have left nothing in mail.out. The folder may be absent or
  // empty; exists is asked first because is_empty throws for a missing path.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/Mails/mail.out/") &&
               !std::filesystem::is_empty(folder_ + "/Mails/mail.out/"));
}

// Names that are empty, are dots or hold a slash must be refused for groups and for mail alike,
// with status 1 and not 2, since the command line itself is well formed.
TEST_F(StoreProcessTest, HostileNamesFromTheCommandLine) {
  for (const std::string name : {"../x", "a/b", ".", "", "..", "/etc"}) {
    SCOPED_TRACE(name);
    const auto result = RunProgram({Store(), "--store", folder_, "add-group", name});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("add group"), std::string::npos) << result.err;
    EXPECT_EQ(RunProgram({Store(), "--store", folder_, "add-mail", name}, {}, "x\n").exit_status, 1);
  }
  // Taken from the store folder, "../x" would be this path beside it.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("x")));
  // The listing is still that of the fresh store, so no refused name left a group behind.
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "list"}).out, "de.test 1 0 0\n");
}

TEST_F(StoreProcessTest, GroupNamesFollowTheNewsConventionsAndDashDashEndsTheOptions) {
  // Each name breaks one rule, and the message must name that rule.
  const std::pair<const char*, const char*> refused[] = {
      {"de..test", "must not hold an empty part"},
      {"de.test.", "must not end with \".\""},
      {".de", "must not begin with \".\""},
      {"-de.test", "must not begin with \"-\""},
  };
  for (const auto& [name, why] : refused) {
    SCOPED_TRACE(name);
    // After "--" a name that begins with "-" is a name, and refused as one.
    const auto result = RunProgram({Store(), "--store", folder_, "add-group", "--", name});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find(why), std::string::npos) << result.err;
  }
  // One call can add several groups, and "-" and "_" are allowed inside a name. The listing below
  // keeps the order in which the groups were added, not the alphabetical one.
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "add-group", "--", "de.ok", "alt.x-y_z"}).exit_status, 0);
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "list"}).out, "de.test 1 0 0\nde.ok 1 0 0\nalt.x-y_z 1 0 0\n");
  // Without "--", a word that begins with "--" is an option.
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "add-group", "--x"}).exit_status, 2);
}

// Both imports are started before either is waited for, so they can write to the same group at the
// same time. The tags a and b keep their Message-IDs apart, so no posting is refused as a
// duplicate.
TEST_F(StoreProcessTest, TwoWritersAtOnce) {
  dir_.Write("a.mbox", Mbox("a", 500));
  dir_.Write("b.mbox", Mbox("b", 500));
  const int a = testing::SpawnProgram({Store(), "--store", folder_, "import", "--mbox", "de.test", dir_.File("a.mbox")},
                                      "/dev/null", dir_.File("a.out"), dir_.File("a.err"));
  const int b = testing::SpawnProgram({Store(), "--store", folder_, "import", "--mbox", "de.test", dir_.File("b.mbox")},
                                      "/dev/null", dir_.File("b.out"), dir_.File("b.err"));
  ASSERT_EQ(testing::WaitProgram(a), 0) << dir_.Read("a.err");
  ASSERT_EQ(testing::WaitProgram(b), 0) << dir_.Read("b.err");
  std::set<std::int32_t> numbers;
  for (const char* out : {"a.out", "b.out"}) {
    const auto printed = PrintedNumbers(dir_.Read(out));
    EXPECT_EQ(printed.size(), 500u);
    numbers.insert(printed.begin(), printed.end());
  }
  // Each writer printed 500 numbers, so 1000 different ones mean that no number was given out
  // twice. With 1 as the lowest and 1000 as the highest, there is no gap either.
  ASSERT_EQ(numbers.size(), 1000u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 1000);
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "list"}).out, "de.test 1 1000 1000\n");
  EXPECT_EQ(RunProgram({Store(), "--store", folder_, "check"}).out, "store is consistent\n");
}

// A number printed by the import is a promise that the posting is stored. Each run kills an import
// at a random moment, repairs the store if needed, and then looks up each number that was printed.
TEST_F(StoreProcessTest, KilledWritersLoseNothingReported) {
  // The fixed seed gives the same random numbers every time, but the delays still vary, since they
  // also depend on the measured time.
  std::mt19937 random(20261215);
  // How long an unkilled import of one batch-filling mbox takes.
  dir_.Write("warmup.mbox", Mbox("warmup", 300));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram({Store(), "--store", folder_, "import", "--mbox", "de.test", dir_.File("warmup.mbox")})
                .exit_status,
            0);
  const auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  int kills = 0;
  std::size_t reported = 0;
  // Up to 400 runs for 50 kills: on a busy machine more imports finish
  // before their signal than the warm-up's time suggests.
  for (int run = 0; run < 400 && kills < 50; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // A new tag for each run keeps the Message-IDs new; otherwise the import would meet postings
    // left by earlier runs.
    const std::string tag = "r" + std::to_string(run);
    const std::string mbox = Mbox(tag, 300);
    dir_.Write("in.mbox", mbox);
    const int pid = testing::SpawnProgram(
        {Store(), "--store", folder_, "import", "--mbox", "de.test", dir_.File("in.mbox")}, "/dev/null",
        dir_.File("out"), dir_.File("err"));
    // The delay lies between 0 and the full time, both included. With a measured 40000
    // microseconds it is 0 to 40000. The + 1 also keeps the divisor from being zero.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (full_run.count() + 1)));
    ::kill(pid, SIGKILL);
    if (testing::WaitProgram(pid) == -1) ++kills;  // died of the signal, not finished before it

    auto check = RunProgram({Store(), "--store", folder_, "check"});
    // A kill may leave the store in need of repair, and that is accepted. But the repair must then
    // succeed, and a second check must find nothing.
    if (check.exit_status != 0) {
      const auto repair = RunProgram({Store(), "--store", folder_, "check", "--repair"});
      ASSERT_EQ(repair.exit_status, 0) << repair.out << repair.err;
      check = RunProgram({Store(), "--store", folder_, "check"});
    }
    ASSERT_EQ(check.exit_status, 0) << check.out << check.err;

    // The k-th number printed belongs to the k-th message of the mbox.
    const auto printed = PrintedNumbers(dir_.Read("out"));
    // Postings that were stored but whose numbers were not yet printed are not looked at; the
    // writer had not reported them.
    reported += printed.size();
    EmbeddedStore store(folder_);
    for (std::size_t k = 0; k < printed.size(); ++k) {
      const auto stored = store.Cat("de.test", printed[k]);
      ASSERT_TRUE(stored.has_value()) << "posting " << printed[k] << " was reported but is gone";
      // Finding some posting under the number is not enough. It must be the k-th message of this
      // run's mbox, or numbers and postings have been mixed up.
      EXPECT_NE(stored->find("<" + tag + "-" + std::to_string(k) + "@test.invalid>"), std::string::npos);
    }
  }
  EXPECT_GE(kills, 50);
  // If each kill came before the first number was printed, the lookups above would never run and
  // the test would pass without proving anything.
  EXPECT_GT(reported, 0u);
  // Every posting of the store is findable by its Message-ID afterwards.
  EmbeddedStore store(folder_);
  EXPECT_TRUE(store.Check(false).problems.empty());
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// tavrin itself killed at random moments of runs that replace and copy
// postings: afterwards the store is consistent and every posting is there,
// old or new, never missing; and once a run has gone to the end, every
// posting has exactly one copy, however often its copying was repeated.
TEST_F(StoreProcessTest, KilledRunsThatReplaceAndCopyLoseNoPosting) {
  // The target group for the copies must exist before the first run.
  ASSERT_EQ(RunProgram({Store(), "--store", folder_, "add-group", "de.copy"}).exit_status, 0);
  TempDir home;
  // The pattern is anchored at both ends and its dot is escaped, so it matches de.copy and no
  // other group name.
  home.Write("tavrin.ini", "[Settings]\r\nTestOnly=0\r\nNewGroups_TestMax=0\r\nIgnoreGroups=^de\\.copy$\r\n");
  // The rules change the header, copy the posting to de.copy and save the change, so a run has
  // both a copy and a replacement that a kill can interrupt.
  home.Write("tavrin.def", "X-Seen: yes\r\nDo Copy to Group \"de.copy\"\r\nDo Save Changes\r\n");
  const std::vector<std::string> argv = {BuildPath("src/app/tavrin"), "--home", home.Path(), "--server",
                                         "store:" + folder_, "--console"};
  // Each batch ever imported stays in this list, since later rounds and the final count check the
  // old postings too.
  std::vector<std::string> tags;
  // Imports eight postings under a new tag and returns the exit status. The caller does the
  // ASSERT, because a fatal assertion can't be used in a function that returns a value.
  const auto import_batch = [&](const std::string& tag) {
    dir_.Write("batch.mbox", Mbox(tag, 8));
    tags.push_back(tag);
    return RunProgram({Store(), "--store", folder_, "import", "--mbox", "de.test", dir_.File("batch.mbox")})
        .exit_status;
  };
  // One run to the end: how long a run takes here, and that it replaces.
  ASSERT_EQ(import_batch("warm"), 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(argv).exit_status, 0);
  const auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  {
    // The block ends the life of this store object before the next programs work on the folder.
    EmbeddedStore store(folder_);
    const auto text = store.CatByMessageId("<warm-0@test.invalid>");
    ASSERT_TRUE(text.has_value());
    // This field shows that the run really replaced the posting. Without a replacement the kills
    // below would test nothing of interest.
    EXPECT_NE(text->find("X-ReImported: Tavrin"), std::string::npos);
  }
  std::mt19937 random(20261216);
  int kills = 0;
  // Postings that a killed run did not finish stay in the store, so later runs meet them again
  // together with the eight new ones.
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(import_batch("r" + std::to_string(round)), 0);
    const int pid = testing::SpawnProgram(argv, "/dev/null", dir_.File("run.out"), dir_.File("run.err"));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (full_run.count() + 1)));
    ::kill(pid, SIGKILL);
    if (testing::WaitProgram(pid) == -1) ++kills;
    auto check = RunProgram({Store(), "--store", folder_, "check"});
    if (check.exit_status != 0) {
      ASSERT_EQ(RunProgram({Store(), "--store", folder_, "check", "--repair"}).exit_status, 0);
      check = RunProgram({Store(), "--store", folder_, "check"});
    }
    ASSERT_EQ(check.exit_status, 0) << check.out;
    EmbeddedStore store(folder_);
    // Goes through all batches so far, not just the newest, because a run may also damage postings
    // from earlier rounds. The last round looks up 51 batches of 8, which is 408 postings.
    for (const auto& tag : tags) {
      for (int i = 0; i < 8; ++i) {
        const std::string mid = "<" + tag + "-" + std::to_string(i) + "@test.invalid>";
        ASSERT_TRUE(store.CatByMessageId(mid).has_value()) << mid << " is gone";
      }
    }
  }
  // A signal that comes after the program has finished does not count, so fewer than 50 kills are
  // expected, but at least 10 are needed.
  EXPECT_GE(kills, 10);
  // This run is not killed, so it can finish the copying that earlier ones left undone. Only after
  // it can the exact number of copies be checked.
  ASSERT_EQ(RunProgram(argv).exit_status, 0);
  EmbeddedStore store(folder_);
  for (const auto& group : store.List()) {
    if (group.marks.name != "de.copy") continue;
    // The warm-up and 50 rounds make 51 batches, so 408 copies are expected.
    EXPECT_EQ(group.count, static_cast<std::int64_t>(tags.size()) * 8) << "copies lost or doubled";
  }
  // The count alone would also fit one lost copy and one doubled copy. Together with a lookup of
  // each Message-ID it proves that each posting has exactly one.
  for (const auto& tag : tags) {
    for (int i = 0; i < 8; ++i) {
      const std::string mid = "<" + tag + "-" + std::to_string(i) + "@test.invalid>";
      EXPECT_TRUE(store.NewsGroupHolds("de.copy", mid)) << mid << " has no copy";
    }
  }
}

}  // namespace
}  // namespace tavrin
