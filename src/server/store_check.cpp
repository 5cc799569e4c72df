// Checking and repairing the embedded store against its posting files.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>
#include <exception>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "server/embedded_store.h"
#include "server/posting_text.h"
#include "server/store_lock.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Whether the process that kept the marks in memory still runs. A killed
// one is a zombie until its parent reaps it, and in a container whose first
// process reaps nobody it stays one: the signal test alone would take it
// for alive, and its marks would never be mended.
bool Alive(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  std::optional<std::string> stat;
  try {
    stat = ReadFileIfExists("/proc/" + std::to_string(pid) + "/stat");
  } catch (const EFileError&) {
    return true;
  }
  if (!stat) return true;
  // "PID (name) STATE ...": the name may hold blanks and parentheses.
  const std::size_t close = stat->rfind(')');
  const char state = close != std::string::npos && close + 2 < stat->size() ? (*stat)[close + 2] : '?';
  return state != 'Z' && state != 'X';
}

// What one pass over a group folder finds. Check takes numbers.front() and numbers.back() as the
// lowest and highest posting present, so the order matters. Files that are neither postings nor
// temporary files are left out.
struct FolderScan {
  std::vector<std::int32_t> numbers;  // sorted
  std::vector<std::string> temps;     // leftover temporary files
};

FolderScan ScanGroupFolder(const std::string& folder) {
  FolderScan scan;
  std::error_code ec;
  // The error code keeps a folder that cannot be opened from throwing here; the scan then comes
  // back empty.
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

// Compares the index with the posting files one group at a time, so that
// the memory follows the largest group, not the store: a digest per entry
// of the group, the Message-IDs themselves read one posting at a time. With
// repair, what differs is mended as it is found, in batches.
class IndexComparison {
 public:
  IndexComparison(MidIndex& index, bool repair, bool compare) : index_(index), repair_(repair), compare_(compare) {}

  template <typename MessageIdOfPosting>
  void CompareGroup(const GroupMarks& g, const std::vector<std::int32_t>& numbers, MessageIdOfPosting mid_of) {
    if (!compare_) return;
    std::vector<std::pair<std::int32_t, std::size_t>> entries;
    index_.ForEachEntry(g.name, [&](std::int32_t n, std::string_view mid) { entries.emplace_back(n, Digest(mid)); });
    bool changed = false;
    auto entry = entries.begin();
    for (const std::int32_t n : numbers) {
      for (; entry != entries.end() && entry->first < n; ++entry) {
        Fix({false, g.name, entry->first, ""}, stale_);
        changed = true;
      }
      std::string mid = mid_of(n);
      const bool indexed = entry != entries.end() && entry->first == n;
      if (!indexed || entry->second != Digest(mid)) {
        // A wrong Message-ID counts twice, as the old check did: an entry
        // without its posting and a posting without its entry.
        if (indexed) ++stale_;
        Fix({true, g.name, n, std::move(mid)}, missing_);
        changed = true;
      }
      if (indexed) ++entry;
    }
    for (; entry != entries.end(); ++entry) {
      Fix({false, g.name, entry->first, ""}, stale_);
      changed = true;
    }
    if (repair_ && (changed || index_.Coverage(g.name) > g.highest)) {
      Flush();
      index_.SetCoverage(g.name, g.highest);
    }
  }

  void ForgetGroup(const std::string& group) {
    if (!compare_) return;
    std::size_t entries = 0;
    index_.ForEachEntry(group, [&](std::int32_t, std::string_view) { ++entries; });
    stale_ += entries;
    if (repair_) index_.ForgetGroup(group);
  }

  void Finish() { Flush(); }
  std::size_t Missing() const { return missing_; }
  std::size_t Stale() const { return stale_; }

 private:
  static std::size_t Digest(std::string_view mid) { return std::hash<std::string_view>{}(mid); }
  void Fix(IndexRecord r, std::size_t& count) {
    ++count;
    if (!repair_) return;
    fixes_.push_back(std::move(r));
    if (fixes_.size() >= 10000) Flush();
  }
  void Flush() {
    index_.Append(fixes_);
    fixes_.clear();
  }

  MidIndex& index_;
  const bool repair_;
  const bool compare_;
  std::vector<IndexRecord> fixes_;
  std::size_t missing_ = 0, stale_ = 0;
};

}  // namespace

CheckReport EmbeddedStore::Check(bool repair) {
  StoreLock lock(LockFd(), folder_ + "/lock");
  CheckReport report = CheckLocked(repair);
  // Mended, the store needs no mending after a killed writer either.
  if (repair && report.Consistent()) SetWriterMark(WriterState::kIdle);
  return report;
}

EmbeddedStore::WriterState EmbeddedStore::WriterMarkState(const std::string& folder) {
  // "0" idle; "2 PID" marks kept in memory by a process that may still be
  // alive; anything else ("1", or the empty file older versions left) a
  // writer that did not finish its change.
  const int fd = ::open((folder + "/" + kWriterMark).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return WriterState::kIdle;
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  ::close(fd);
  if (n >= 1 && text[0] == '0') return WriterState::kIdle;
  if (n >= 3 && text[0] == '2' && text[1] == ' ') {
    const long pid = std::strtol(text + 2, nullptr, 10);
    if (pid > 0 && Alive(static_cast<pid_t>(pid))) return WriterState::kIdle;
    return WriterState::kMarksKept;
  }
  return WriterState::kChanging;
}

bool EmbeddedStore::WriterMarkLeft(const std::string& folder) { return WriterMarkState(folder) != WriterState::kIdle; }

void EmbeddedStore::SetWriterMark(WriterState state) {
  // A few bytes written in place: a file made and removed for every change
  // would cost two changes of the store's folder each time.
  if (mark_fd_ < 0) {
    mark_fd_ = ::open((folder_ + "/" + kWriterMark).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (mark_fd_ < 0) return;
  }
  char text[24];
  const int size = state == WriterState::kMarksKept ? std::snprintf(text, sizeof text, "2 %-12d", static_cast<int>(::getpid()))
                   : state == WriterState::kChanging ? std::snprintf(text, sizeof text, "1             ")
                                                     : std::snprintf(text, sizeof text, "0             ");
  // A mark that cannot be written costs little: the next writer of another
  // process still takes in the postings it finds above the marks, and the
  // index catches up; leftover temporary files then wait for check --repair.
  if (::pwrite(mark_fd_, text, static_cast<std::size_t>(size), 0) != size) return;
}

EmbeddedStore::Writing::Writing(EmbeddedStore& store) : store_(store), exceptions_(std::uncaught_exceptions()) {
  store_.MendAfterKilledWriter();
  store_.SetWriterMark(WriterState::kChanging);
}

EmbeddedStore::Writing::~Writing() {
  if (std::uncaught_exceptions() > exceptions_) return;
  store_.SetWriterMark(store_.marks_unwritten_ ? WriterState::kMarksKept : WriterState::kIdle);
}

void EmbeddedStore::MendIfAWriterWasKilled() {
  if (!WriterMarkLeft(folder_) || !Writable()) return;
  StoreLock lock(LockFd(), folder_ + "/lock");
  MendAfterKilledWriter();
}

void EmbeddedStore::MendAfterKilledWriter() {
  const WriterState state = WriterMarkState(folder_);
  if (state == WriterState::kIdle) return;
  if (state == WriterState::kMarksKept) {
    // Its changes were whole; only the marks lag behind its postings.
    std::vector<GroupMarks> groups = Active();
    bool lowered = false;
    for (auto& g : groups) {
      const std::int32_t lowest = LowestPresent(g, g.lowest);
      lowered = lowered || lowest != g.lowest;
      g.lowest = lowest;
    }
    // AdoptOrphans writes the marks when it raises one.
    if (AdoptOrphans(groups) || lowered) {
      if (lowered) WriteActive(groups);
      LogQuietly("mended after a writer was killed: marks raised to its postings", 4);
    }
  } else {
    const CheckReport report = CheckLocked(true);
    for (const std::string& problem : report.problems) {
      LogQuietly("mended after a writer was killed: " + problem, 4);
    }
  }
  SetWriterMark(WriterState::kIdle);
}

CheckReport EmbeddedStore::CheckLocked(bool repair) {
  CheckReport report;
  index_.Open(true);
  // A damaged index is compared with the postings only once it is rebuilt.
  const std::string damage = index_.Damage();
  if (!damage.empty()) {
    report.problems.push_back("Message-ID index: the database is damaged (" + damage + ")");
    if (repair) index_.Discard();
    index_.Open(true);
  }
  std::vector<GroupMarks> groups;
  bool active_broken = false;
  try {
    groups = Active();
  } catch (const ENewsServer& e) {
    // Rebuilt below from the group folders, in the order of their names;
    // the index remembers how high each group's numbers went.
    report.problems.push_back(std::string("active: ") + e.what());
    active_broken = true;
    if (damage.empty() || repair) {
      for (const auto& [group, covered] : index_.AllCoverage()) {
        if (fs::is_directory(folder_ + "/Groups/" + group)) groups.push_back({group, 1, covered});
      }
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

  IndexComparison index(index_, repair, /*compare=*/damage.empty() || repair);
  for (auto& g : groups) {
    const std::string folder = folder_ + "/Groups/" + g.name;
    if (!fs::is_directory(folder)) {
      report.problems.push_back("group " + g.name + ": folder " + folder + " is missing");
      if (repair) fs::create_directories(folder, ec);
      index.CompareGroup(g, {}, [](std::int32_t) { return std::string(); });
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
    index.CompareGroup(g, scan.numbers, [&](std::int32_t n) { return MessageIdOf(ReadWholeFile(PostingPath(g.name, n))); });
  }
  // Entries of groups the store does not have are without posting.
  if (damage.empty() || repair) {
    for (const auto& [group, covered] : index_.AllCoverage()) {
      if (FindGroup(groups, group) == nullptr) index.ForgetGroup(group);
    }
  }
  index.Finish();
  if (index.Missing() != 0 || index.Stale() != 0) {
    report.problems.push_back("Message-ID index: " + std::to_string(index.Missing()) + " postings missing, " +
                              std::to_string(index.Stale()) + " entries without posting");
  }
  for (const auto& path : leftovers) report.problems.push_back("leftover temporary file " + path);

  if (!repair || report.problems.empty()) return report;
  for (const auto& path : leftovers) ::unlink(path.c_str());
  if (active_broken || groups.size() != before.size() || !std::equal(groups.begin(), groups.end(), before.begin(),
                                                    [](const GroupMarks& a, const GroupMarks& b) {
                                                      return a.name == b.name && a.lowest == b.lowest &&
                                                             a.highest == b.highest;
                                                    })) {
    WriteActive(groups);
  }
  report.repaired = true;
  return report;
}

}  // namespace tavrin
