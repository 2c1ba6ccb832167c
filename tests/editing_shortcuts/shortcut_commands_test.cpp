#include "src/editing_shortcuts/shortcut_commands.h"

#include <gtest/gtest.h>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/windowing.h"

namespace velquist_lib::commands::shortcut {
namespace {

TEST(ShortcutCommandKeys, OnlyTheFiveEditingKeysPassWholeAndInAnyCase) {
  struct Case {
    std::string_view key;
    std::string expected;  // lower-cased key, or the error
  };
  const Case cases[] = {{"c", "c"},
                        {"C", "c"},
                        {"V", "v"},
                        {"a", "a"},
                        {"x", "x"},
                        {"Z", "z"},
                        {"cc", "Key 'cc' is not allowed"},
                        {"", "Key '' is not allowed"},
                        {"ctrl+v", "Key 'ctrl+v' is not allowed"},
                        {"q", "Key 'q' is not allowed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto allowed = allowed_shortcut_key(c.key);
    EXPECT_EQ(allowed ? *allowed : allowed.error(), c.expected);
  }
}

TEST(ShortcutCommandWait, WaitsForTheForegroundToLeaveTheHiddenWindowAtMostTwoHundredMs) {
  struct Case {
    const char* name;
    bool hidden_in_front;
    int leaves_after_polls;  // -1: never
    int expected_polls;
  };
  const Case cases[] = {{"focus already elsewhere: no wait", false, -1, 0},
                        {"focus leaves after three polls", true, 3, 3},
                        {"focus never leaves: forty polls of 5 ms", true, -1, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ManualClock clock;
    platform::standin::DesktopScope scope(clock);
    auto& apps = platform::standin::foreign_apps(scope.desktop());
    platform::standin::ForeignAppSpec first;
    first.process.image_path = "C:\\Apps\\ours.exe";
    first.windows.push_back(platform::standin::ForeignWindowSpec{});
    platform::standin::ForeignAppSpec second = first;
    second.process.image_path = "C:\\Apps\\editor.exe";
    auto other = apps.start(second);
    ASSERT_TRUE(other.has_value());
    auto hidden = apps.start(first);
    ASSERT_TRUE(hidden.has_value());
    const platform::Hwnd hidden_window = hidden->windows[0];
    if (!c.hidden_in_front) {
      ASSERT_TRUE(scope->user_activate(other->windows[0]).has_value());
    }
    int polls = 0;
    wait_for_foreground_to_leave(hidden_window, clock, [&](std::chrono::milliseconds pause) {
      ++polls;
      clock.advance(pause);
      if (polls == c.leaves_after_polls) (void)scope->user_activate(other->windows[0]);
    });
    EXPECT_EQ(polls, c.expected_polls);
    (void)apps.stop(hidden->process_id);
    (void)apps.stop(other->process_id);
  }
}

}  // namespace
}  // namespace velquist_lib::commands::shortcut
