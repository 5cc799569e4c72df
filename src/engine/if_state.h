// The state of the conditional blocks: how many block Ifs are open and, per
// level, whether its lines run. The variable store and the conditions that
// ask the user read it so that lines that do not run stay silent.
#pragma once

#include <array>

namespace tavrin {

class IfState {
 public:
  static constexpr int kMaxDepth = 30;

  IfState() { Reset(); }
  // No block open; the lines of the outermost level run.
  void Reset() {
    IfDepth = 0;
    exec_.fill(false);
    done_.fill(false);
    exec_[0] = exec_[1] = true;  // levels -1 and 0
  }

  // Levels -1 .. kMaxDepth.
  bool& ExecFlag(int level) { return exec_[static_cast<std::size_t>(level + 1)]; }
  bool ExecFlag(int level) const { return exec_[static_cast<std::size_t>(level + 1)]; }
  bool& DoneFlag(int level) { return done_[static_cast<std::size_t>(level + 1)]; }
  bool DoneFlag(int level) const { return done_[static_cast<std::size_t>(level + 1)]; }

  // The current line runs: its level and the one around it are executed.
  bool LineExecuted() const { return ExecFlag(IfDepth - 1) && ExecFlag(IfDepth); }

  int IfDepth = 0;

 private:
  std::array<bool, kMaxDepth + 2> exec_{};
  std::array<bool, kMaxDepth + 2> done_{};
};

// The open level and its flags, as a line found them: what the line's If,
// ElseIf, Else or EndIf may change.
struct IfLevel {
  int depth;
  bool exec, done;
  static IfLevel Of(const IfState& s) { return {s.IfDepth, s.ExecFlag(s.IfDepth), s.DoneFlag(s.IfDepth)}; }
  void RestoreTo(IfState& s) const {
    s.IfDepth = depth;
    s.ExecFlag(depth) = exec;
    s.DoneFlag(depth) = done;
  }
};

}  // namespace tavrin
