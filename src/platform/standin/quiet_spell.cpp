#include "src/platform/standin/quiet_spell.h"

#include <algorithm>

namespace platform::standin {

void QuietSpell::note(Clock::time_point at) {
  const Clock::rep ticks = at.time_since_epoch().count();
  Clock::rep seen = last_call_.load(std::memory_order_relaxed);
  while (seen < ticks &&
         !last_call_.compare_exchange_weak(seen, ticks, std::memory_order_relaxed)) {
  }
}

QuietSpell::Clock::duration QuietSpell::wait_left(Clock::time_point since,
                                                  Clock::time_point now) const {
  const Clock::duration last{last_call_.load(std::memory_order_relaxed)};
  if (last == Clock::duration::min()) return Clock::duration::zero();
  const Clock::time_point quiet_at = Clock::time_point(last) + quiet_;
  const Clock::time_point until = std::min(quiet_at, since + longest_wait_);
  return until > now ? until - now : Clock::duration::zero();
}

}  // namespace platform::standin
