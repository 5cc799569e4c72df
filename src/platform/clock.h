// The millisecond tick counter used for run times and the result dialog's
// guard against early clicks.
#pragma once

#include <cstdint>

namespace tavrin {

class TickClock {
 public:
  virtual ~TickClock() = default;
  // Milliseconds since an arbitrary fixed point; never goes backwards.
  virtual std::int64_t NowMs() const = 0;
};

// CLOCK_MONOTONIC: unaffected by changes of the wall clock during a run.
class SteadyTickClock final : public TickClock {
 public:
  std::int64_t NowMs() const override;
};

}  // namespace tavrin
