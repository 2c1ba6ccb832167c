// The overlay surface against the system's own Direct2D and DirectWrite: the
// DIB's pixels read back after a drawing (fills, outlines, dots, a stretched
// bitmap, text inside its clip), the ink box of DirectWrite layouts, and the
// push to a real layered window. Under a Wine without fonts the text case
// is left out with that reason.
#include "src/platform/overlay_surface.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

namespace platform {
namespace {

constexpr std::int32_t surface_width = 160;
constexpr std::int32_t surface_height = 90;

std::array<std::uint8_t, 4> pixel(const OverlaySurface& surface, int x, int y) {
  const auto bytes = surface.pixels();
  const std::size_t at = (static_cast<std::size_t>(y) * surface.width() + x) * 4;
  return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

std::unique_ptr<OverlaySurface> made_surface() {
  auto surface = create_overlay_surface(surface_width, surface_height);
  EXPECT_TRUE(surface) << (surface ? "" : surface.error().text);
  return surface ? std::move(*surface) : nullptr;
}

std::unique_ptr<OverlayBrush> made_brush(OverlaySurface& surface, OverlayColour colour) {
  auto brush = surface.create_brush(colour);
  EXPECT_TRUE(brush) << std::hex << (brush ? 0 : brush.error());
  return brush ? std::move(*brush) : nullptr;
}

TEST(OverlaySurface, ADrawingLandsInTheDibAsPremultipliedPixels) {
  auto surface = made_surface();
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->width(), surface_width);
  EXPECT_EQ(surface->height(), surface_height);
  EXPECT_EQ(surface->pixels().size(), std::size_t{surface_width} * surface_height * 4);
  ASSERT_TRUE(surface->has_render_target());
  ASSERT_TRUE(surface->bind());
  auto red = made_brush(*surface, {1, 0, 0, 1});
  auto half_blue = made_brush(*surface, {0, 0, 1, 0.5F});
  auto white = made_brush(*surface, {1, 1, 1, 1});
  ASSERT_TRUE(red && half_blue && white);
  surface->begin_draw();
  surface->fill_rounded_rect({10, 10, 60, 40}, 5, *red);
  surface->fill_circle(100, 25, 10, *half_blue);
  surface->stroke_rounded_rect({4, 50, 60, 86}, 3, 2, *white);
  // A 2 x 1 green and yellow bitmap stretched over 40 x 20.
  const std::vector<std::uint8_t> bitmap = {0, 255, 0, 255, 0, 255, 255, 255};
  ASSERT_TRUE(surface->draw_bitmap(bitmap, 2, 1, {100, 50, 140, 70}));
  ASSERT_TRUE(surface->end_draw());

  struct Expected {
    int x, y;
    std::array<std::uint8_t, 4> bgra;
  };
  const Expected solid[] = {
      {35, 25, {0, 0, 255, 255}},     // inside the red fill
      {100, 25, {128, 0, 0, 128}},    // the dot's centre: half blue, premultiplied
      {0, 0, {0, 0, 0, 0}},           // cleared to transparent
      {30, 70, {0, 0, 0, 0}},         // inside the outline, not on it
      {104, 60, {0, 255, 0, 255}},    // the bitmap's green half
      {136, 60, {0, 255, 255, 255}},  // its yellow half
  };
  for (const Expected& e : solid) {
    const auto got = pixel(*surface, e.x, e.y);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(got[k], e.bgra[k], 2) << "at " << e.x << "," << e.y << " channel " << k;
  }
  // The outline's left edge, two pixels wide around x = 4.
  EXPECT_GT(pixel(*surface, 4, 68)[3], 200);
  // The rounded corner leaves the rectangle's very corner out.
  EXPECT_LT(pixel(*surface, 10, 10)[3], 128);

  // A second drawing starts from nothing.
  surface->zero_pixels();
  EXPECT_EQ(pixel(*surface, 35, 25), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(OverlaySurface, TextIsLaidOutMeasuredAndDrawnInsideItsClip) {
  if (under_wine() && !measure_text_ink_height("Hg")) {
    GTEST_SKIP() << "Wine gap: Wine's DirectWrite finds no font to lay the text out in "
                    "(\"Failed to resolve layout fonts\")";
  }
  auto surface = made_surface();
  ASSERT_TRUE(surface);
  ASSERT_TRUE(surface->bind());
  OverlayTextRequest request;
  request.text = "Hello world";
  request.size_px = 24;
  request.weight = 600;
  request.wrap = true;
  request.centred = true;
  request.max_width_px = 140;
  auto layout = surface->create_text_layout(request);
  ASSERT_TRUE(layout) << std::hex << layout.error();
  auto ink = (*layout)->measure_ink_box();
  ASSERT_TRUE(ink) << std::hex << ink.error();
  EXPECT_GT(ink->width, 40);
  EXPECT_LE(ink->width, 141);
  EXPECT_GT(ink->height, 10);
  EXPECT_LT(ink->height, 48);

  // Narrower than one word: the text wraps onto a second line.
  request.max_width_px = 70;
  auto narrow = surface->create_text_layout(request);
  ASSERT_TRUE(narrow);
  auto narrow_ink = (*narrow)->measure_ink_box();
  ASSERT_TRUE(narrow_ink);
  EXPECT_GT(narrow_ink->height, ink->height * 1.5F);

  // Nothing to measure: no ink.
  request.text = "";
  auto empty = surface->create_text_layout(request);
  ASSERT_TRUE(empty);
  auto empty_ink = (*empty)->measure_ink_box();
  ASSERT_FALSE(empty_ink);
  EXPECT_EQ(empty_ink.error(), hresult::e_invalidarg);

  auto black = made_brush(*surface, {0, 0, 0, 1});
  ASSERT_TRUE(black);
  surface->begin_draw();
  // Drawn so its ink starts at x 10; the clip keeps only x below 40.
  surface->draw_text_layout(10 - ink->left, 20 - ink->top, **layout, *black, {0, 0, 40, 90});
  ASSERT_TRUE(surface->end_draw());
  int inked_inside = 0;
  int inked_outside = 0;
  for (int y = 0; y < surface_height; ++y) {
    for (int x = 0; x < surface_width; ++x) {
      if (pixel(*surface, x, y)[3] == 0) continue;
      (x < 40 ? inked_inside : inked_outside) += 1;
    }
  }
  EXPECT_GT(inked_inside, 20);
  EXPECT_EQ(inked_outside, 0);

  const auto source = measure_text_ink_height("Hg");
  ASSERT_TRUE(source);
  EXPECT_GT(*source, 30);
  EXPECT_LT(*source, 100);
}

TEST(OverlaySurface, APushReachesALayeredWindowAndAFailedOneNamesTheCall) {
  auto surface = made_surface();
  ASSERT_TRUE(surface);
  HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 20, 20,
                                surface_width, surface_height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(surface->bind());
  surface->begin_draw();
  ASSERT_TRUE(surface->end_draw());
  auto pushed = surface->push_to_layered_window(Hwnd{reinterpret_cast<std::uintptr_t>(window)},
                                                Point{20, 20});
  EXPECT_TRUE(pushed) << (pushed ? "" : pushed.error().text);
  DestroyWindow(window);

  auto refused = surface->push_to_layered_window(Hwnd{reinterpret_cast<std::uintptr_t>(window)},
                                                 Point{20, 20});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "UpdateLayeredWindow");
  EXPECT_TRUE(refused.error().failed_call);
  ASSERT_TRUE(refused.error().code);
  EXPECT_EQ(static_cast<std::uint32_t>(*refused.error().code) & 0xFFFF0000u, 0x80070000u);
}

TEST(OverlaySurface, SizesPastTheNativeRangeAreRefusedBeforeAnythingIsMade) {
  auto wide = create_overlay_surface(1U << 31, 10);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().text, "overlay width exceeds the native range");
  auto tall = create_overlay_surface(10, 1U << 31);
  ASSERT_FALSE(tall);
  EXPECT_EQ(tall.error().text, "overlay height exceeds the native range");
}

}  // namespace
}  // namespace platform
