/*
 * Writes the numbered journal files of runs and reads them back. RunJournal finds a free number,
 * creates the file and sends its records through Append, which escapes the fields and puts a
 * posting's raw text after its line. ReadJournal goes the other way: ParseRecords splits the text
 * by the same rules, then TakeSummary fills in times, paths and counts, so the layout has to
 * change on both sides together. The next number comes from scanning the file names under both
 * endings; no counter is kept elsewhere.
 */
#include "app/run_journal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/error.h"
#include "platform/file_io.h"

namespace tavrin {
namespace {

constexpr std::string_view kSuffix = ".journal";
// A journal whose run was taken back: kept until pruned, so that run
// numbers are never given twice.
constexpr std::string_view kUndoneSuffix = ".undone";

// The error is a parameter because it is not always errno: create_directories reports through its
// own error_code, and a write of zero bytes is passed on as ENOSPC.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw EFileError("Das Protokoll des Laufs \"" + path + "\" " + what + ": " + std::strerror(error), error);
}

// The result holds no raw TAB or line end, so the reader can look for those bytes before it undoes
// the escapes.
std::string Escaped(std::string_view field) {
  std::string out;
  for (const char c : field) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string Unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A lone backslash at the very end has nothing to combine with and is kept as it is.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out.push_back(field[i]);
      continue;
    }
    const char c = field[++i];
    // Any character other than t and n stands for itself, which also turns a doubled backslash
    // into one.
    out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c);
  }
  return out;
}

// Splits first and unescapes each piece after, so an escaped TAB cannot start a new field. An
// empty line still gives one empty field, so ParseRecords may call front() on the result.
std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(Unescaped(line.substr(0, tab)));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// Reads the leading digits and ignores what follows: "12x" gives 12. Text without a leading
// number, or one too large, gives 0.
long long Number(const std::string& text) {
  long long n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

// The records of a journal's text, up to the first one cut off.
std::vector<JournalRecord> ParseRecords(std::string_view text) {
  // The kinds whose last field is a byte count. A kind appended with a text must stand here, or
  // its text would be parsed as further records.
  static constexpr std::string_view kWithText[] = {"replace", "also"};
  std::vector<JournalRecord> records;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    std::vector<std::string> fields = SplitFields(text.substr(0, end));
    text.remove_prefix(end + 1);
    JournalRecord record{fields.front(), {fields.begin() + 1, fields.end()}, {}};
    if (std::find(std::begin(kWithText), std::end(kWithText), record.kind) != std::end(kWithText)) {
      if (record.fields.empty()) break;
      const auto bytes = static_cast<std::size_t>(Number(record.fields.back()));
      // The text may hold line ends itself, so its end is found by the count. With a count of 3
      // and "abc" following, four bytes must be left, the fourth a line end, and the next record
      // starts at offset 4.
      if (text.size() < bytes + 1 || text[bytes] != '\n') break;
      record.text.assign(text.substr(0, bytes));
      text.remove_prefix(bytes + 1);
      // The count has served its purpose; what is left is group, number and mid, as a reader of
      // the record expects.
      record.fields.pop_back();
    }
    records.push_back(std::move(record));
  }
  return records;
}

void TakeSummary(RunRecordings& run) {
  for (const JournalRecord& r : run.records) {
    const auto& f = r.fields;
    // The kind is not among the fields, so f[0] is the start and f[1] the pid, which is not kept.
    if (r.kind == "run" && f.size() >= 5) {
      run.start = static_cast<std::time_t>(Number(f[0]));
      run.home = f[2];
      run.ini = f[3];
      run.store = f[4];
    } else if (r.kind == "end" && f.size() >= 4) {
      run.end = static_cast<std::time_t>(Number(f[0]));
      run.replaced = static_cast<int>(Number(f[1]));
      run.copied = static_cast<int>(Number(f[2]));
      run.exported = static_cast<int>(Number(f[3]));
    }
  }
  // The end record already brought the totals; counting as well would double them.
  if (run.end) return;
  // A run that was killed: counted from what it recorded.
  for (const JournalRecord& r : run.records) {
    // Each comparison adds 0 or 1. It is "replaced" that counts, not "replace": a replace
    // announced but not recorded as done stays out.
    run.replaced += r.kind == "replaced";
    run.copied += r.kind == "copied";
    run.exported += r.kind == "export";
  }
}

std::string PathOf(const std::string& folder, int number) {
  return folder + "/" + std::to_string(number) + std::string(kSuffix);
}

}  // namespace

std::string JournalFolder(const std::string& data_folder) { return data_folder + "/runs"; }

namespace {

// The numbers of the files in folder with that ending, in order.
std::vector<int> NumbersOf(const std::string& folder, std::string_view ending) {
  std::vector<int> numbers;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened, a missing one included, counts as one without journals.
  if (dir == nullptr) return numbers;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(ending)) continue;
    const std::string_view digits = name.substr(0, name.size() - ending.size());
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole name before the ending must be a positive number: "12.journal" gives 12, while
    // "12a.journal" and "0.journal" are passed over.
    if (ec == std::errc() && end == digits.data() + digits.size() && n > 0) numbers.push_back(n);
  }
  ::closedir(dir);
  // readdir promises no order, and the callers take the oldest from the front and the newest from
  // the back.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

}  // namespace

std::vector<int> JournalNumbers(const std::string& folder) { return NumbersOf(folder, kSuffix); }

void MarkUndone(const std::string& folder, int number) {
  const std::string path = PathOf(folder, number);
  if (::rename(path.c_str(), (folder + "/" + std::to_string(number) + std::string(kUndoneSuffix)).c_str()) != 0) {
    Fail("kann nicht umbenannt werden", path, errno);
  }
}

// A record cut off is no error here: the run comes back with the records before it, and without an
// end its counts are added up from them.
RunRecordings ReadJournal(const std::string& folder, int number) {
  RunRecordings run;
  run.number = number;
  run.file = PathOf(folder, number);
  run.records = ParseRecords(ReadWholeFile(run.file));
  TakeSummary(run);
  return run;
}

void PruneJournals(const std::string& folder, int keep) {
  std::vector<int> numbers = JournalNumbers(folder);
  const std::size_t kept = static_cast<std::size_t>(std::max(keep, 0));
  // With journals 3, 5, 8, 9 and keep 2 this is numbers[2], 8, so 3 and 5 go. With no more
  // journals than keep it is the oldest there is, and nothing lies below it.
  const int oldest_kept = numbers.size() <= kept ? (numbers.empty() ? INT32_MAX : numbers.front())
                                                 : numbers[numbers.size() - kept];
  for (const int n : numbers) {
    if (n < oldest_kept) ::unlink(PathOf(folder, n).c_str());
  }
  // The newest taken back keeps the count going.
  const std::vector<int> undone = NumbersOf(folder, kUndoneSuffix);
  // Written as i + 1 < size so that an empty list does not wrap around; the last and highest entry
  // is left standing.
  for (std::size_t i = 0; i + 1 < undone.size(); ++i) {
    ::unlink((folder + "/" + std::to_string(undone[i]) + std::string(kUndoneSuffix)).c_str());
  }
}

RunJournal::RunJournal(const std::string& folder, const std::string& home, const std::string& ini,
                       const std::string& store) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) Fail("kann nicht angelegt werden", folder, ec.value());
  const std::vector<int> numbers = JournalNumbers(folder), undone = NumbersOf(folder, kUndoneSuffix);
  // Both lists count: with journals up to 7 and an undone 9 the new number is 10.
  number_ = 1 + std::max(numbers.empty() ? 0 : numbers.back(), undone.empty() ? 0 : undone.back());
  // Another process may take the number between the listing and the open. O_EXCL then fails with
  // EEXIST instead of sharing the file, and the next number is tried.
  for (;; ++number_) {
    file_ = PathOf(folder, number_);
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ >= 0) break;
    if (errno != EEXIST) Fail("kann nicht angelegt werden", file_, errno);
  }
  // The journal's name is as durable as what it will record.
  const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) Fail("kann nicht angelegt werden", folder, errno);
  Append({"run", std::to_string(std::time(nullptr)), std::to_string(::getpid()), home, ini, store});
}

// No end record is written here, so a run that leaves without calling End reads back like a killed
// one.
RunJournal::~RunJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void RunJournal::Append(const std::vector<std::string>& fields, const std::string* text, bool sync) {
  std::string record;
  // An empty record means no field has been added yet, which holds because the first field, the
  // kind, is never empty.
  for (const std::string& field : fields) record += (record.empty() ? "" : "\t") + Escaped(field);
  // The text goes in unescaped, and the count is that of its raw bytes.
  if (text != nullptr) record += "\t" + std::to_string(text->size()) + "\n" + *text;
  record += "\n";
  // write may take only a part; the loop goes on with the remainder.
  for (std::string_view rest = record; !rest.empty();) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("kann nicht geschrieben werden", file_, written < 0 ? errno : ENOSPC);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (sync && ::fdatasync(fd_) != 0) Fail("kann nicht geschrieben werden", file_, errno);
}

void RunJournal::Positions(const std::vector<std::pair<std::string, std::string>>& stored_before) {
  for (const auto& [group, before] : stored_before) {
    if (positioned_.insert(group).second) Append({"position", group, before});
  }
}

// A later call for the same group is ignored even with a higher number, since by then the run's
// own postings could be below it.
void RunJournal::Mark(const std::string& group, std::int32_t highest) {
  if (marked_.insert(group).second) Append({"mark", group, std::to_string(highest)});
}

void RunJournal::Replacing(const std::string& mid, const PostingLocation& current, const std::string& current_text,
                           const std::vector<std::pair<PostingLocation, std::string>>& others) {
  changed_ = true;
  // "replace" has to precede its "also" records: the undo attaches each of those to the action
  // read last.
  Append({"replace", current.group, std::to_string(current.number), mid}, &current_text);
  for (const auto& [place, text] : others) Append({"also", place.group, std::to_string(place.number), mid}, &text);
}

void RunJournal::Replaced(const std::string& mid, const std::string& new_mid,
                          const std::vector<PostingLocation>& stored) {
  // The places follow as flat pairs from the third field after the kind on: mid, new-mid, g, 12,
  // h, 7 means g 12 and h 7.
  std::vector<std::string> fields = {"replaced", mid, new_mid};
  for (const PostingLocation& place : stored) {
    fields.push_back(place.group);
    fields.push_back(std::to_string(place.number));
  }
  Append(fields, nullptr, /*sync=*/false);
}

void RunJournal::Copying(const std::string& group, const std::string& mid, const std::string& posting_mid) {
  changed_ = true;
  Append({"copy", group, mid, posting_mid});
}

void RunJournal::Copied(const std::string& mid, const std::vector<PostingLocation>& stored) {
  std::vector<std::string> fields = {"copied", mid};
  for (const PostingLocation& place : stored) {
    fields.push_back(place.group);
    fields.push_back(std::to_string(place.number));
  }
  Append(fields, nullptr, /*sync=*/false);
}

void RunJournal::Exported(const std::string& file) {
  changed_ = true;
  Append({"export", file}, nullptr, /*sync=*/false);
}

void RunJournal::Program(const std::string& text) {
  changed_ = true;
  Append({"program", text}, nullptr, /*sync=*/false);
}

void RunJournal::End(int replaced, int copied, int exported) {
  Append({"end", std::to_string(std::time(nullptr)), std::to_string(replaced), std::to_string(copied),
          std::to_string(exported)});
}

}  // namespace tavrin
