// Checking and repairing the embedded store against its posting files.
#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "server/embedded_store.h"
#include "server/posting_text.h"
#include "server/store_lock.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

struct FolderScan {
  std::vector<std::int32_t> numbers;  // sorted
  std::vector<std::string> temps;     // leftover temporary files
};

FolderScan ScanGroupFolder(const std::string& folder) {
  FolderScan scan;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (auto n = PostingNumberOf(name)) {
      scan.numbers.push_back(*n);
    } else if (name.rfind(kTempPrefix, 0) == 0) {
      scan.temps.push_back(entry.path().string());
    }
  }
  std::sort(scan.numbers.begin(), scan.numbers.end());
  return scan;
}

// Temporary files of atomic whole-file writes (".<name>.tmp<pid>.<n>").
std::vector<std::string> AtomicWriteLeftovers(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 1 && name.front() == '.' && name.find(".tmp") != std::string::npos && entry.is_regular_file()) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

using IndexKey = std::tuple<std::string, std::int32_t, std::string>;

}  // namespace

CheckReport EmbeddedStore::Check(bool repair) {
  StoreLock lock(LockFd(), folder_ + "/lock");
  CheckReport report = CheckLocked(repair);
  // Mended, the store needs no mending after a killed writer either.
  if (repair && report.Consistent()) ::unlink((folder_ + "/" + kWriterMark).c_str());
  return report;
}

EmbeddedStore::Writing::Writing(EmbeddedStore& store) : store_(store), exceptions_(std::uncaught_exceptions()) {
  store_.MendAfterKilledWriter();
  const std::string mark = store_.folder_ + "/" + kWriterMark;
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

EmbeddedStore::Writing::~Writing() {
  if (std::uncaught_exceptions() > exceptions_) return;
  ::unlink((store_.folder_ + "/" + kWriterMark).c_str());
}

void EmbeddedStore::MendIfAWriterWasKilled() {
  if (::access((folder_ + "/" + kWriterMark).c_str(), F_OK) != 0 || !Writable()) return;
  StoreLock lock(LockFd(), folder_ + "/lock");
  MendAfterKilledWriter();
}

void EmbeddedStore::MendAfterKilledWriter() {
  const std::string mark = folder_ + "/" + kWriterMark;
  if (::access(mark.c_str(), F_OK) != 0) return;
  const CheckReport report = CheckLocked(true);
  for (const std::string& problem : report.problems) {
    LogQuietly("mended after a writer was killed: " + problem, 4);
  }
  ::unlink(mark.c_str());
}

CheckReport EmbeddedStore::CheckLocked(bool repair) {
  CheckReport report;
  index_.Refresh();
  std::vector<GroupMarks> groups;
  bool active_broken = false;
  try {
    groups = Active();
  } catch (const ENewsServer& e) {
    // Rebuilt below from the group folders, in the order of their names;
    // the index remembers how high each group's numbers went.
    report.problems.push_back(std::string("active: ") + e.what());
    active_broken = true;
    for (const auto& [group, covered] : index_.AllCoverage()) {
      if (fs::is_directory(folder_ + "/Groups/" + group)) groups.push_back({group, 1, covered});
    }
  }
  const std::vector<GroupMarks> before = groups;
  std::vector<std::string> leftovers = AtomicWriteLeftovers(folder_);
  for (auto& extra : AtomicWriteLeftovers(folder_ + "/mid")) leftovers.push_back(extra);

  // Group folders that a crash left without an entry in active.
  std::error_code ec;
  std::vector<std::string> unlisted;
  for (const auto& entry : fs::directory_iterator(folder_ + "/Groups", ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || BadStoreName(name) || FindGroup(groups, name) != nullptr) continue;
    unlisted.push_back(name);
  }
  std::sort(unlisted.begin(), unlisted.end());
  for (const auto& name : unlisted) {
    if (!active_broken) report.problems.push_back("group folder " + name + " has no entry in active");
    groups.push_back({name, 1, 0});
  }
  if (active_broken) std::sort(groups.begin(), groups.end(), [](auto& a, auto& b) { return a.name < b.name; });

  std::set<IndexKey> expected;
  for (auto& g : groups) {
    const std::string folder = folder_ + "/Groups/" + g.name;
    if (!fs::is_directory(folder)) {
      report.problems.push_back("group " + g.name + ": folder " + folder + " is missing");
      if (repair) fs::create_directories(folder, ec);
      continue;
    }
    FolderScan scan = ScanGroupFolder(folder);
    for (auto& t : scan.temps) leftovers.push_back(t);
    if (!scan.numbers.empty() && scan.numbers.back() > g.highest) {
      if (!active_broken) {
        report.problems.push_back("group " + g.name + ": posting " + std::to_string(scan.numbers.back()) +
                                  " lies above the highest mark " + std::to_string(g.highest));
      }
      g.highest = scan.numbers.back();
    }
    // Computed wide: a group whose highest mark is 2147483647 and that
    // holds no posting has no lowest number to give; it keeps the highest.
    const std::int32_t lowest = scan.numbers.empty()
                                    ? static_cast<std::int32_t>(std::min<std::int64_t>(g.highest + std::int64_t{1}, INT32_MAX))
                                    : scan.numbers.front();
    if (active_broken) {
      g.lowest = lowest;
    } else if (lowest != g.lowest) {
      report.problems.push_back("group " + g.name + ": lowest mark " + std::to_string(g.lowest) + " should be " +
                                std::to_string(lowest));
      g.lowest = lowest;
    }
    for (std::int32_t n : scan.numbers) {
      const auto text = ReadWholeFile(PostingPath(g.name, n));
      expected.insert({g.name, n, MessageIdOf(text)});
    }
  }
  for (const auto& path : leftovers) report.problems.push_back("leftover temporary file " + path);

  std::set<IndexKey> indexed;
  for (const auto& r : index_.LiveRecords()) indexed.insert({r.group, r.number, r.message_id});
  if (indexed != expected) {
    std::size_t missing = 0, stale = 0;
    for (const auto& k : expected) missing += indexed.count(k) == 0;
    for (const auto& k : indexed) stale += expected.count(k) == 0;
    report.problems.push_back("Message-ID index: " + std::to_string(missing) + " postings missing, " +
                              std::to_string(stale) + " entries without posting");
  }

  if (!repair || report.problems.empty()) return report;
  for (const auto& path : leftovers) ::unlink(path.c_str());
  if (active_broken || groups.size() != before.size() || !std::equal(groups.begin(), groups.end(), before.begin(),
                                                    [](const GroupMarks& a, const GroupMarks& b) {
                                                      return a.name == b.name && a.lowest == b.lowest &&
                                                             a.highest == b.highest;
                                                    })) {
    WriteActive(groups);
  }
  if (indexed != expected) {
    std::vector<IndexRecord> records;
    records.reserve(expected.size());
    for (const auto& [group, n, mid] : expected) records.push_back({true, group, n, mid});
    std::vector<std::pair<std::string, std::int32_t>> coverage;
    for (const auto& g : groups) coverage.emplace_back(g.name, g.highest);
    index_.Rewrite(records, coverage);
  }
  report.repaired = true;
  return report;
}

}  // namespace tavrin
