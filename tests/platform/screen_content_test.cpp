// The stand-in screen with windows whose pixels come from outside the model
// (the program's own pages): the capture shows that content in the client
// area, fitted to it, and the frame around it as the window's background.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "src/core/clock.h"
#include "src/platform/dwm.h"
#include "src/platform/notification_area.h"
#include "src/platform/standin/desktop/png_decoder.h"
#include "src/platform/standin/desktop/png_encoder.h"
#include "src/platform/standin/desktop/screen_model.h"
#include "src/platform/windowing.h"

namespace {

using platform::Hwnd;
using platform::Point;
using platform::Rect;
using platform::standin::BgraImage;

constexpr std::uint32_t plain_window = 0xFFF0F0F0u;
constexpr std::uint32_t red = 0xFFFF0000u;
constexpr std::uint32_t blue = 0xFF0000FFu;
constexpr std::uint32_t green = 0xFF00FF00u;

void use_one_monitor(platform::standin::Desktop& desktop) {
  platform::standin::MonitorSpec monitor;
  monitor.rect = Rect{0, 0, 800, 600};
  monitor.work_area = monitor.rect;
  monitor.primary = true;
  desktop.set_monitors({monitor});
}

// A window of `style` whose window rect is `rect`.
Hwnd make_window(Rect rect, std::uint32_t style) {
  platform::WindowClass window_class;
  window_class.name = "ScreenContentWindow";
  window_class.background_bgra = plain_window;
  window_class.procedure = [](Hwnd hwnd, std::uint32_t message, platform::WParam w,
                              platform::LParam l) {
    return platform::def_window_proc(hwnd, message, w, l);
  };
  (void)platform::register_class(window_class);
  platform::CreateWindowParams params;
  params.class_name = window_class.name;
  params.style = style;
  params.x = rect.left;
  params.y = rect.top;
  params.width = rect.width();
  params.height = rect.height();
  auto hwnd = platform::create_window_ex(params);
  return hwnd ? *hwnd : platform::null_hwnd;
}

// A framed window: its client rect lies inside its window rect.
Hwnd make_framed_window(Rect rect) {
  return make_window(rect, platform::ws::overlappedwindow | platform::ws::visible);
}

BgraImage two_columns(int width, int height, std::uint32_t left, std::uint32_t right) {
  BgraImage image(width, height, left);
  for (int y = 0; y < height; ++y) {
    for (int x = width / 2; x < width; ++x) image.set_pixel(x, y, right);
  }
  return image;
}

TEST(ScreenContent, AWindowShowsItsOutsideContentInItsClientAreaFittedToIt) {
  enum class Content { client_sized, half_sized, transparent, none, other_window };
  struct Case {
    const char* name;
    Content content;
    std::uint32_t client_left;   // a pixel in the client area's left half
    std::uint32_t client_right;  // ... and its right half
  };
  const Case cases[] = {
      {"content the size of the client area", Content::client_sized, blue, green},
      {"content half that size is scaled up to fill it", Content::half_sized, blue, green},
      {"a transparent capture still shows as an opaque page", Content::transparent, 0xFF000080u,
       0xFF000080u},
      {"no content: the class background", Content::none, plain_window, plain_window},
      {"content for another window only", Content::other_window, plain_window, plain_window},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ManualClock clock;
    platform::standin::DesktopScope scope(clock);
    use_one_monitor(scope.desktop());
    const Hwnd hwnd = make_framed_window(Rect{100, 100, 500, 400});
    ASSERT_TRUE(hwnd);
    const auto info = scope->window_info(hwnd);
    ASSERT_TRUE(info);
    const Rect client = info->client_rect;
    ASSERT_LT(info->rect.top, client.top) << "the window has no frame to tell apart";
    auto& screen = platform::standin::screen_model(scope.desktop());
    auto content = [&](const platform::standin::WindowInfo& window) -> std::optional<BgraImage> {
      if (window.hwnd != hwnd && c.content != Content::other_window) return std::nullopt;
      if (window.hwnd == hwnd && c.content == Content::other_window) return std::nullopt;
      switch (c.content) {
        case Content::client_sized:
          return two_columns(client.width(), client.height(), blue, green);
        case Content::half_sized:
          return two_columns(client.width() / 2, client.height() / 2, blue, green);
        case Content::transparent: {
          BgraImage image(client.width(), client.height(), 0x00000080u);
          return image;
        }
        case Content::other_window:
          return two_columns(10, 10, red, red);
        case Content::none:
          return std::nullopt;
      }
      return std::nullopt;
    };
    screen.set_client_content_source(
        [&](const platform::standin::WindowInfo& window) -> std::shared_ptr<const BgraImage> {
          std::optional<BgraImage> image = content(window);
          return image ? std::make_shared<const BgraImage>(std::move(*image)) : nullptr;
        });
    const BgraImage shown = screen.compose(Rect{0, 0, 800, 600});
    // A grab of part of the client area shows those pixels of it.
    const Rect part{client.left + 10, client.top + 7, client.right - 30, client.bottom - 11};
    const BgraImage cut = screen.compose(part);
    for (const Point at : {Point{part.left, part.top}, Point{part.right - 1, part.bottom - 1},
                           Point{(part.left + part.right) / 2, (part.top + part.bottom) / 2}}) {
      EXPECT_EQ(cut.pixel(at.x - part.left, at.y - part.top), shown.pixel(at.x, at.y))
          << at.x << "," << at.y;
    }
    const int middle_y = (client.top + client.bottom) / 2;
    EXPECT_EQ(shown.pixel(client.left + 2, middle_y), c.client_left);
    EXPECT_EQ(shown.pixel(client.right - 3, middle_y), c.client_right);
    // The frame above the client area is the window's own.
    EXPECT_EQ(shown.pixel(client.left + 2, info->rect.top + 1), plain_window);
    // Nothing spills outside the window.
    EXPECT_EQ(shown.pixel(info->rect.right + 5, middle_y),
              platform::standin::ScreenModel::wallpaper_argb);
    screen.set_client_content_source({});
  }
}

// A window with no background of its own (the DWM frame over its whole client
// area, no backdrop) shows its page by the page's alpha over what lies
// beneath; any other window shows its page opaque.
TEST(ScreenContent, AGlassWindowShowsWhatLiesBeneathWhereItsPageIsTransparent) {
  struct Case {
    const char* name;
    bool extend_frame;
    bool acrylic;
    std::uint32_t clear_part;  // where the page is fully transparent
    std::uint32_t half_part;   // where it is red at alpha 128
  };
  const std::uint32_t wallpaper = platform::standin::ScreenModel::wallpaper_argb;
  auto over_wallpaper = [&](std::uint32_t shift) {
    const std::uint32_t red_part = 0xFFu, under = (wallpaper >> shift) & 0xFFu;
    return ((shift == 16 ? red_part : 0u) * 128u + under * 127u + 127u) / 255u;
  };
  const std::uint32_t half_blend =
      0xFF000000u | (over_wallpaper(16) << 16) | (over_wallpaper(8) << 8) | over_wallpaper(0);
  const Case cases[] = {
      {"glass: the wallpaper shows through", true, false, wallpaper, half_blend},
      {"a backdrop behind the page: opaque", true, true, 0xFF000000u, 0xFFFF0000u},
      {"no frame extension: opaque", false, false, 0xFF000000u, 0xFFFF0000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ManualClock clock;
    platform::standin::DesktopScope scope(clock);
    use_one_monitor(scope.desktop());
    const Hwnd hwnd =
        make_window(Rect{100, 100, 400, 200}, platform::ws::popup | platform::ws::visible);
    ASSERT_NE(hwnd, platform::null_hwnd);
    if (c.extend_frame) {
      ASSERT_TRUE(
          platform::dwm_extend_frame_into_client_area(hwnd, platform::DwmMargins{-1, -1, -1, -1}));
    }
    if (c.acrylic) {
      ASSERT_TRUE(platform::set_window_accent_policy(
          hwnd, platform::AccentPolicy{platform::accent_state::enable_acrylicblurbehind, 0,
                                       0x01000000u, 0}));
    }
    // Left third opaque blue, middle third red at half alpha, right third clear.
    BgraImage page(300, 100, 0xFF0000FFu);
    for (int y = 0; y < 100; ++y) {
      for (int x = 100; x < 200; ++x) page.set_pixel(x, y, 0x80FF0000u);
      for (int x = 200; x < 300; ++x) page.set_pixel(x, y, 0x00000000u);
    }
    auto shared = std::make_shared<const BgraImage>(std::move(page));
    auto& screen = platform::standin::screen_model(scope.desktop());
    screen.set_client_content_source(
        [&](const platform::standin::WindowInfo& window) -> std::shared_ptr<const BgraImage> {
          return window.hwnd == hwnd ? shared : nullptr;
        });
    const BgraImage shown = screen.compose(Rect{0, 0, 800, 600});
    EXPECT_EQ(shown.pixel(150, 150), 0xFF0000FFu);
    EXPECT_EQ(shown.pixel(250, 150), c.half_part);
    EXPECT_EQ(shown.pixel(350, 150), c.clear_part);
    screen.set_client_content_source({});
  }
}

TEST(ScreenContent, ACoveringWindowHidesThePageBeneathIt) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope(clock);
  use_one_monitor(scope.desktop());
  const Hwnd page = make_framed_window(Rect{100, 100, 500, 400});
  const Hwnd cover = make_framed_window(Rect{300, 150, 700, 450});
  ASSERT_TRUE(page && cover);
  auto& screen = platform::standin::screen_model(scope.desktop());
  screen.set_client_content_source(
      [&](const platform::standin::WindowInfo& window) -> std::shared_ptr<const BgraImage> {
        if (window.hwnd != page) return nullptr;
        return std::make_shared<const BgraImage>(4, 4, red);
      });
  const BgraImage shown = screen.compose(Rect{0, 0, 800, 600});
  EXPECT_EQ(shown.pixel(150, 300), red);
  EXPECT_EQ(shown.pixel(450, 300), plain_window);
  screen.set_client_content_source({});
}

// Pixels handed back after a grab are written over by the next one: a smaller
// grab of another place shows exactly what a grab into fresh memory shows.
TEST(ScreenContent, AGrabIntoHandedBackPixelsShowsOnlyItsOwnArea) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope(clock);
  use_one_monitor(scope.desktop());
  const Hwnd page = make_framed_window(Rect{100, 100, 500, 400});
  ASSERT_TRUE(page);
  auto& screen = platform::standin::screen_model(scope.desktop());
  screen.set_client_content_source(
      [&](const platform::standin::WindowInfo&) -> std::shared_ptr<const BgraImage> {
        return std::make_shared<const BgraImage>(two_columns(8, 8, red, green));
      });
  const Rect small{60, 300, 260, 460};
  const BgraImage fresh = screen.compose(small);
  screen.recycle(screen.compose(Rect{0, 0, 800, 600}));
  const BgraImage reused = screen.compose(small);
  ASSERT_EQ(reused.width, small.width());
  ASSERT_EQ(reused.height, small.height());
  EXPECT_EQ(reused.pixels, fresh.pixels);
  screen.set_client_content_source({});
}

// Every pixel of a window with a region, in grabs that cut through it: inside
// any of the region's rects what the window painted, elsewhere what lies
// beneath (the rects overlap, leave gaps, reach outside the window, one has
// no area).
TEST(ScreenContent, ARegionKeepsExactlyItsRectsOfWhatTheWindowPainted) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope(clock);
  use_one_monitor(scope.desktop());
  const Hwnd below = make_framed_window(Rect{80, 90, 520, 430});
  const Hwnd page = make_framed_window(Rect{100, 100, 500, 400});
  ASSERT_TRUE(below && page);
  auto& screen = platform::standin::screen_model(scope.desktop());
  screen.set_client_content_source(
      [&](const platform::standin::WindowInfo& window) -> std::shared_ptr<const BgraImage> {
        return std::make_shared<const BgraImage>(two_columns(8, 8, window.hwnd == page ? red : blue,
                                                             window.hwnd == page ? green : blue));
      });
  const std::vector<Rect> rects = {Rect{12, 0, 388, 6},      Rect{4, 6, 396, 12},
                                   Rect{0, 12, 400, 288},    Rect{30, 20, 90, 400},
                                   Rect{380, 280, 520, 330}, Rect{50, 50, 50, 90},
                                   Rect{4, 288, 150, 300},   Rect{200, 288, 396, 300}};
  for (const Rect area : {Rect{0, 0, 800, 600}, Rect{150, 95, 450, 320}, Rect{90, 250, 700, 420}}) {
    SCOPED_TRACE(std::to_string(area.left) + "," + std::to_string(area.top));
    ASSERT_TRUE(platform::set_window_rgn(page, std::nullopt, true));
    const BgraImage painted = screen.compose(area);
    ASSERT_TRUE(platform::set_window_rgn(page, platform::Region{}, true));
    const BgraImage beneath = screen.compose(area);
    ASSERT_TRUE(platform::set_window_rgn(page, platform::Region{rects}, true));
    const BgraImage shown = screen.compose(area);
    int differing = 0;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) {
        const Point inside{x - 100, y - 100};
        const bool kept = x >= 100 && x < 500 && y >= 100 && y < 400 &&
                          std::any_of(rects.begin(), rects.end(),
                                      [&](const Rect& part) { return part.contains(inside); });
        const BgraImage& expected = kept ? painted : beneath;
        if (shown.pixel(x - area.left, y - area.top) !=
            expected.pixel(x - area.left, y - area.top)) {
          ++differing;
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }
  screen.set_client_content_source({});
}

TEST(PngDecoder, ReadsBackWhatTheEncoderWroteAndRefusesWhatIsNoPng) {
  BgraImage image = two_columns(6, 3, blue, 0x80FF8000u);
  auto encoded = platform::standin::encode_png(image);
  ASSERT_TRUE(encoded);
  struct Case {
    const char* name;
    std::string bytes;
    bool decodes;
  };
  const Case cases[] = {
      {"the encoder's PNG", std::string(encoded->begin(), encoded->end()), true},
      {"empty bytes", "", false},
      {"text", "not an image at all", false},
      {"a PNG cut short", std::string(encoded->begin(), encoded->begin() + 40), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = platform::standin::decode_png(c.bytes);
    ASSERT_EQ(decoded.has_value(), c.decodes) << (decoded ? "" : decoded.error());
    if (!decoded) continue;
    EXPECT_EQ(decoded->width, image.width);
    EXPECT_EQ(decoded->height, image.height);
    EXPECT_EQ(decoded->pixels, image.pixels);
  }
}

}  // namespace

namespace {

// Pixels deflate cannot shrink (the encoder's stored blocks), from a fixed seed.
BgraImage noise(int width, int height) {
  BgraImage image(width, height);
  std::uint32_t state = 0x9E3779B9u;
  for (std::uint8_t& byte : image.pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  return image;
}

TEST(PngEncoder, AnyPicturesPixelsAndAlphaComeBackExactly) {
  BgraImage gradient(300, 200);
  for (int y = 0; y < gradient.height; ++y) {
    for (int x = 0; x < gradient.width; ++x) {
      gradient.set_pixel(x, y,
                         (static_cast<std::uint32_t>(x + y) & 0xFFu) << 24 |
                             static_cast<std::uint32_t>(x) << 16 | 0x8000u |
                             static_cast<std::uint32_t>(y));
    }
  }
  struct Case {
    const char* name;
    BgraImage image;
  };
  const Case cases[] = {
      {"one translucent pixel", BgraImage(1, 1, 0x40102030u)},
      {"a screen of one colour", BgraImage(1920, 1080, 0xFF336699u)},
      {"a screen of noise", noise(1920, 1080)},
      {"one long row", noise(8192, 1)},
      {"one tall column", noise(1, 4096)},
      {"a gradient with varying alpha", gradient},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto encoded = platform::standin::encode_png(c.image);
    ASSERT_TRUE(encoded) << encoded.error();
    auto decoded = platform::standin::decode_png(std::string(encoded->begin(), encoded->end()));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, c.image.width);
    EXPECT_EQ(decoded->height, c.image.height);
    EXPECT_TRUE(decoded->pixels == c.image.pixels);
  }
}

// The taskbar draws each notification icon's own bitmap in the icon's
// rectangle: its opaque pixels as given, its transparent ones letting the
// screen show through; an ordinary window lies under the taskbar, a topmost
// one over it.
TEST(ScreenContent, TheTaskbarDrawsEachNotificationIconsBitmap) {
  struct Case {
    const char* name;
    std::optional<bool> cover_topmost;  // no cover, an ordinary one, a topmost one
    std::uint32_t opaque_half;
    std::uint32_t transparent_half;
  };
  const std::uint32_t wallpaper = platform::standin::ScreenModel::wallpaper_argb;
  const Case cases[] = {
      {"on the bare desktop", std::nullopt, red, wallpaper},
      {"over an ordinary window", false, red, plain_window},
      {"under a topmost window", true, plain_window, plain_window},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ManualClock clock;
    platform::standin::DesktopScope scope(clock);
    use_one_monitor(scope.desktop());
    const Hwnd owner = make_framed_window(Rect{10, 10, 110, 110});
    ASSERT_TRUE(owner);
    // Four by four: the left half opaque red, the right half transparent.
    constexpr int side = 4;
    std::vector<std::uint8_t> and_mask(side * side, 0);
    std::vector<std::uint8_t> bgra(side * side * 4, 0);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side / 2; ++x) {
        std::uint8_t* pixel = &bgra[static_cast<std::size_t>(y * side + x) * 4];
        pixel[2] = 0xFF;
        pixel[3] = 0xFF;
      }
      for (int x = side / 2; x < side; ++x) and_mask[static_cast<std::size_t>(y * side + x)] = 1;
    }
    const auto icon = platform::create_icon(side, side, and_mask, bgra);
    ASSERT_TRUE(icon);
    platform::NotifyIconData data;
    data.hwnd = owner;
    data.uid = 1;
    data.flags = platform::nif::icon;
    data.icon = *icon;
    ASSERT_TRUE(platform::shell_notify_icon(platform::nim::add, data));
    const auto place = platform::shell_notify_icon_get_rect(
        platform::NotifyIconIdentifier{owner, 1, std::nullopt});
    ASSERT_TRUE(place);
    if (c.cover_topmost) {
      const Hwnd cover = make_framed_window(
          Rect{place->left - 50, place->top - 50, place->right + 50, place->bottom + 50});
      ASSERT_TRUE(cover);
      if (*c.cover_topmost) {
        ASSERT_TRUE(platform::set_window_pos(cover, platform::hwnd_topmost, 0, 0, 0, 0,
                                             platform::swp::nomove | platform::swp::nosize));
      }
    }
    const BgraImage shown = platform::standin::screen_model(scope.desktop()).compose(*place);
    ASSERT_EQ(shown.width, place->width());
    const int middle = shown.height / 2;
    EXPECT_EQ(shown.pixel(1, middle), c.opaque_half);
    EXPECT_EQ(shown.pixel(shown.width / 2 - 1, middle), c.opaque_half);
    EXPECT_EQ(shown.pixel(shown.width / 2 + 1, middle), c.transparent_half);
    EXPECT_EQ(shown.pixel(shown.width - 1, 0), c.transparent_half);
    platform::destroy_icon(*icon);
  }
}

}  // namespace
