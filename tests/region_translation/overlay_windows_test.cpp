// The overlay's windows on the stand-in desktop: one capture-excluded pair a
// monitor that shows something, redrawn in place while the bounds stay,
// rebuilt when they change, gone when nothing is shown; the drawn content
// (a block's fill and text, the border, the grips) read back from the
// layered bitmaps; and the grips' clicks and drags as native intents.
#include "src/region_translation/overlay_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "src/core/clock.h"
#include "src/platform/input.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/screen_model.h"
#include "src/platform/windowing.h"

namespace velquist_lib::region_translation {
namespace {

using namespace std::chrono_literals;

// The second rectangle is the bounds less their bottom 40 rows: bounds of 800 x 600 give 800 x
// 560, which matches the work area that OverlayDesk gives its monitor.
RegionTranslationMonitor overlay_monitor(std::string id, PhysicalRect bounds) {
  return {std::move(id), bounds, {bounds.x, bounds.y, bounds.width, bounds.height - 40}, true, 96};
}

// The region is in screen pixels, not relative to the monitor: the two-monitor test passes x 900
// for a session on the monitor that starts at x 800. The session has no blocks until the caller
// adds them.
RegionTranslationOverlaySession overlay_session(std::string id, std::string monitor_id,
                                                PhysicalRect region) {
  RegionTranslationOverlaySession made;
  made.session_id = std::move(id);
  made.monitor_id = std::move(monitor_id);
  made.region = region;
  made.revision = 1;
  made.state = RegionTranslationSessionState::running;
  made.activity = RegionTranslationActivity::ready;
  return made;
}

// The rectangle is relative to the session's region. In a region at (100, 200), {10, 10, 280, 40}
// covers screen columns 110 to 389 and rows 210 to 249, the area the first test scans for text.
RegionTranslationOverlayBlock block(std::string id, std::string text, PhysicalRect rect) {
  RegionTranslationOverlayBlock made;
  made.id = std::move(id);
  made.text = std::move(text);
  made.source_text = "Hallo Welt";
  made.rect = rect;
  made.appearance.background = {255, 255, 255};
  made.appearance.text_tone = RegionTranslationTextTone::dark;
  return made;
}

// Holds what lives between two applies: the window map, the patch cache and the intents sent so
// far. The clock comes before the desktop, which is built from it. The emitter captures this, so a
// desk has to stay where it was constructed.
struct OverlayDesk {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};
  RegionTranslationOverlayWindowMap windows;
  RegionTranslationPatchCache patches;
  std::vector<RegionTranslationIntentPayload> intents;
  OverlayIntentEmitter emit = [this](const RegionTranslationIntentPayload& payload) {
    intents.push_back(payload);
  };

  OverlayDesk() {
    platform::standin::MonitorSpec first;
    first.device_name = "\\\\.\\DISPLAY1";
    first.rect = {0, 0, 800, 600};
    first.work_area = {0, 0, 800, 560};
    first.primary = true;
    desktop->set_monitors({first});
    EXPECT_TRUE(register_region_translation_overlay_class());
  }
  ~OverlayDesk() {
    for (auto& [id, entry] : windows) destroy_region_translation_overlay_windows(entry);
  }

  // Passing the same map and cache on each call lets a second snapshot find the windows of the
  // first, which is what the redraw and rebuild checks depend on.
  OverlayReply<RegionTranslationOverlayUpdateResult> apply(
      const RegionTranslationOverlaySnapshot& snapshot) {
    return apply_region_translation_overlay_snapshot(emit, windows, patches, snapshot);
  }

  std::vector<platform::standin::WindowInfo> overlay_windows() {
    std::vector<platform::standin::WindowInfo> found;
    for (const auto& info : desktop->windows())
      if (info.class_name == region_translation_overlay_class) found.push_back(info);
    return found;
  }
  // Gives a copy of the window's state at the time of the call, so it has to be asked again after
  // another apply. A handle that is no longer on the desktop gives nullopt.
  std::optional<platform::standin::WindowInfo> info(platform::Hwnd hwnd) {
    for (const auto& info : desktop->windows())
      if (info.hwnd == hwnd) return info;
    return std::nullopt;
  }
  // Premultiplied BGRA of a layered window at a monitor-local point.
  std::array<std::uint8_t, 4> layered_pixel(platform::Hwnd hwnd, int x, int y) {
    // The window must exist, have a bitmap and contain the point, as nothing here checks it. Rows
    // are packed without padding, four bytes a pixel: in a bitmap 800 wide, (113, 213) starts at
    // byte (213 * 800 + 113) * 4 = 682052.
    const auto window = info(hwnd);
    const auto& bitmap = *window->layered_bitmap;
    const std::size_t at = (static_cast<std::size_t>(y) * bitmap.size.width + x) * 4;
    return {bitmap.bgra[at], bitmap.bgra[at + 1], bitmap.bgra[at + 2], bitmap.bgra[at + 3]};
  }
};

// The common starting point of these tests, which change one thing in the returned copy. Without
// an argument no session is active and s1 gets a grip; with "s1" it gets the toolbar placement
// instead.
RegionTranslationOverlaySnapshot one_session(std::optional<std::string> active = std::nullopt) {
  RegionTranslationOverlaySnapshot snapshot;
  snapshot.active_session_id = std::move(active);
  snapshot.monitors = {overlay_monitor("display:one", {0, 0, 800, 600})};
  auto made = overlay_session("s1", "display:one", {100, 200, 300, 60});
  made.blocks = {block("b1", "Hello world", {10, 10, 280, 40})};
  snapshot.sessions = {made};
  return snapshot;
}

TEST(OverlayWindows, AMonitorThatShowsASessionGetsACaptureExcludedPairDrawnAndShown) {
  OverlayDesk desk;
  auto result = desk.apply(one_session());
  ASSERT_TRUE(result) << result.error().diagnostic;
  EXPECT_TRUE(result->crowded_session_ids.empty());
  EXPECT_FALSE(result->toolbar_placement);
  ASSERT_EQ(desk.windows.size(), 1U);
  const auto& entry = desk.windows.at("display:one");
  const auto visual = *desk.info(entry.visual_window);
  const auto input = *desk.info(entry.input_window);
  // The two styles differ in one bit, 0x20, which the visual window has and the input window
  // lacks.
  EXPECT_EQ(visual.ex_style, 0x080800A8U);
  EXPECT_EQ(input.ex_style, 0x08080088U);
  for (const auto& window : {visual, input}) {
    EXPECT_EQ(window.display_affinity, platform::wda::excludefromcapture);
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(window.topmost);
    EXPECT_FALSE(window.foreground);
    EXPECT_EQ(window.rect, (platform::Rect{0, 0, 800, 600}));
    ASSERT_TRUE(window.layered_bitmap);
  }
  // The block's white fill over its rectangle, the text dark inside it.
  EXPECT_EQ(desk.layered_pixel(entry.visual_window, 113, 213),
            (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  // Counts over the block's whole rectangle by the blue byte, which is 255 on the white fill.
  // Asking for more than 40 dark pixels, not for an exact picture, keeps the check independent of
  // the precise glyph shapes.
  int dark = 0;
  for (int x = 110; x < 390; ++x)
    for (int y = 210; y < 250; ++y)
      if (desk.layered_pixel(entry.visual_window, x, y)[0] < 80) ++dark;
  EXPECT_GT(dark, 40);
  // The region border in its blue, nothing outside the region.
  EXPECT_GT(desk.layered_pixel(entry.visual_window, 101, 230)[3], 200);
  // Byte 0 is blue. Column 101 lies just inside the region's left edge at 100 and short of the
  // block, which begins at 110, so the border alone can colour it.
  EXPECT_GT(desk.layered_pixel(entry.visual_window, 101, 230)[0], 200);
  EXPECT_EQ(desk.layered_pixel(entry.visual_window, 50, 50)[3], 0);
  // Without an active session the session has a grip; the input window
  // takes the mouse there only.
  ASSERT_TRUE(input.region);
  // The count has to be certain before front() is called on the list. The monitor starts at (0,
  // 0), so the grip's window coordinates are also its screen coordinates here.
  ASSERT_EQ(input.region->rects.size(), 1U);
  const platform::Rect grip = input.region->rects.front();
  EXPECT_EQ(grip.width(), 28);
  EXPECT_GT(desk.layered_pixel(entry.input_window, grip.left + 14, grip.top + 4)[3], 200);
  // What the program's own capture sees: none of it.
  const auto seen_by_capture = platform::standin::screen_model(desk.desktop.desktop())
                                   .compose({113, 213, 114, 214})
                                   .pixel(0, 0);
  // The same single pixel is composed twice: without the flag the excluded windows are left out
  // and the wallpaper shows, with it the block's opaque white fill does.
  EXPECT_EQ(seen_by_capture, platform::standin::ScreenModel::wallpaper_argb);
  const auto seen_by_person = platform::standin::screen_model(desk.desktop.desktop())
                                  .compose({113, 213, 114, 214}, true)
                                  .pixel(0, 0);
  EXPECT_EQ(seen_by_person, 0xFFFFFFFFU);
}

TEST(OverlayWindows, SameBoundsRedrawInPlaceChangedBoundsRebuildAndNothingShownDestroysAll) {
  OverlayDesk desk;
  ASSERT_TRUE(desk.apply(one_session()));
  // The handle is copied, because the map's entry is expected to hold another one after the
  // rebuild further down.
  const auto first = desk.windows.at("display:one").visual_window;
  auto moved = one_session();
  moved.sessions[0].blocks[0].text = "Good day";
  ASSERT_TRUE(desk.apply(moved));
  EXPECT_EQ(desk.windows.at("display:one").visual_window, first);
  // Two windows on the desktop, not just one entry in the map, show that the redraw left no second
  // pair behind.
  EXPECT_EQ(desk.overlay_windows().size(), 2U);

  auto wider = one_session();
  // Only the bounds grow. The monitor's other rectangle stays at 800 x 560, so the rebuild checked
  // below comes from the bounds alone.
  wider.monitors[0].bounds = {0, 0, 1024, 600};
  ASSERT_TRUE(desk.apply(wider));
  EXPECT_NE(desk.windows.at("display:one").visual_window, first);
  EXPECT_FALSE(platform::is_window(first));
  EXPECT_EQ(desk.overlay_windows().size(), 2U);

  RegionTranslationOverlaySnapshot empty;
  // The monitor stays listed, so it is the lack of sessions, not of monitors, that takes the
  // windows down.
  empty.monitors = wider.monitors;
  auto none = desk.apply(empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->crowded_session_ids.empty());
  EXPECT_FALSE(none->toolbar_placement);
  EXPECT_TRUE(desk.windows.empty());
  EXPECT_TRUE(desk.overlay_windows().empty());
}

TEST(OverlayWindows, TheActiveSessionHasTheToolbarPlacementAndNoGrip) {
  OverlayDesk desk;
  auto result = desk.apply(one_session("s1"));
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->toolbar_placement);
  EXPECT_EQ(result->toolbar_placement->session_id, "s1");
  // The toolbar covers columns 80 to 799 and rows 148 to 195. It ends at the monitor's right edge
  // and 4 pixels above the region's top at 200; started at the region's own left edge, 100, it
  // would reach 820.
  EXPECT_EQ(result->toolbar_placement->rect, (PhysicalRect{80, 148, 720, 48}));
  const auto input = *desk.info(desk.windows.at("display:one").input_window);
  ASSERT_TRUE(input.region);
  // A region that is set but empty is not the same as no region: Windows treats a window without
  // one as its full rectangle, while an empty one leaves no spot to take the mouse.
  EXPECT_TRUE(input.region->rects.empty());
}

TEST(OverlayWindows, ABlockTooSmallForItsTextOrOverlappingAnotherCrowdsItsSession) {
  struct Case {
    const char* name;
    std::vector<RegionTranslationOverlayBlock> blocks;
    bool crowded;
  };
  // In the overlapping case the blocks span columns 10 to 109 and 50 to 149, rows 10 to 39 and 20
  // to 49, so they share 60 x 20 pixels. In the last case the block starts at 400 in a region 300
  // wide; lying wholly outside, it does not count as crowded.
  const std::vector<Case> cases{
      {"fits", {block("a", "Hi", {10, 10, 100, 30})}, false},
      {"two pixels tall", {block("a", "Hi", {10, 10, 100, 2})}, true},
      {"too long for the block",
       {block("a", "A translation far too long to fit into a tiny block at any size",
              {10, 10, 30, 12})},
       true},
      {"overlapping",
       {block("a", "Hi", {10, 10, 100, 30}), block("b", "Yo", {50, 20, 100, 30})},
       true},
      {"outside its region", {block("a", "Hi", {400, 10, 100, 30})}, false},
  };
  for (const Case& c : cases) {
    // A new desk for each case keeps windows and cached patches of one case out of the next.
    OverlayDesk desk;
    auto snapshot = one_session();
    snapshot.sessions[0].blocks = c.blocks;
    auto result = desk.apply(snapshot);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(!result->crowded_session_ids.empty(), c.crowded) << c.name;
  }
}

TEST(OverlayWindows, ShowOriginalDrawsOnlyTheBorder) {
  OverlayDesk desk;
  auto snapshot = one_session();
  snapshot.sessions[0].show_original = true;
  ASSERT_TRUE(desk.apply(snapshot));
  const auto visual = desk.windows.at("display:one").visual_window;
  // The first test reads opaque white at this same point, so an alpha of 0 shows that the block's
  // fill is left out too, not just its text.
  EXPECT_EQ(desk.layered_pixel(visual, 113, 213)[3], 0);
  EXPECT_GT(desk.layered_pixel(visual, 101, 230)[3], 200);
}

// The grip of the only session, in screen pixels.
PhysicalRect grip_of(OverlayDesk& desk) {
  // Works only while display:one has windows and its first element belongs to a session that is
  // not active, since the placeholder is dereferenced without a check.
  auto& state = *desk.windows.at("display:one").state;
  return *state.plan.lock()->elements.at(0).placeholder;
}

TEST(OverlayInput, AClickOnAGripAsksForTheSessionAndADragMovesItsRegionOnItsMonitor) {
  OverlayDesk desk;
  ASSERT_TRUE(desk.apply(one_session()));
  auto& state = *desk.windows.at("display:one").state;
  const PhysicalRect grip = grip_of(desk);
  const platform::Point on_grip{grip.x + 5, grip.y + 5};
  // The press and the moves are given their times as arguments, so the pacing depends on the
  // offsets from t0 and not on how fast the test runs.
  const auto t0 = OverlayClock::now();
  const RegionTranslationDragThreshold four{4, 4};

  EXPECT_FALSE(press_region_translation_overlay(state, {grip.x - 3, grip.y - 3}, t0));
  ASSERT_TRUE(press_region_translation_overlay(state, on_grip, t0));
  // Three pixels on both axes stay under the threshold of four. The move is still taken, as the
  // grip is pressed, but it announces nothing, and the release then counts as a click.
  EXPECT_TRUE(
      move_region_translation_overlay(state, {on_grip.x + 3, on_grip.y + 3}, t0 + 5ms, four));
  EXPECT_TRUE(desk.intents.empty());
  EXPECT_TRUE(release_region_translation_overlay(state, on_grip));
  ASSERT_EQ(desk.intents.size(), 1U);
  EXPECT_EQ(desk.intents[0].intent, RegionTranslationIntent::activate);
  EXPECT_EQ(desk.intents[0].source, RegionTranslationIntentSource::native);
  EXPECT_FALSE(desk.intents[0].region);
  desk.intents.clear();

  ASSERT_TRUE(press_region_translation_overlay(state, on_grip, t0));
  // Four pixels on one axis are enough to start the drag. The start already carries the whole
  // offset: 100 + 4 = 104.
  move_region_translation_overlay(state, {on_grip.x + 4, on_grip.y}, t0 + 1ms, four);
  move_region_translation_overlay(state, {on_grip.x + 20, on_grip.y}, t0 + 11ms, four);  // paced
  // This one comes 16 ms after the start and is announced at 100 + 30 = 130; the move before it
  // came after 10 ms and was dropped.
  move_region_translation_overlay(state, {on_grip.x + 30, on_grip.y}, t0 + 17ms, four);
  move_region_translation_overlay(state, {on_grip.x - 5000, on_grip.y}, t0 + 40ms, four);
  // A release is not paced and always ends the drag with its own point. The region is held on the
  // monitor: x stops at 800 - 300 = 500, as it stopped at 0 for the move far to the left, while y
  // follows to 210.
  release_region_translation_overlay(state, platform::Point{on_grip.x + 9000, on_grip.y + 10});
  ASSERT_EQ(desk.intents.size(), 4U);
  EXPECT_EQ(desk.intents[0].intent, RegionTranslationIntent::move_start);
  EXPECT_EQ(*desk.intents[0].region, (PhysicalRect{104, 200, 300, 60}));
  EXPECT_EQ(desk.intents[1].intent, RegionTranslationIntent::move_update);
  EXPECT_EQ(*desk.intents[1].region, (PhysicalRect{130, 200, 300, 60}));
  EXPECT_EQ(*desk.intents[2].region, (PhysicalRect{0, 200, 300, 60}));
  EXPECT_EQ(desk.intents[3].intent, RegionTranslationIntent::move_commit);
  EXPECT_EQ(*desk.intents[3].region, (PhysicalRect{500, 210, 300, 60}));
  desk.intents.clear();

  // Capture lost mid-drag commits the last announced region once.
  ASSERT_TRUE(press_region_translation_overlay(state, on_grip, t0));
  move_region_translation_overlay(state, {on_grip.x + 10, on_grip.y}, t0 + 1ms, four);
  EXPECT_TRUE(cancel_region_translation_overlay_drag(state));
  // The first cancel ended the drag, so the second finds none, returns false and adds no intent.
  // The two intents are the start at 100 + 10 = 110 and its commit.
  EXPECT_FALSE(cancel_region_translation_overlay_drag(state));
  ASSERT_EQ(desk.intents.size(), 2U);
  EXPECT_EQ(desk.intents[1].intent, RegionTranslationIntent::move_commit);
  EXPECT_EQ(*desk.intents[1].region, (PhysicalRect{110, 200, 300, 60}));
}

// A mouse message's client point, as the system packs it.
platform::LParam client_point(std::int32_t x, std::int32_t y) {
  // The low word holds x and the high word y. Going through unsigned and masking keeps a negative
  // x from spilling into y: -3 becomes 0xFFFD. The point (1500, 500) packs to 0x01F405DC.
  return static_cast<platform::LParam>((static_cast<std::uint32_t>(y) & 0xFFFF) << 16 |
                                       (static_cast<std::uint32_t>(x) & 0xFFFF));
}

TEST(OverlayInput, TheDragRunsFromThePressToTheReleaseWhereverTheCursorIsWhenEachIsHandled) {
  // On a second monitor, so the messages' client points are not screen points.
  OverlayDesk desk;
  platform::standin::MonitorSpec first;
  first.device_name = "\\\\.\\DISPLAY1";
  first.rect = {0, 0, 800, 600};
  first.work_area = {0, 0, 800, 560};
  first.primary = true;
  platform::standin::MonitorSpec second;
  second.device_name = "\\\\.\\DISPLAY2";
  // This rectangle is given by its edges, so 1600 is the right side. The PhysicalRect for the same
  // monitor below has a width there instead: {800, 0, 800, 600}.
  second.rect = {800, 0, 1600, 600};
  second.work_area = {800, 0, 1600, 560};
  desk.desktop->set_monitors({first, second});
  RegionTranslationOverlaySnapshot snapshot;
  snapshot.monitors = {overlay_monitor("display:two", {800, 0, 800, 600})};
  snapshot.sessions = {overlay_session("s1", "display:two", {900, 200, 300, 60})};
  ASSERT_TRUE(desk.apply(snapshot));
  const auto& entry = desk.windows.at("display:two");
  const PhysicalRect grip = *entry.state->plan.lock()->elements.at(0).placeholder;
  const platform::Point on_grip{grip.x + 5 - 800, grip.y + 5};  // client
  namespace wm = platform::wm;
  // Calling the window procedure directly lets the test put the cursor somewhere else between a
  // message's point and its handling.
  const auto proc = [&](std::uint32_t message, platform::WParam buttons, platform::LParam point) {
    return region_translation_overlay_wnd_proc(entry.input_window, message, buttons, point);
  };

  // The hit test asks at the message's screen point; the pointer is off the grip by then.
  ASSERT_TRUE(platform::set_cursor_pos(1500, 500));
  // A hit test message carries a screen point, unlike the button and move messages, so the 800
  // taken off for the client point is added back.
  EXPECT_EQ(proc(wm::nchittest, 0, client_point(on_grip.x + 800, on_grip.y)), 1);
  EXPECT_EQ(proc(wm::nchittest, 0, client_point(1500, 500)), -1);

  // Pressed on the grip; moved 40 right and 30 down; released 60 right and
  // 20 down: the pointer is elsewhere each time the message is handled.
  EXPECT_EQ(proc(wm::lbuttondown, 0x0001, client_point(on_grip.x, on_grip.y)), 0);
  ASSERT_TRUE(platform::set_cursor_pos(1300, 100));
  // The region starts at (900, 200), so 40 right and 30 down give (940, 230). A drag that followed
  // the cursor, now at (1300, 100), would land elsewhere.
  EXPECT_EQ(proc(wm::mousemove, 0x0001, client_point(on_grip.x + 40, on_grip.y + 30)), 0);
  ASSERT_TRUE(platform::set_cursor_pos(850, 550));
  EXPECT_EQ(proc(wm::lbuttonup, 0, client_point(on_grip.x + 60, on_grip.y + 20)), 0);
  ASSERT_EQ(desk.intents.size(), 2U);
  EXPECT_EQ(desk.intents[0].intent, RegionTranslationIntent::move_start);
  EXPECT_EQ(*desk.intents[0].region, (PhysicalRect{940, 230, 300, 60}));
  EXPECT_EQ(desk.intents[1].intent, RegionTranslationIntent::move_commit);
  EXPECT_EQ(*desk.intents[1].region, (PhysicalRect{960, 220, 300, 60}));
}

TEST(OverlayInput, TheVisualWindowLetsClicksThroughAndTheInputWindowTakesThemOnlyOnAGrip) {
  OverlayDesk desk;
  ASSERT_TRUE(desk.apply(one_session()));
  const auto& entry = desk.windows.at("display:one");
  const PhysicalRect grip = grip_of(desk);
  EXPECT_EQ(platform::window_from_point({grip.x + 5, grip.y + 5}), entry.input_window);
  // The point is inside the drawn block but off the grip, so neither window of the pair may be
  // found there.
  EXPECT_NE(platform::window_from_point({150, 230}), entry.input_window);
  EXPECT_NE(platform::window_from_point({150, 230}), entry.visual_window);
  // This answer keeps a click from activating the window without throwing the click away, so the
  // program being read keeps the focus.
  EXPECT_EQ(platform::send_message(entry.visual_window, platform::wm::mouseactivate, 0, 0),
            platform::ma::noactivate);
  EXPECT_EQ(platform::send_message(entry.input_window, platform::wm::mouseactivate, 0, 0),
            platform::ma::noactivate);
}

}  // namespace
}  // namespace velquist_lib::region_translation
