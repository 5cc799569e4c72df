// Every input that once broke a fuzz target is run through its body again.
#include <filesystem>
#include <gtest/gtest.h>

#include "fuzz_bodies.h"
#include "platform/file_io.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

TEST(FuzzReplayTest, SavedInputsKeepTheirProperties) {
  int replayed = 0;
  for (const auto& target : fuzz::kFuzzTargets) {
    const fs::path folder = fs::path(TAVRIN_TEST_DATA) / "fuzz" / target.name;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
      SCOPED_TRACE(entry.path().string());
      const std::string input = ReadWholeFile(entry.path().string());
      EXPECT_NO_THROW(target.body(input));
      ++replayed;
    }
  }
  // The folders hold the inputs the fuzzers found; none at all means the
  // data folder was not found.
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace tavrin
