// --trace end to end: each folder under tests/traces/ is one case with
//   script.def         the script
//   posting*.txt       the postings, stored in de.test in name order (the
//                      store also has de.alt)
//   options.txt        optional, one per line: "test_only=0" (default 1),
//                      "args=..." (options added to the run, split at
//                      blanks), "try=posting1.txt" (run --try over it
//                      instead of the store), "settings=Key=value" (a line
//                      of tavrin.ini's [Settings]), "import=" (store each
//                      posting in the groups of its Newsgroups field)
//   trace-LEVEL.txt    the trace at that level (actions, lines, values),
//                      each run in a fresh home; the home's path reads
//                      "<home>"
#include <algorithm>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "support/store_home.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Cases() {
  std::vector<fs::path> cases;
  for (const auto& entry : fs::directory_iterator(TAVRIN_TRACE_CASES)) {
    if (fs::exists(entry.path() / "script.def")) cases.push_back(entry.path());
  }
  std::sort(cases.begin(), cases.end());
  return cases;
}

std::map<std::string, std::string> Options(const fs::path& folder) {
  std::map<std::string, std::string> options{{"test_only", "1"}};
  std::istringstream lines(ReadFileIfExists((folder / "options.txt").string()).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) options[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return options;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The trace of the case's run at level, with the home's path as "<home>".
std::string TraceOf(const fs::path& folder, const std::string& level) {
  testing::StoreHome home;
  const auto options = Options(folder);
  std::vector<fs::path> postings;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("posting")) postings.push_back(entry.path());
  }
  std::sort(postings.begin(), postings.end());
  EXPECT_EQ(home.Store({"add-group", "de.test", "de.alt"}).exit_status, 0);
  const std::string group = options.contains("import") ? options.at("import") : "de.test";
  for (const fs::path& posting : postings) home.Import(group, *ReadFileIfExists(posting.string()));
  const std::string settings = options.contains("settings") ? options.at("settings") + "\r\n" : "";
  home.Prepare(*ReadFileIfExists((folder / "script.def").string()), settings, options.at("test_only"));
  const std::string trace_file = home.dir_.File("trace.txt");
  std::vector<std::string> args = {"--trace=" + level, "--trace-file", trace_file,
                                   "--server", "store:" + home.Spool()};
  if (const auto it = options.find("args"); it != options.end()) {
    for (const std::string& word : Words(it->second)) args.push_back(word);
  }
  if (const auto it = options.find("try"); it != options.end()) {
    args = {"--trace=" + level, "--trace-file", trace_file, "--try", (folder / it->second).string()};
  }
  home.Tavrin(args);
  std::string trace = ReadFileIfExists(trace_file).value_or("(no trace file)");
  ReplaceAll(trace, home.home_.Path(), "<home>");
  return trace;
}

class TraceCaseTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(TraceCaseTest, WritesTheExpectedTraceAtEachLevel) {
  const fs::path folder = GetParam();
  int levels = 0;
  for (const std::string level : {"actions", "lines", "values"}) {
    const fs::path expected = folder / ("trace-" + level + ".txt");
    if (!fs::exists(expected)) continue;
    ++levels;
    SCOPED_TRACE(level);
    const std::string trace = TraceOf(folder, level);
    if (std::getenv("TAVRIN_GOLDEN_WRITE") != nullptr) std::ofstream(expected, std::ios::binary) << trace;
    EXPECT_EQ(trace, *ReadFileIfExists(expected.string()));
  }
  EXPECT_GT(levels, 0) << "no trace-LEVEL.txt in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Traces, TraceCaseTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.filename().string();
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// What Tavrin writes and cannot write is a failure with its reason: a trace
// file on a full disk (/dev/full), a FIFO nobody reads (refused at once, not
// waited for), standard output on a full disk.
TEST(TraceFileTest, AnOutputThatCannotBeWrittenEndsTheRunWithItsReason) {
  testing::StoreHome home;
  home.Prepare("X-Seen: ja\r\n", "", "1");
  home.dir_.Write("posting.txt", testing::Posting("<p@x>", "de.test", "Hallo"));
  const std::string posting = home.dir_.File("posting.txt");
  const std::string fifo = home.dir_.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string file;
    std::string reason;
  } rows[] = {
      {"a full disk", "/dev/full", "tavrin: --trace-file /dev/full: No space left on device (the trace is incomplete)"},
      {"a FIFO nobody reads", fifo, "tavrin: --trace-file " + fifo + ": No such device or address"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto run = home.Tavrin({"--trace=values", "--trace-file", r.file, "--try", posting});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find(r.reason), std::string::npos) << run.err;
  }
  std::vector<std::string> args = home.Args();
  args.insert(args.end(), {"--try", posting});
  const int pid = testing::SpawnProgram(args, "/dev/null", "/dev/full", home.dir_.File("err.txt"));
  EXPECT_EQ(testing::WaitProgram(pid), 1);
  const std::string err = ReadFileIfExists(home.dir_.File("err.txt")).value_or("");
  EXPECT_NE(err.find("tavrin: standard output: No space left on device"), std::string::npos) << err;
}

}  // namespace
}  // namespace tavrin
