// The screenshot overlay's drag on the stand-in desktop, its messages handled
// after the pointer has moved on, as a busy overlay thread handles them: the
// rectangle runs from where the press was to where the release was.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <variant>

#include "src/core/clock.h"
#include "src/native_screenshot_overlay/overlay_window.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"

namespace velquist_lib::native_screenshot_overlay {
namespace {

namespace wm = platform::wm;

// A mouse message's client point, as the system packs it.
platform::LParam client_point(std::int32_t x, std::int32_t y) {
  return static_cast<platform::LParam>((static_cast<std::uint32_t>(y) & 0xFFFF) << 16 |
                                       (static_cast<std::uint32_t>(x) & 0xFFFF));
}

TEST(OverlayInput, TheDragRunsFromThePressToTheReleaseWhereverTheCursorIsWhenEachIsHandled) {
  platform::standin::DesktopScope desktop{core::system_clock()};
  NativeOverlayWindow overlay;
  overlay.monitor = CapturedMonitor{.index = 0, .width = 800, .height = 600, .x = 100, .y = 50};
  overlay.state = std::make_shared<NativeOverlayState>();
  platform::WindowClass window_class;
  window_class.name = "OverlayInputTest";
  window_class.procedure = native_screenshot_overlay_wnd_proc;
  ASSERT_TRUE(platform::register_class(window_class));
  auto window =
      platform::create_window_ex({.class_name = window_class.name,
                                  .style = platform::ws::popup | platform::ws::visible,
                                  .x = 100,
                                  .y = 50,
                                  .width = 800,
                                  .height = 600,
                                  .create_param = reinterpret_cast<std::intptr_t>(&overlay)});
  ASSERT_TRUE(window);
  {
    auto fields = overlay.state->fields.lock();
    fields->windows = {*window};
    fields->monitors = {overlay.monitor};
  }

  // Pressed at (110, 60) on the screen; the pointer is at (190, 75) by then.
  ASSERT_TRUE(platform::set_cursor_pos(190, 75));
  (void)native_screenshot_overlay_wnd_proc(*window, wm::lbuttondown, 0x0001, client_point(10, 10));
  EXPECT_EQ(overlay.state->fields.lock()->anchor, (platform::Point{110, 60}));

  // Moved to (400, 250); the pointer is at (700, 500) by then.
  ASSERT_TRUE(platform::set_cursor_pos(700, 500));
  (void)native_screenshot_overlay_wnd_proc(*window, wm::mousemove, 0x0001, client_point(300, 200));
  EXPECT_EQ(overlay.state->fields.lock()->selection, (PhysicalRect{110, 60, 290, 190}));

  // Released at (590, 300); the pointer is at (300, 120) by then.
  ASSERT_TRUE(platform::set_cursor_pos(300, 120));
  (void)native_screenshot_overlay_wnd_proc(*window, wm::lbuttonup, 0, client_point(490, 250));
  const auto result = overlay.state->fields.lock()->result_slot;
  ASSERT_TRUE(result);
  const auto* submitted = std::get_if<NativeOverlaySubmit>(&*result);
  ASSERT_NE(submitted, nullptr);
  EXPECT_EQ(submitted->rect, (PhysicalRect{110, 60, 480, 240}));
}

}  // namespace
}  // namespace velquist_lib::native_screenshot_overlay
