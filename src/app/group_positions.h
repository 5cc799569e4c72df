// The per-group positions in section "Groups" of the program's INI file,
// kept as the walk goes so that a run that is killed, interrupted or ends on
// an error redoes at most the postings since the last store.
//
// A position is the number of the last posting whose script has ended.
// Advance() records it in memory; Store() writes every position that moved
// in one write of the INI file (a temporary file renamed over it, so a kill
// never leaves it half written). A position that did not move costs no
// write, so thousands of groups without new postings write nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/ini_file.h"

namespace tavrin {

// Ordering that ignores the case of A..Z only, as INI keys compare.
struct AsciiCaselessLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

class GroupPositions {
 public:
  // How long a position may wait in memory while postings are walked.
  static constexpr std::int64_t kStoreIntervalMs = 2000;

  explicit GroupPositions(const TickClock& clock) : clock_(clock) {}
  GroupPositions(const GroupPositions&) = delete;
  GroupPositions& operator=(const GroupPositions&) = delete;

  // The INI file of this run (nullptr between runs); forgets what is pending.
  void Attach(IniFile* ini);
  // The position the file holds for group (0 when none or not a number).
  std::int32_t Stored(const std::string& group);
  // The group's postings up to position are done.
  void Advance(const std::string& group, std::int32_t position);
  // Stores when something moved and kStoreIntervalMs have passed since the
  // last store.
  void StoreIfDue();
  // Stores whatever moved, in one write.
  void Store();
  // Told before each store which groups it writes and what the file held
  // for them (the run's journal records a group's first move).
  using BeforeStore = std::function<void(const std::vector<std::pair<std::string, std::string>>& stored_before)>;
  void SetBeforeStore(BeforeStore before_store) { before_store_ = std::move(before_store); }
  bool Pending() const { return !pending_.empty(); }

 private:
  const TickClock& clock_;
  IniFile* ini_ = nullptr;
  std::map<std::string, std::int32_t, AsciiCaselessLess> pending_;
  std::int64_t last_store_ = 0;
  BeforeStore before_store_;
};

// A stored position: decimal with optional sign, or hexadecimal after "0x";
// anything else (and a missing key) reads as 0.
std::int32_t ParseGroupPosition(std::string_view value);

}  // namespace tavrin
