// The logical desktop the displays make: the primary at its own scale, each
// other display edge to edge beside one already placed; a layout whose
// displays do not touch, overlap, lack a primary or repeat a name is none.
#include "src/owner_window_state/desktop_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquist_lib::owner_window_state {
namespace {

MonitorEntry monitor(std::string name, double x, double y, double width, double height,
                     double scale) {
  const FloatRect bounds{x, y, width, height};
  return MonitorEntry{std::move(name),
                      bounds,
                      bounds,
                      scale,
                      static_cast<std::uint32_t>(width),
                      static_cast<std::uint32_t>(height)};
}

struct Placed {
  std::string id;
  FloatRect logical;
};

TEST(DesktopLayout, PlacesEachDisplayBesideOneAlreadyPlaced) {
  struct Case {
    std::string name;
    std::vector<MonitorEntry> monitors;
    std::vector<Placed> expected;  // empty: no desktop
  };
  const MonitorEntry primary = monitor("\\\\.\\DISPLAY1", 0, 0, 1920, 1080, 1);
  const std::vector<Case> cases{
      {"one-scaled",
       {monitor("\\\\.\\DISPLAY1", 0, 0, 2560, 1440, 1.5)},
       {{"windows-monitor-\\\\.\\DISPLAY1", {0, 0, 2560 / 1.5, 960}}}},
      {"left-tops-aligned",
       {primary, monitor("\\\\.\\DISPLAY2", -1920, 0, 1920, 1080, 1.5)},
       {{"windows-monitor-\\\\.\\DISPLAY1", {0, 0, 1920, 1080}},
        {"windows-monitor-\\\\.\\DISPLAY2", {-1280, 0, 1280, 720}}}},
      // Neither tops nor bottoms aligned: the offset in the neighbour's scale.
      {"right-offset",
       {primary, monitor("\\\\.\\DISPLAY2", 1920, 200, 1600, 1200, 2)},
       {{"windows-monitor-\\\\.\\DISPLAY1", {0, 0, 1920, 1080}},
        {"windows-monitor-\\\\.\\DISPLAY2", {1920, 200, 800, 600}}}},
      // Placed through a display placed earlier in the same pass.
      {"chain",
       {monitor("\\\\.\\DISPLAY3", 0, 2160, 1920, 1080, 1), primary,
        monitor("\\\\.\\DISPLAY2", 0, 1080, 1920, 1080, 2)},
       {{"windows-monitor-\\\\.\\DISPLAY1", {0, 0, 1920, 1080}},
        {"windows-monitor-\\\\.\\DISPLAY2", {0, 1080, 960, 540}},
        {"windows-monitor-\\\\.\\DISPLAY3", {0, 1620, 1920, 1080}}}},
      // Byte-wise name order: DISPLAY10 before DISPLAY2.
      {"name-order",
       {primary, monitor("\\\\.\\DISPLAY2", 1920, 0, 1920, 1080, 1),
        monitor("\\\\.\\DISPLAY10", 3840, 0, 1920, 1080, 1)},
       {{"windows-monitor-\\\\.\\DISPLAY1", {0, 0, 1920, 1080}},
        {"windows-monitor-\\\\.\\DISPLAY10", {3840, 0, 1920, 1080}},
        {"windows-monitor-\\\\.\\DISPLAY2", {1920, 0, 1920, 1080}}}},
      {"corner-only", {primary, monitor("\\\\.\\DISPLAY2", 1920, 1080, 800, 600, 1)}, {}},
      {"gap", {primary, monitor("\\\\.\\DISPLAY2", 1921, 0, 800, 600, 1)}, {}},
      {"two-hold-the-origin", {primary, monitor("\\\\.\\DISPLAY2", -10, -10, 800, 600, 1)}, {}},
      {"none-holds-the-origin", {monitor("\\\\.\\DISPLAY1", 10, 0, 800, 600, 1)}, {}},
      {"same-name", {primary, monitor("\\\\.\\DISPLAY1", 1920, 0, 800, 600, 1)}, {}},
      {"no-name", {primary, monitor(" ", 1920, 0, 800, 600, 1)}, {}},
      {"no-monitors", {}, {}},
  };
  for (const Case& c : cases) {
    const std::optional<DesktopTopology> got = lay_out_desktop(c.monitors);
    if (c.expected.empty()) {
      EXPECT_FALSE(got.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name;
    ASSERT_EQ(got->displays.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const TopologyDisplay& d = got->displays[i];
      EXPECT_EQ(d.id, c.expected[i].id) << c.name;
      EXPECT_NEAR(d.bounds.x, c.expected[i].logical.x, 1e-9) << c.name << " " << d.id;
      EXPECT_NEAR(d.bounds.y, c.expected[i].logical.y, 1e-9) << c.name << " " << d.id;
      EXPECT_NEAR(d.bounds.width, c.expected[i].logical.width, 1e-9) << c.name << " " << d.id;
      EXPECT_NEAR(d.bounds.height, c.expected[i].logical.height, 1e-9) << c.name << " " << d.id;
      EXPECT_EQ(got->projections[i].id, d.id) << c.name;
    }
  }
}

TEST(DesktopLayout, AWorkAreaFollowsItsDisplayAndMustStayInsideIt) {
  MonitorEntry second = monitor("\\\\.\\DISPLAY2", 1920, 0, 1920, 1080, 2);
  second.physical_work_area = FloatRect{1920, 0, 1920, 1040};
  const std::optional<DesktopTopology> got =
      lay_out_desktop({monitor("\\\\.\\DISPLAY1", 0, 0, 1920, 1080, 1), second});
  ASSERT_TRUE(got.has_value());
  const FloatRect& work = got->displays[1].work_area;
  EXPECT_DOUBLE_EQ(work.x, 1920);
  EXPECT_DOUBLE_EQ(work.height, 520);
  second.physical_work_area = FloatRect{1920, 0, 1920, 1090};
  EXPECT_FALSE(lay_out_desktop({monitor("\\\\.\\DISPLAY1", 0, 0, 1920, 1080, 1), second}));
}

}  // namespace
}  // namespace velquist_lib::owner_window_state
