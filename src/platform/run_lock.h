// One run at a time per program folder. Two runs over the same home (cron
// firing while the user runs it by hand) would walk the same postings twice
// and race on tavrin.ini. The lock is an flock on <home>/tavrin.lock, so it
// ends with the process that holds it, also when that one is killed; the
// holder writes its pid into the file for the one that finds it taken, and
// removes the file when it ends, so a home holds it only while a run goes
// on (or after a run was killed, until the next one).
#pragma once

#include <string>

namespace tavrin {

class RunLock {
 public:
  // Opens (creates) the lock file; throws EFileError when that fails.
  explicit RunLock(std::string path);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock if it is free; true when this process now holds it.
  bool TryLock();
  // Waits until the lock is free and takes it.
  void Lock();
  // The pid the holder wrote, 0 when there is none to read.
  int HolderPid() const;

  const std::string& Path() const { return path_; }

 private:
  void WriteOwnPid();
  void Open();
  bool Acquire(bool wait);
  // The open file is still the one under path_ (not removed by its holder).
  bool StillNamed() const;

  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace tavrin
