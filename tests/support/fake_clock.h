// A tick clock the test sets by hand.
#pragma once

#include "platform/clock.h"

namespace tavrin::testing {

class FakeTickClock final : public TickClock {
 public:
  std::int64_t NowMs() const override { return now; }
  std::int64_t now = 1000;
};

}  // namespace tavrin::testing
