#include "src/platform/standin/quiet_spell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using platform::standin::QuietSpell;
using std::chrono::milliseconds;

TEST(QuietSpell, WorkWaitsForQuietPagesAndNoLongerThanItsCap) {
  struct Case {
    const char* what;
    std::optional<int> last_call_ms;  // none: no page has called yet
    int since_ms;
    int now_ms;
    int left_ms;
  };
  // A spell of 16 ms, a cap of 250 ms.
  const Case cases[] = {
      {"no page has called", std::nullopt, 0, 0, 0},
      {"a call just now", 100, 100, 100, 16},
      {"a call a while ago", 100, 100, 110, 6},
      {"quiet long enough", 100, 100, 116, 0},
      {"a call after the wait began", 120, 100, 125, 11},
      {"calls that never stop meet the cap", 340, 100, 345, 5},
      {"past the cap", 400, 100, 400, 0},
  };
  const QuietSpell::Clock::time_point origin{};
  const auto at = [&](int ms) { return origin + milliseconds(ms); };
  for (const Case& c : cases) {
    QuietSpell spell(milliseconds(16), milliseconds(250));
    if (c.last_call_ms) spell.note(at(*c.last_call_ms));
    EXPECT_EQ(spell.wait_left(at(c.since_ms), at(c.now_ms)), milliseconds(c.left_ms)) << c.what;
  }
}

TEST(QuietSpell, AnEarlierCallNotedLateDoesNotShortenTheSpell) {
  QuietSpell spell(milliseconds(16), milliseconds(250));
  const QuietSpell::Clock::time_point origin{};
  spell.note(origin + milliseconds(50));
  spell.note(origin + milliseconds(40));
  EXPECT_EQ(spell.wait_left(origin + milliseconds(50), origin + milliseconds(60)), milliseconds(6));
}

}  // namespace
