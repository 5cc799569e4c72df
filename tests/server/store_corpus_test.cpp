// Every message of the real-world corpus goes into the store and comes back
// from `tavrin-store cat` byte for byte, except that its line ends are CR LF
// and it ends with one.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

#include "platform/file_io.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Written independently of the store's own normalisation on purpose.
std::string ExpectedStored(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;  // the LF adds the pair
    if (raw[i] == '\r' || raw[i] == '\n') {
      out += "\r\n";
    } else {
      out += raw[i];
    }
  }
  if (out.size() < 2 || out.substr(out.size() - 2) != "\r\n") out += "\r\n";
  return out;
}

TEST(StoreCorpusTest, EveryMessageComesBackIntact) {
  const fs::path corpus = fs::path(TAVRIN_SHARED_DIR) / "corpus" / "real";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != "INDEX.tsv" && name != "SOURCES.md") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 300u);

  testing::TempDir dir;
  const std::string store = testing::BuildPath("tools/tavrin-store");
  const std::string folder = dir.File("spool");
  ASSERT_EQ(testing::RunProgram({store, "--store", folder, "init"}).exit_status, 0);
  ASSERT_EQ(testing::RunProgram({store, "--store", folder, "add-group", "corpus"}).exit_status, 0);
  std::vector<std::string> argv = {store, "--store", folder, "import", "--force", "corpus"};
  argv.insert(argv.end(), files.begin(), files.end());
  const auto imported = testing::RunProgram(argv);
  ASSERT_EQ(imported.exit_status, 0) << imported.err;

  std::istringstream numbers(imported.out);
  std::size_t k = 0;
  for (std::string n; std::getline(numbers, n); ++k) {
    ASSERT_LT(k, files.size());
    SCOPED_TRACE(files[k]);
    const auto cat = testing::RunProgram({store, "--store", folder, "cat", "corpus", n});
    ASSERT_EQ(cat.exit_status, 0);
    EXPECT_EQ(cat.out, ExpectedStored(ReadWholeFile(files[k])));
  }
  EXPECT_EQ(k, files.size());
  EXPECT_EQ(testing::RunProgram({store, "--store", folder, "check"}).out, "store is consistent\n");
}

}  // namespace
}  // namespace tavrin
