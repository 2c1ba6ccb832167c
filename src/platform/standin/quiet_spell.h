#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// A spell with no calls from the pages: work that only keeps something ready
// (a page's picture) waits for one, so it does not compete with a person's
// action for the browser, and never longer than its cap.
namespace platform::standin {

class QuietSpell {
 public:
  using Clock = std::chrono::steady_clock;

  QuietSpell(std::chrono::milliseconds quiet, std::chrono::milliseconds longest_wait)
      : quiet_(quiet), longest_wait_(longest_wait) {}

  // A page called at `at`. Any thread; never blocks.
  void note(Clock::time_point at);
  // How much longer work that began waiting at `since` waits at `now`: none
  // once the pages have been quiet long enough or the cap is reached.
  Clock::duration wait_left(Clock::time_point since, Clock::time_point now) const;

 private:
  const Clock::duration quiet_;
  const Clock::duration longest_wait_;
  // The latest call's time since the clock's epoch; none before the first.
  std::atomic<Clock::rep> last_call_{Clock::duration::min().count()};
};

}  // namespace platform::standin
