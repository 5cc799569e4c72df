/*
 * Reads the steady clock and cuts its time since the epoch to whole milliseconds.
 */
#include "platform/clock.h"

#include <chrono>

namespace tavrin {

std::int64_t SteadyTickClock::NowMs() const {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

}  // namespace tavrin
