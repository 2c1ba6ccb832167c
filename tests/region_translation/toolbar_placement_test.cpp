// Where the toolbar window stands: the monitor a rectangle belongs to, and
// how far and which way it grows when expanded inside that work area.
#include "src/region_translation/toolbar_placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velquist_lib::region_translation {
namespace {

using Direction = ToolbarExpansionDirection;

RegionTranslationMonitor monitor(std::string id, PhysicalRect work_area, std::uint32_t dpi = 96) {
  RegionTranslationMonitor out;
  out.id = std::move(id);
  out.bounds = work_area;
  out.work_area = work_area;
  out.dpi = dpi;
  return out;
}

// A 1920 x 1040 work area beside a 1280 x 1024 one to its right at 144 dpi.
const std::vector<RegionTranslationMonitor> monitors = {
    monitor("left", {0, 0, 1920, 1040}), monitor("right", {1920, 0, 1280, 1024}, 144)};

TEST(ToolbarPlacement, ARectangleBelongsToTheMonitorItOverlapsMostTheLaterOneOnATie) {
  struct Case {
    const char* what;
    PhysicalRect rect;
    std::optional<std::string> work_area_of;  // none: refused
  };
  const Case cases[] = {
      {"wholly on the left", {100, 100, 720, 48}, "left"},
      {"mostly on the right", {1800, 100, 720, 48}, "right"},
      {"mostly on the left", {1500, 100, 720, 48}, "left"},
      {"even across the seam", {1560, 100, 720, 48}, "right"},
      {"off every monitor", {5000, 100, 720, 48}, std::nullopt},
      {"without width", {100, 100, 0, 48}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto observed = observe_toolbar_monitor_work_areas(monitors, c.rect);
    if (!c.work_area_of) {
      ASSERT_FALSE(observed) << c.what;
      EXPECT_EQ(observed.error(), "toolbar placement does not intersect an available monitor");
      continue;
    }
    ASSERT_TRUE(observed) << c.what << ": " << observed.error();
    const auto& expected = *c.work_area_of == "left" ? monitors[0] : monitors[1];
    EXPECT_EQ(observed->work_area, expected.work_area) << c.what;
    EXPECT_EQ(observed->dpi, expected.dpi) << c.what;
  }
  EXPECT_FALSE(observe_toolbar_monitor_work_areas({}, {0, 0, 10, 10}));
}

TEST(ToolbarPlacement, ExpandsDownWhileThereIsRoomElseUpElseToTheLargerSide) {
  struct Case {
    const char* what;
    std::vector<RegionTranslationMonitor> on;
    PhysicalRect collapsed;
    std::optional<PhysicalRect> expanded;  // none: refused with `error`
    std::optional<Direction> direction;
    std::string error;
  };
  const auto single = [](PhysicalRect wa, std::uint32_t dpi = 96) {
    return std::vector<RegionTranslationMonitor>{monitor("m", wa, dpi)};
  };
  const Case cases[] = {
      {"room below",
       single({0, 0, 1920, 1040}),
       {100, 100, 720, 48},
       PhysicalRect{100, 100, 720, 360},
       Direction::down,
       ""},
      {"144 dpi: 540 pixels",
       single({0, 0, 1920, 1040}, 144),
       {100, 100, 1080, 72},
       PhysicalRect{100, 100, 1080, 540},
       Direction::down,
       ""},
      {"no room below: up, the bottom kept",
       single({0, 0, 1920, 1040}),
       {100, 900, 720, 48},
       PhysicalRect{100, 588, 720, 360},
       Direction::up,
       ""},
      {"no room either way, more below",
       single({0, 0, 1920, 300}),
       {0, 100, 720, 48},
       PhysicalRect{0, 100, 720, 200},
       Direction::down,
       ""},
      {"no room either way, more above",
       single({0, 0, 1920, 300}),
       {0, 200, 720, 48},
       PhysicalRect{0, 0, 720, 248},
       Direction::up,
       ""},
      {"equal room: down",
       single({0, 0, 1920, 296}),
       {0, 124, 720, 48},
       PhysicalRect{0, 124, 720, 172},
       Direction::down,
       ""},
      {"already as tall as the target",
       single({0, 0, 1920, 1040}),
       {0, 0, 720, 400},
       std::nullopt,
       std::nullopt,
       "toolbar monitor work area has no room to expand"},
      {"sticking out of the work area",
       single({0, 0, 1920, 1040}),
       {1500, 100, 720, 48},
       std::nullopt,
       std::nullopt,
       "toolbar placement is outside its monitor work area"},
      {"a work area below the primary's top",
       single({-1280, 200, 1280, 800}),
       {-1200, 900, 720, 48},
       PhysicalRect{-1200, 588, 720, 360},
       Direction::up,
       ""},
  };
  for (const Case& c : cases) {
    auto placed = place_region_translation_toolbar(c.on, c.collapsed);
    if (!c.expanded) {
      ASSERT_FALSE(placed) << c.what;
      EXPECT_EQ(placed.error(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(placed) << c.what << ": " << placed.error();
    EXPECT_EQ(placed->rect, *c.expanded) << c.what;
    EXPECT_EQ(placed->collapsed_rect, c.collapsed) << c.what;
    EXPECT_EQ(placed->expansion_direction, c.direction) << c.what;
    EXPECT_TRUE(placed->expanded) << c.what;
  }
}

TEST(ToolbarPlacement, ACollapsedToolbarStandsWhereItWasPutEvenPartlyOffItsWorkArea) {
  auto placed = place_collapsed_region_translation_toolbar(monitors, {1500, 100, 720, 48});
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->rect, (PhysicalRect{1500, 100, 720, 48}));
  EXPECT_EQ(placed->collapsed_rect, placed->rect);
  EXPECT_FALSE(placed->expanded);
  EXPECT_FALSE(placed->expansion_direction);
  EXPECT_EQ(placed->dpi, 96u);
  EXPECT_FALSE(place_collapsed_region_translation_toolbar(monitors, {9000, 0, 720, 48}));
}

}  // namespace
}  // namespace velquist_lib::region_translation
