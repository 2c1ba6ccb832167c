// The toolbar host's generations through the program's own registrations:
// whose readiness is heard, and how a failure of the current generation is
// announced once and forgets its readiness.
#include <gtest/gtest.h>

#include <string>

#include "src/platform/standin/desktop/desktop.h"
#include "src/region_translation/toolbar_host.h"
#include "tests/lib/router_test_support.h"

namespace velquist_lib::testing {
namespace {

namespace rt = region_translation;
constexpr const char* toolbar = "region-translation-toolbar";
constexpr const char* failed_event = "region-translation:toolbar-host-failed";

bool is_failure(const core::Json& message) {
  return shell::test::is_event(message, failed_event);
}

// Readiness counts when the toolbar itself reports the current generation, and that generation is
// neither zero nor marked as failed. Reporting it twice is harmless.
TEST(RegionTranslationToolbarHost, ReadinessIsHeardOnlyFromTheToolbarForItsCurrentLiveGeneration) {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};
  RouterHarness harness({{"main", "main"}, {toolbar, toolbar}});
  shell::App& app = *harness.shell.app;
  auto& state = app.manage<rt::RegionTranslationToolbarHostState>();
  state.current_generation.store(4);
  // Generation 3 is marked as failed up front but plays no part while 4 is current; the end of the
  // test makes it current to reach the failed check.
  state.failed_generations.lock()->insert(3);

  struct Case {
    const char* what;
    const char* caller;
    std::uint64_t generation;
    std::string error;  // empty: heard
  };
  const Case cases[] = {
      {"the main window", "main", 4, "toolbar readiness is only accepted from the toolbar WebView"},
      {"generation 0", toolbar, 0, "toolbar readiness generation is stale"},
      {"an older generation", toolbar, 2, "toolbar readiness generation is stale"},
      {"a newer generation", toolbar, 5, "toolbar readiness generation is stale"},
      {"the current one", toolbar, 4, ""},
      {"the current one again", toolbar, 4, ""},
  };
  // The cases share one state, and the accepted ones come last, so the refusals before them are
  // judged while no generation is ready yet.
  for (const Case& c : cases) {
    auto heard = rt::report_region_translation_toolbar_ready(app, c.caller, c.generation);
    if (c.error.empty()) {
      ASSERT_TRUE(heard) << c.what << ": " << heard.error();
      EXPECT_EQ(*heard, c.generation) << c.what;
    } else {
      ASSERT_FALSE(heard) << c.what;
      EXPECT_EQ(heard.error(), c.error) << c.what;
    }
  }
  // The state keeps the readiness after the call, so it can be asked for later without another
  // report.
  EXPECT_TRUE(rt::is_toolbar_generation_ready(state, 4));

  // A generation that failed is never ready again, even when current.
  state.current_generation.store(3);
  auto refused = rt::report_region_translation_toolbar_ready(app, toolbar, 3);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "toolbar readiness generation has already failed");
  EXPECT_FALSE(rt::is_toolbar_generation_ready(state, 3));
}

TEST(RegionTranslationToolbarHost,
     AFailureOfTheCurrentGenerationIsAnnouncedOnceAndEndsItsReadiness) {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};
  RouterHarness harness({{"main", "main"}, {toolbar, toolbar}});
  // The main window listens before the first failure is reported, so an event missing later means
  // that none was sent to it.
  harness.listen("main", failed_event);
  shell::App& app = *harness.shell.app;
  auto& state = app.manage<rt::RegionTranslationToolbarHostState>();
  state.current_generation.store(7);
  // Generation 7 is made ready first; otherwise the final check that it is not ready would hold
  // without the failure having done anything.
  ASSERT_TRUE(rt::report_region_translation_toolbar_ready(app, toolbar, 7));

  struct Case {
    const char* what;
    std::uint64_t generation;
    bool announced;
  };
  const Case cases[] = {
      {"generation 0", 0, false},
      {"an older generation", 6, false},
      {"the current one", 7, true},
      {"the current one a second time", 7, false},
  };
  // The order of the cases matters: the third records the failure of generation 7, and the fourth
  // stays silent because of that record.
  for (const Case& c : cases) {
    rt::report_region_translation_toolbar_host_failure(app, c.generation, "layout",
                                                       "layout-failed");
    // Messages still in the queue are delivered before the page is searched. Without this an
    // expected event could be missed, or a late one counted against the next case.
    harness.shell.drain();
    auto event = harness.shell.page("main").take(is_failure);
    EXPECT_EQ(event.has_value(), c.announced) << c.what;
    if (!event) continue;
    const core::Json& payload = (*event)["payload"];
    EXPECT_EQ(payload["generation"], c.generation) << payload;
    EXPECT_EQ(payload["stage"], "layout");
    EXPECT_EQ(payload["reason"], "layout-failed");
  }
  EXPECT_FALSE(rt::is_toolbar_generation_ready(state, 7));
  // Reporting again cannot revive the generation, even though 7 is still the current one; the host
  // needs a new generation to become ready.
  auto again = rt::report_region_translation_toolbar_ready(app, toolbar, 7);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "toolbar readiness generation has already failed");
}

}  // namespace
}  // namespace velquist_lib::testing
