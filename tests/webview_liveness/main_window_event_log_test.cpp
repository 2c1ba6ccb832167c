#include "src/webview_liveness/main_window_event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/runtime_logging/logger.h"
#include "src/webview_liveness/native_liveness_collector.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/shell/harness.h"

namespace velquist_lib::commands::webview_liveness {
namespace {

namespace rl = runtime_logging;

TEST(MainWindowEventLog, TheThrottleLetsALineThroughOnceEvery250Ms) {
  struct Step {
    std::int64_t now_ms;
    bool logged;
  };
  const Step steps[] = {{249, false}, {250, true},  {499, false},
                        {500, true},  {400, false}, {750, true}};
  NativeWindowLogThrottle throttle;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now_ms);
    EXPECT_EQ(throttle_native_window_log(throttle, step.now_ms), step.logged);
  }
}

shell::WindowEvent event_of(std::string label, shell::WindowEventKind kind) {
  shell::WindowEvent event;
  event.window_label = std::move(label);
  event.kind = kind;
  event.position = {10, 20};
  event.size = {800, 600};
  return event;
}

// Each event kind's line, in the order the events came; throttled resizes
// and moves are counted, other windows and other kinds are left out.
TEST(MainWindowEventLog, EachKindOfEventOfTheMainWindowGivesItsLine) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::debug);
    shell::test::Harness harness(shell::Builder{}, {});
    core::ManualClock clock{1'000};
    harness.app->manage<NativeWindowEventLog>("main", &clock);

    using K = shell::WindowEventKind;
    struct Step {
      std::int64_t advance_ms;
      shell::WindowEvent event;
    };
    auto scaled = event_of("main", K::scale_changed);
    scaled.scale_factor = 1.5;
    auto dark = event_of("main", K::theme_changed);
    dark.theme = shell::WindowTheme::dark;
    auto light = event_of("main", K::theme_changed);
    const Step steps[] = {
        {0, event_of("main", K::resized)},            // count=1, logged
        {100, event_of("main", K::resized)},          // throttled
        {0, event_of("main", K::moved)},              // its own throttle: logged
        {150, event_of("main", K::resized)},          // 250 ms after the first: count=3
        {0, event_of("main", K::focus_lost)},         //
        {0, event_of("main", K::focused)},            //
        {0, scaled},                                  //
        {0, dark},                                    //
        {0, light},                                   //
        {0, event_of("translation", K::focus_lost)},  // another window
        {0, event_of("main", K::shown)},              // another kind
    };
    for (const Step& step : steps) {
      clock.advance(std::chrono::milliseconds(step.advance_ms));
      observe_native_window_on_main_thread(*harness.app, step.event);
    }
    std::vector<std::string> lines;
    for (const auto& record : logger.records()) {
      if (record.target != liveness_log_target) continue;
      const auto at = record.message.find("[native-window:");
      if (at != std::string::npos) lines.push_back(record.message.substr(at));
    }
    const std::vector<std::string> expected = {
        "[native-window:main] resized count=1 physical=800x600",
        "[native-window:main] moved count=1 physical=(10, 20)",
        "[native-window:main] resized count=3 physical=800x600",
        "[native-window:main] focused=false",
        "[native-window:main] focused=true",
        "[native-window:main] scale_factor_changed=1.5",
        "[native-window:main] theme_changed=Dark",
        "[native-window:main] theme_changed=Light",
    };
    EXPECT_EQ(lines, expected);
  });
}

}  // namespace
}  // namespace velquist_lib::commands::webview_liveness
