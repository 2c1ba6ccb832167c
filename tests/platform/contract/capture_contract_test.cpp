// What a GDI grab of the screen shows, as tables against the capture port:
// visible windows in z-order, exclusions by display affinity, layered windows
// as their last bitmap, black off every monitor, and the GDI steps' failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/platform/capture.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "tests/platform/contract/contract_desktop.h"
#if VELQUIST_CONTRACT_MODEL
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/standin/desktop/screen_model.h"
#endif

namespace {

using platform::Hwnd;
using platform::Rect;

// The cases' windows ask for the colour the model paints every plain window in.
constexpr std::uint32_t plain_window = 0xFFF0F0F0u;

// Rows follow each other without padding, four bytes a pixel in the order blue, green, red, alpha.
// The result is 0xAARRGGBB: the bytes 00 00 FF FF give 0xFFFF0000, opaque red. The point counts
// from the grab's top left corner, not the screen's, and must lie inside the grab.
std::uint32_t pixel_at(const platform::ScreenPixels& pixels, int x, int y) {
  const std::uint8_t* at =
      pixels.bgra.data() + (static_cast<std::size_t>(y) * pixels.size.width + x) * 4;
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// The screen's alpha byte is the system's own; the model's is opaque.
std::uint32_t colour_of(std::uint32_t argb) {
  // Off the model 0xFFF0F0F0 becomes 0x00F0F0F0. Both sides of a comparison have to pass through
  // here, or the alpha byte alone would make them differ.
  return contract::on_model ? argb : argb & 0x00FFFFFFu;
}

#if VELQUIST_CONTRACT_MODEL
constexpr std::uint32_t model_wallpaper = platform::standin::ScreenModel::wallpaper_argb;

// The model's screen: one 800x600 monitor over its wallpaper.
std::uint32_t use_one_monitor(contract::ContractDesktop& desktop) {
  platform::standin::MonitorSpec monitor;
  monitor.device_name = "\\\\.\\DISPLAY1";
  monitor.rect = Rect{0, 0, 800, 600};
  monitor.work_area = Rect{0, 0, 800, 560};
  monitor.primary = true;
  // Replaces whatever monitors the desktop had, so the edges at 800 and 600 that the cases count
  // on are certain.
  desktop.model().set_monitors({monitor});
  return model_wallpaper;
}
#else
// The system's screen as it is; what shows where no window of ours is, read
// at a point left of the cases' windows.
std::uint32_t use_one_monitor(contract::ContractDesktop&) {
  // A grab of a single pixel, since right and bottom are exclusive. The value keeps the alpha byte
  // as grabbed, so it can be compared with another grabbed pixel directly.
  auto grab = platform::grab_screen_rect(Rect{10, 10, 11, 11});
  return grab ? pixel_at(*grab, 0, 0) : 0;
}
#endif

// The system paints when the window's thread pumps: this one, here.
void let_it_paint(Hwnd hwnd) {
  // The model needs no message loop to show a window, so there is nothing to do for it.
  if (contract::on_model) return;
  (void)platform::update_window(hwnd);
  platform::Message message;
  // The null window handle takes the messages of all windows of this thread, and the loop ends
  // once the queue is empty.
  while (platform::peek_message(message, platform::null_hwnd, 0, 0, platform::pm::remove)) {
    platform::dispatch_message(message);
  }
}

// A table row left out does not mark the test as skipped, so this line in the output is the only
// trace of it.
void note_model_only(const char* name, const char* reason) {
  std::printf("[ MODEL ONLY ] %s: %s\n", name, reason);
}

// Returns the null handle when creation fails, which the callers assert on. The class is
// registered again on each call and that result is ignored, because a class left from an earlier
// call serves as well.
Hwnd make_window(Rect rect, std::uint32_t ex_style, bool visible) {
  platform::WindowClass window_class;
  window_class.name = "CaptureContractWindow";
  window_class.background_bgra = plain_window;
  // Everything goes to the default procedure, which erases the window with the class background;
  // that is all the painting these windows do.
  window_class.procedure = [](Hwnd hwnd, std::uint32_t message, platform::WParam w,
                              platform::LParam l) {
    return platform::def_window_proc(hwnd, message, w, l);
  };
  (void)platform::register_class(window_class);
  platform::CreateWindowParams params;
  params.class_name = window_class.name;
  params.ex_style = ex_style;
  // A popup has no caption or frame of its own, so the background colour fills the whole rectangle
  // and any point inside can be tested.
  params.style = platform::ws::popup | (visible ? platform::ws::visible : 0);
  params.x = rect.left;
  params.y = rect.top;
  params.width = rect.width();
  params.height = rect.height();
  auto hwnd = platform::create_window_ex(params);
  if (hwnd && visible) let_it_paint(*hwnd);
  return hwnd ? *hwnd : platform::null_hwnd;
}

TEST(CaptureContract, AGrabShowsVisibleWindowsInZOrderAndLeavesOutExcludedOnes) {
  // What is inside: the window's paint, or what is behind it (0: the wallpaper).
  struct Case {
    const char* name;
    std::uint32_t affinity;
    bool visible;
    // Zero stands for the wallpaper because its colour is known only once the desktop is set up,
    // after this table is built.
    std::uint32_t expected_inside;
    const char* model_only;  // why the system cannot run it; null: both run it
  };
  const Case cases[] = {
      {"a visible window", platform::wda::none, true, plain_window, nullptr},
      {"a hidden window", platform::wda::none, false, 0, nullptr},
      {"a window excluded from capture", platform::wda::excludefromcapture, true, 0,
       "Wine's GDI grab does not leave windows out by their display affinity"},
      {"a window shown only on the monitor reads black", platform::wda::monitor, true, 0xFF000000u,
       "Wine's GDI grab does not leave windows out by their display affinity"},
  };
  for (const Case& c : cases) {
    if (!contract::on_model && c.model_only) {
      note_model_only(c.name, c.model_only);
      continue;
    }
    // A new desktop for each case keeps an earlier case's window from showing in this grab.
    contract::ContractDesktop desktop;
    const std::uint32_t wallpaper = use_one_monitor(desktop);
    Hwnd hwnd = make_window(Rect{100, 100, 300, 200}, 0, c.visible);
    ASSERT_TRUE(hwnd) << c.name;
    // Set only after the window exists, and left alone for the plain cases, so that these show a
    // window whose affinity was never touched.
    if (c.affinity != platform::wda::none) {
      ASSERT_TRUE(platform::set_window_display_affinity(hwnd, c.affinity)) << c.name;
    }
    // The grab starts at (50, 50), so its point (150, 100) is (200, 150) on the screen, the middle
    // of the window. Its point (10, 10) is (60, 60), outside the window.
    auto grab = platform::grab_screen_rect(Rect{50, 50, 350, 250});
    ASSERT_TRUE(grab) << c.name;
    ASSERT_EQ(grab->size.width, 300);
    ASSERT_EQ(grab->size.height, 200);
    const std::uint32_t inside = c.expected_inside == 0 ? wallpaper : c.expected_inside;
    EXPECT_EQ(colour_of(pixel_at(*grab, 150, 100)), colour_of(inside)) << c.name;
    // Both values come from grabs or from the model, alpha included, so they need no colour_of.
    EXPECT_EQ(pixel_at(*grab, 10, 10), wallpaper) << c.name;
  }
}

TEST(CaptureContract, PartsOffEveryMonitorReadBlack) {
  contract::ContractDesktop desktop;
  const std::uint32_t wallpaper = use_one_monitor(desktop);
  // 20 pixels either side of the bottom right corner of the (virtual) screen.
  const std::int32_t right =
      contract::on_model ? 800 : platform::get_system_metrics(platform::sm::cxvirtualscreen);
  const std::int32_t bottom =
      contract::on_model ? 600 : platform::get_system_metrics(platform::sm::cyvirtualscreen);
  // On the model this is 780 to 820 by 580 to 620. The grab's point (5, 5) is then (785, 585),
  // still on the monitor, and (30, 30) is (810, 610), past both edges. The grab as a whole must
  // succeed although only a quarter of it is on the screen.
  auto grab = platform::grab_screen_rect(Rect{right - 20, bottom - 20, right + 20, bottom + 20});
  ASSERT_TRUE(grab);
  // On a real screen something else may lie in that corner, so only the part off the screen is
  // checked there.
  if (contract::on_model) {
    EXPECT_EQ(pixel_at(*grab, 5, 5), wallpaper);
  }
  EXPECT_EQ(colour_of(pixel_at(*grab, 30, 30)), colour_of(0xFF000000u));
}

TEST(CaptureContract, ALayeredWindowShowsItsLastBitmapBlendedOverWhatIsBehind) {
  contract::ContractDesktop desktop;
  const std::uint32_t wallpaper = use_one_monitor(desktop);
  // Two pixels are enough: one for the opaque pixel of the bitmap and one for the half-transparent
  // one.
  Hwnd hwnd = make_window(Rect{0, 0, 2, 1}, platform::ws_ex::layered, true);
  ASSERT_TRUE(hwnd);
  auto before = platform::grab_screen_rect(Rect{0, 0, 2, 1});
  ASSERT_TRUE(before);
  // The window already counts as visible here, so this shows that a layered window is not painted
  // with its class background.
  EXPECT_EQ(pixel_at(*before, 0, 0), wallpaper)
      << "a layered window without a bitmap shows nothing";
  platform::LayeredBitmap bitmap;
  bitmap.position = platform::Point{0, 0};
  bitmap.size = platform::Size{2, 1};
  // An opaque red pixel, then a half-transparent premultiplied white one.
  bitmap.bgra = {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
  // The alpha flag makes the bitmap's own alpha bytes count, and its colours must then be
  // premultiplied, that is no greater than their alpha.
  bitmap.flags = platform::ulw::alpha;
  ASSERT_TRUE(platform::update_layered_window(hwnd, bitmap));
  let_it_paint(hwnd);
  auto grab = platform::grab_screen_rect(Rect{0, 0, 2, 1});
  ASSERT_TRUE(grab);
  EXPECT_EQ(colour_of(pixel_at(*grab, 0, 0)), colour_of(0xFFFF0000u));
  const std::uint32_t blended = pixel_at(*grab, 1, 0);
  const auto channel = [](std::uint32_t argb, int shift) {
    return static_cast<int>((argb >> shift) & 0xFF);
  };
  const auto expected = [&](int shift) {
    // The source is already multiplied by its alpha, so 0x80 is added as it is. What is behind
    // keeps 255 - 0x80 = 0x7F parts of 255, and adding 127 rounds to the nearest. A background
    // channel of 100 gives (12700 + 127) / 255 = 50, and with 128 the result is 178; 255 gives 127
    // + 128 = 255 and does not overflow.
    return 0x80 + (channel(wallpaper, shift) * 0x7F + 127) / 255;
  };
  // Shifts 0, 8 and 16 are blue, green and red. The alpha byte is left out, as it is the system's
  // own off the model.
  EXPECT_EQ(channel(blended, 0), expected(0));
  EXPECT_EQ(channel(blended, 8), expected(8));
  EXPECT_EQ(channel(blended, 16), expected(16));
}

TEST(CaptureContract, TheFrontWindowCoversTheOneBehind) {
  CONTRACT_SKIP_UNDER_WINE(
      "the layered window given its bitmap last shows above the window in front of it");
  contract::ContractDesktop desktop;
  const std::uint32_t wallpaper = use_one_monitor(desktop);
  // The windows overlap from x = 50 to 100, which leaves a strip where only the back one shows and
  // a strip where only the front one does.
  Hwnd back = make_window(Rect{0, 0, 100, 100}, platform::ws_ex::layered, true);
  Hwnd front = make_window(Rect{50, 0, 150, 100}, 0, true);
  ASSERT_TRUE(back && front);
  platform::LayeredBitmap bitmap;
  bitmap.size = platform::Size{100, 100};
  bitmap.bgra.assign(100 * 100 * 4, 0);
  // Sets the green and the alpha byte of each pixel and leaves blue and red at zero, which makes
  // opaque green, 0xFF00FF00.
  for (std::size_t at = 0; at < bitmap.bgra.size(); at += 4)
    bitmap.bgra[at + 1] = bitmap.bgra[at + 3] = 0xFF;
  ASSERT_TRUE(platform::update_layered_window(back, bitmap));
  // Raises the window without moving it: with nomove and nosize the four zeros are ignored. It
  // comes after the bitmap so that the order being tested is the last thing set.
  ASSERT_TRUE(platform::set_window_pos(front, platform::hwnd_top, 0, 0, 0, 0,
                                       platform::swp::nomove | platform::swp::nosize));
  let_it_paint(front);
  auto grab = platform::grab_screen_rect(Rect{0, 0, 200, 100});
  ASSERT_TRUE(grab);
  // The points are x = 25 in the back window alone, 75 in the overlap, where the front one must
  // win, and 175 beyond both.
  EXPECT_EQ(colour_of(pixel_at(*grab, 25, 50)), colour_of(0xFF00FF00u));
  EXPECT_EQ(colour_of(pixel_at(*grab, 75, 50)), colour_of(plain_window));
  EXPECT_EQ(pixel_at(*grab, 175, 50), wallpaper);
}

TEST(CaptureContract, AWindowRegionClipsWhatTheGrabShowsOfTheWindow) {
  // Region rects are relative to the window's top-left corner.
  struct Case {
    const char* name;
    // An empty list is a region that covers nothing. It differs from having no region, which is
    // std::nullopt in the calls below and shows the whole window.
    std::vector<Rect> region;  // empty: the region has no area at all
    int x, y;                  // a grab point, screen
    bool window_shows;
  };
  // The window's corner is at (100, 100), so the screen point (150, 120) is (50, 20) in the
  // window, inside the first rectangle. (250, 180) is (150, 80), below it. (280, 180) is (180,
  // 80), inside the second rectangle only, which shows that all rectangles of the region count and
  // not just the first.
  const Case cases[] = {
      {"inside the region", {Rect{0, 0, 100, 50}}, 150, 120, true},
      {"in the window, outside the region", {Rect{0, 0, 100, 50}}, 250, 180, false},
      {"a second rect of the region",
       {Rect{0, 0, 100, 50}, Rect{150, 50, 200, 100}},
       280,
       180,
       true},
      {"a region without area hides the whole window", {}, 150, 120, false},
  };
  for (const Case& c : cases) {
    contract::ContractDesktop desktop;
    const std::uint32_t wallpaper = use_one_monitor(desktop);
    Hwnd hwnd = make_window(Rect{100, 100, 300, 200}, 0, true);
    ASSERT_TRUE(hwnd) << c.name;
    ASSERT_TRUE(platform::set_window_rgn(hwnd, platform::Region{c.region}, true)) << c.name;
    let_it_paint(hwnd);
    auto grab = platform::grab_screen_rect(Rect{0, 0, 400, 300});
    ASSERT_TRUE(grab) << c.name;
    EXPECT_EQ(colour_of(pixel_at(*grab, c.x, c.y)),
              colour_of(c.window_shows ? plain_window : wallpaper))
        << c.name;
    // Without a region the whole rectangle shows again.
    ASSERT_TRUE(platform::set_window_rgn(hwnd, std::nullopt, true)) << c.name;
    // The part uncovered by removing the region has to be painted before the second grab can show
    // it.
    let_it_paint(hwnd);
    auto whole = platform::grab_screen_rect(Rect{0, 0, 400, 300});
    ASSERT_TRUE(whole) << c.name;
    EXPECT_EQ(colour_of(pixel_at(*whole, c.x, c.y)), colour_of(plain_window)) << c.name;
  }
}

#if VELQUIST_CONTRACT_MODEL
TEST(CaptureContract, AForeignWindowsTextIsPaintedAsGlyphs) {
  contract::ContractDesktop desktop;
  use_one_monitor(desktop);
  // The text has two letters, so with the layout's fixed cell size columns 0 and 1 are filled and
  // column 2 is the first blank one.
  platform::standin::ForeignAppSpec spec;
  spec.process.image_path = "C:\\Program Files\\Notes\\notes.exe";
  platform::standin::ForeignWindowSpec window;
  window.title = "Notes";
  window.rect = Rect{100, 100, 500, 200};
  window.text = "Il";
  spec.windows.push_back(window);
  auto app = platform::standin::foreign_apps(desktop.model()).start(spec);
  ASSERT_TRUE(app) << app.error();
  // The text layout counts from the client area, whose place on the screen only the model knows
  // once the window exists.
  auto info = desktop.model().window_info(app->windows[0]);
  ASSERT_TRUE(info);
  const Rect client = info->client_rect;
  const auto& layout = window.layout;
  // Each cell of text holds dark ink; the cell after the text holds none.
  struct Case {
    int column;
    bool inked;
  };
  const Case cases[] = {{0, true}, {1, true}, {2, false}};
  for (const Case& c : cases) {
    // The cell in screen coordinates. Its right edge is the next cell's left edge, and since right
    // edges are exclusive, ink of one letter is not counted for its neighbour.
    Rect cell{client.left + layout.origin.x + c.column * layout.cell_width_px,
              client.top + layout.origin.y,
              client.left + layout.origin.x + (c.column + 1) * layout.cell_width_px,
              client.top + layout.origin.y + layout.cell_height_px};
    auto grab = platform::grab_screen_rect(cell);
    ASSERT_TRUE(grab);
    // A pixel counts as ink when its lowest byte, the blue channel, is under 0x80. Only whether
    // any is found matters, so the test does not depend on the shape of the letters.
    int dark = 0;
    for (int y = 0; y < grab->size.height; ++y) {
      for (int x = 0; x < grab->size.width; ++x)
        dark += (pixel_at(*grab, x, y) & 0xFF) < 0x80 ? 1 : 0;
    }
    EXPECT_EQ(dark > 0, c.inked) << "column " << c.column;
  }
  EXPECT_TRUE(platform::standin::foreign_apps(desktop.model()).stop(app->process_id));
}

#else
CONTRACT_MODEL_ONLY_TEST(CaptureContract, AForeignWindowsTextIsPaintedAsGlyphs,
                         "starts a foreign application painting its text")
#endif

TEST(CaptureContract, EachGdiStepFailsWithItsLastError) {
  contract::ContractDesktop desktop;
  use_one_monitor(desktop);
#if VELQUIST_CONTRACT_MODEL
  using platform::ScreenGrabStep;
  // Names a step as the fault script knows it, the error to give and the value by which the grab
  // must name the same step.
  struct Case {
    const char* step;
    std::uint32_t code;
    ScreenGrabStep named;
  };
  const Case cases[] = {{"GetDC", platform::error_code::invalid_handle, ScreenGrabStep::get_dc},
                        {"CreateCompatibleDC", platform::error_code::not_enough_memory,
                         ScreenGrabStep::create_compatible_dc},
                        {"CreateDIBSection", platform::error_code::not_enough_memory,
                         ScreenGrabStep::create_dib_section},
                        {"BitBlt", platform::error_code::access_denied, ScreenGrabStep::bit_blt}};
  for (const Case& c : cases) {
    // The last argument limits the fault to one call, so the second grab in this round runs
    // without it.
    desktop.model().faults().fail_next(c.step, c.code, 1);
    auto grab = platform::grab_screen_rect(Rect{0, 0, 10, 10});
    ASSERT_FALSE(grab) << c.step;
    EXPECT_EQ(grab.error().code, c.code) << c.step;
    EXPECT_EQ(grab.error().step, c.named) << c.step;
    // A failed grab must not spoil the next one, whichever step it had reached.
    EXPECT_TRUE(platform::grab_screen_rect(Rect{0, 0, 10, 10})) << c.step;
  }
#else
  note_model_only("each GDI step's failure", "scripts per-call failures");
#endif
  // Left and right are both 5, so the rectangle has no width although it is 4 high. This needs no
  // scripted fault, so it runs on both backends, and the error names the rectangle and not a GDI
  // step.
  auto empty = platform::grab_screen_rect(Rect{5, 5, 5, 9});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, platform::error_code::invalid_parameter);
  EXPECT_EQ(empty.error().step, platform::ScreenGrabStep::rect);
}

// Wine 8.0 registers no Windows.Graphics.Capture class: the factory lookup
// answers REGDB_E_CLASSNOTREG, which Windows 10 never does for them.
constexpr platform::HResult class_not_registered = static_cast<platform::HResult>(0x80040154u);
constexpr char no_graphics_capture_under_wine[] =
    "Wine 8.0 registers no Windows.Graphics.Capture classes (REGDB_E_CLASSNOTREG)";

TEST(CaptureContract, AMonitorFrameIsTheCropAsTheScreenShowsItWithoutTheCursor) {
  contract::ContractDesktop desktop;
  use_one_monitor(desktop);
  const std::int32_t width =
      contract::on_model ? 800 : platform::get_system_metrics(platform::sm::cxscreen);
  const std::int32_t height =
      contract::on_model ? 600 : platform::get_system_metrics(platform::sm::cyscreen);
  Hwnd hwnd = make_window(Rect{100, 100, 300, 200}, 0, true);
  ASSERT_TRUE(hwnd);
  // First the whole monitor, then the crop, 40 by 30 pixels. The crop lies wholly inside the
  // window at (100, 100) to (300, 200), so every pixel of it shows the window's paint.
  const platform::MonitorFrameRequest request{Rect{0, 0, width, height}, Rect{150, 120, 190, 150}};
  // The second round repeats the same request to see the graphics device reused.
  for (int round = 0; round < 2; ++round) {
    platform::MonitorFrameCapture capture = platform::capture_monitor_frame(request);
    if (!capture.frame) {
      // However it fails, it says where: the step, its code and phase, and the call's text.
      const platform::GraphicsCaptureError& error = capture.frame.error();
      // Without this, back() on an empty list would be undefined behaviour.
      ASSERT_FALSE(capture.stages.empty());
      // The list ends at the stage that failed, so its last entry must carry the same code as the
      // error.
      EXPECT_EQ(capture.stages.back().failure, error.code);
      EXPECT_EQ(error.phase, platform::graphics_capture_phase_of(error.code));
      // Just this one code off the model leads to the skip; any other failure goes on to FAIL and
      // is reported with its message.
      if (!contract::on_model && error.hresult == class_not_registered) {
        EXPECT_EQ(error.code, platform::GraphicsCaptureErrorCode::wgc_support_query_failed);
        EXPECT_EQ(capture.stages.back().name, "capability_check");
        EXPECT_TRUE(error.message.starts_with("GraphicsCaptureSession::IsSupported failed: "))
            << error.message;
        EXPECT_NE(error.message.find("0x80040154"), std::string::npos) << error.message;
        CONTRACT_SKIP_UNDER_WINE(no_graphics_capture_under_wine);
      }
      FAIL() << error.message;
    }
    EXPECT_EQ(capture.frame->width, 40u);
    EXPECT_EQ(capture.frame->height, 30u);
    // 40 x 30 pixels of four bytes are 4,800 bytes, so the rows carry no padding even if the
    // system's own buffer has some.
    ASSERT_EQ(capture.frame->rgba.size(), 40u * 30u * 4u);
    EXPECT_FALSE(capture.frame->cursor_capture_enabled);
    // Inside the window: its paint, as RGBA.
    const std::uint8_t* at = capture.frame->rgba.data() + (10u * 40u + 20u) * 4u;
    // Row 10, column 20 of the crop starts at byte (10 x 40 + 20) x 4 = 1,680 and is the screen
    // point (170, 130). The frame is RGBA, so red, the third byte from the bottom of the constant,
    // comes first, unlike in the GDI grabs.
    EXPECT_EQ(at[0], (plain_window >> 16) & 0xFFu);
    EXPECT_EQ(at[1], (plain_window >> 8) & 0xFFu);
    EXPECT_EQ(at[2], plain_window & 0xFFu);
    std::vector<std::string_view> names;
    // The names are views into the capture's own stages, so they are good only while this round's
    // capture lives.
    for (const platform::GraphicsCaptureStage& stage : capture.stages) {
      EXPECT_FALSE(stage.failure) << stage.name;
      names.push_back(stage.name);
    }
    // Comparing the whole list catches a stage that is missing, added or out of order. The border
    // step is not in it; its outcome is kept apart in the capture's border field.
    const std::vector<std::string_view> expected{
        "winrt_apartment_init",  "capability_check",
        "capture_item_create",   "d3d_native_device_acquire",
        "d3d_winrt_device_wrap", "wgc_session_create",
        "cursor_exclusion",      "start_capture",
        "frame_acquire",         "gpu_readback"};
    EXPECT_EQ(names, expected);
    // The device made for the first frame serves the next one.
    if (round == 1) {
      // Asked only of the second round, because whether the first finds a device depends on what
      // ran earlier in the process.
      EXPECT_EQ(capture.device, platform::D3dDeviceCacheOutcome::hit);
    }
    // Checks only that the border step left an outcome. Whether it succeeded may differ between
    // systems and does not decide whether the frame is good.
    EXPECT_TRUE(capture.border.has_value());
  }
}

}  // namespace
