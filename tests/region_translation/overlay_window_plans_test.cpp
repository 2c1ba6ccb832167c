// Window plans, placeholder grips and the toolbar's place, held against the
// positions worked out by hand.
#include "src/region_translation/overlay_window_plans.h"

#include <gtest/gtest.h>

namespace velquist_lib::region_translation {
namespace {

// Without a work area of its own the monitor offers its full bounds. A monitor whose bounds start
// at 0,0 counts as the primary one.
RegionTranslationMonitor monitor(std::string id, PhysicalRect bounds, std::uint32_t dpi = 96,
                                 std::optional<PhysicalRect> work = std::nullopt) {
  return {std::move(id), bounds, work.value_or(bounds), bounds.x == 0 && bounds.y == 0, dpi};
}

// Gives the session one block, so a test can tell whether a plan kept the blocks or left them out.
RegionTranslationOverlaySession session(std::string id, std::string monitor_id,
                                        PhysicalRect region) {
  RegionTranslationOverlaySession s;
  s.session_id = std::move(id);
  s.monitor_id = std::move(monitor_id);
  s.region = region;
  RegionTranslationOverlayBlock block;
  block.id = "b";
  block.text = "Hallo";
  s.blocks.push_back(block);
  return s;
}

TEST(RegionTranslationToolbarPlacement, SitsAboveTheRegionInsideTheWorkArea) {
  struct Case {
    const char* what;
    std::uint32_t dpi;
    PhysicalRect work;
    std::int32_t rx, ry;
    PhysicalRect expected;
  };
  const PhysicalRect wide{0, 0, 2560, 1400};
  // At 96 dpi the toolbar is 720 x 48 with a gap of 4; at 144 it is 1080 x 72 with a gap of 6, so
  // the first case gives y = 300 - 72 - 6 = 222. Pushed in from the right, x is 2560 - 1080 =
  // 1480. A work area 600 wide cuts the width to 600. In the last case 1100 - 48 - 4 = 1048 would
  // pass the bottom, so y becomes 1040 - 48 = 992.
  const Case cases[] = {
      {"above the region", 144, wide, 100, 300, {100, 222, 1080, 72}},
      {"no room above: on the region's top edge", 144, wide, 100, 40, {100, 40, 1080, 72}},
      {"pushed in from the right", 144, wide, 2000, 300, {1480, 222, 1080, 72}},
      {"left of the work area", 96, {100, 0, 1000, 700}, 20, 300, {100, 248, 720, 48}},
      {"a narrow work area", 96, {50, 0, 600, 700}, 300, 300, {50, 248, 600, 48}},
      {"dpi 0 counts as 96", 0, wide, 10, 100, {10, 48, 720, 48}},
      {"dpi 72 counts as 96", 72, wide, 10, 100, {10, 48, 720, 48}},
      {"below the work area", 96, {0, 0, 1920, 1040}, 0, 1100, {0, 992, 720, 48}},
  };
  for (const Case& c : cases) {
    RegionTranslationOverlaySnapshot snapshot;
    snapshot.active_session_id = "s";
    snapshot.monitors = {monitor("m", {0, 0, 2560, 1440}, c.dpi, c.work)};
    // The other session comes first on the same monitor, so choosing by position instead of by the
    // active id would fail.
    snapshot.sessions = {session("other", "m", {0, 0, 10, 10}),
                         session("s", "m", {c.rx, c.ry, 400, 100})};
    auto placement = compute_region_translation_toolbar_placement(snapshot, {0, 7});
    ASSERT_TRUE(placement) << c.what;
    EXPECT_EQ(placement->session_id, "s");
    EXPECT_EQ(placement->rect, c.expected) << c.what;
    // The reply carries the monitor's dpi as it was given, 0 or 72 included, although the size was
    // worked out with 96.
    EXPECT_EQ(placement->dpi, c.dpi);
    EXPECT_EQ(placement->drag_threshold.x, 1) << "raised to 1";
    EXPECT_EQ(placement->drag_threshold.y, 7);
  }
}

// Fails one lookup at a time: no active id, then an id no session has, then a session whose
// monitor is missing from the list.
TEST(RegionTranslationToolbarPlacement, NoneWithoutAnActiveSessionOnAListedMonitor) {
  RegionTranslationOverlaySnapshot snapshot;
  snapshot.monitors = {monitor("m", {0, 0, 800, 600})};
  snapshot.sessions = {session("s", "gone", {10, 10, 100, 100})};
  EXPECT_FALSE(compute_region_translation_toolbar_placement(snapshot, {4, 4}));
  snapshot.active_session_id = "nobody";
  EXPECT_FALSE(compute_region_translation_toolbar_placement(snapshot, {4, 4}));
  snapshot.active_session_id = "s";
  EXPECT_FALSE(compute_region_translation_toolbar_placement(snapshot, {4, 4}))
      << "its monitor is not listed";
}

TEST(RegionTranslationPlaceholder, ItsSizeAndGapFollowTheMonitorsDpi) {
  struct Case {
    std::uint32_t dpi;
    std::uint32_t side;
    std::int32_t gap;
  };
  // Side and gap are 28 and 4 scaled by dpi / 96: 144 gives 42 and 6, 120 gives 35 and 5. A dpi of
  // 48 would halve them but is treated as 96.
  for (const Case& c : {Case{96, 28, 4}, Case{144, 42, 6}, Case{120, 35, 5}, Case{48, 28, 4}}) {
    const RegionTranslationMonitor m = monitor("m", {0, 0, 1920, 1080}, c.dpi);
    const PhysicalRect grip =
        place_region_translation_toolbar_placeholder(m, {300, 400, 50, 50}, {});
    // The cast keeps the subtraction signed. At 144 dpi the expected y is 400 - 42 - 6 = 352.
    EXPECT_EQ(grip,
              (PhysicalRect{300, 400 - static_cast<std::int32_t>(c.side) - c.gap, c.side, c.side}))
        << c.dpi;
  }
  // At the top of the work area the grip goes inside the region's top edge.
  const RegionTranslationMonitor m =
      monitor("m", {0, 0, 1920, 1080}, 96, PhysicalRect{0, 30, 1920, 1000});
  // Above the region y would be 40 - 28 - 4 = 8, which is over the work area's top of 30, so the
  // grip takes the region's own y of 40 and not 30.
  EXPECT_EQ(place_region_translation_toolbar_placeholder(m, {500, 40, 50, 50}, {}),
            (PhysicalRect{500, 40, 28, 28}));
}

TEST(RegionTranslationPlaceholder, CandidatesGoOutwardsThenFromEachEnd) {
  // From 50 in steps of 32 come 82 and 18; 114 and -14 fall outside 0 to 100. Then come 0, 32, 64,
  // 96 from the low end and 100, 68, 36, 4 from the high end.
  EXPECT_EQ(region_translation_placeholder_candidates(50, 0, 100, 32),
            (std::vector<std::int64_t>{50, 82, 18, 0, 32, 64, 96, 100, 68, 36, 4}));
  // The preferred -5 is first brought into the range as 0. The walks from both ends meet values
  // already listed, and these are not repeated.
  EXPECT_EQ(region_translation_placeholder_candidates(-5, 0, 3, 0),
            (std::vector<std::int64_t>{0, 1, 2, 3}))
      << "a step of 0 counts as 1";
}

TEST(RegionTranslationWindowPlans, GripsAvoidTheToolbarAndEachOther) {
  const RegionTranslationMonitor m = monitor("m", {0, 0, 1920, 1080});
  // Two sessions at the same point, the toolbar above the first one's grip.
  const std::vector<RegionTranslationOverlaySession> sessions = {
      session("a", "m", {400, 400, 300, 100}), session("b", "m", {400, 400, 300, 100})};
  // Covers y 360 to 390, so it overlaps a grip at the preferred 368 and also one a step higher, at
  // 336 to 364.
  const PhysicalRect toolbar{380, 360, 100, 30};
  auto plans = build_region_translation_window_plans({m}, sessions, std::nullopt, toolbar);
  ASSERT_EQ(plans.size(), 1u);
  ASSERT_EQ(plans[0].elements.size(), 2u);
  const PhysicalRect a = plans[0].elements[0].placeholder.value();
  const PhysicalRect b = plans[0].elements[1].placeholder.value();
  EXPECT_FALSE(rects_overlap(a, toolbar));
  EXPECT_FALSE(rects_overlap(a, b));
  EXPECT_FALSE(rects_overlap(b, toolbar));
  // Moved along y in whole steps of 28 + 4 from the preferred y of 368.
  EXPECT_EQ(a, (PhysicalRect{400, 400, 28, 28}));
  // 368 and 336 hit the toolbar and 400 is taken by the first grip, so the second step down, 368 +
  // 64 = 432, is the first free place.
  EXPECT_EQ(b, (PhysicalRect{400, 432, 28, 28}));

  // With no active session every session gets a grip; the active one none.
  auto active = build_region_translation_window_plans({m}, sessions, "a", std::nullopt);
  EXPECT_FALSE(active[0].elements[0].placeholder);
  EXPECT_TRUE(active[0].elements[1].placeholder);
}

TEST(RegionTranslationWindowPlans, FullyCrowdedGripsKeepTheirPreferredPlace) {
  // A work area exactly one grip big, already taken by the toolbar.
  const RegionTranslationMonitor m =
      monitor("m", {0, 0, 800, 600}, 96, PhysicalRect{100, 100, 28, 28});
  // The grip fits at one position only, 100,100, and the toolbar covers it. The session still gets
  // a grip there, overlapping, rather than none.
  auto plans = build_region_translation_window_plans({m}, {session("a", "m", {100, 100, 50, 50})},
                                                     std::nullopt, PhysicalRect{100, 100, 28, 28});
  EXPECT_EQ(plans.at(0).elements.at(0).placeholder, (PhysicalRect{100, 100, 28, 28}));
}

TEST(RegionTranslationWindowPlans, RegionsAreShownOnEveryMonitorTheyReachWithOneGrip) {
  const RegionTranslationMonitor left = monitor("left", {-1920, 0, 1920, 1080});
  const RegionTranslationMonitor right = monitor("right", {0, 0, 1920, 1080});
  const RegionTranslationMonitor empty = monitor("empty", {1920, 0, 1280, 1024});
  // Runs from x -100 to 200, so it reaches both monitors, which meet at x = 0; its own monitor is
  // the right one.
  RegionTranslationOverlaySession spanning = session("span", "right", {-100, 500, 300, 100});
  // Its monitor id matches no listed monitor, yet its rectangle lies on the right one and is still
  // shown there.
  RegionTranslationOverlaySession stray = session("stray", "unknown", {100, 100, 200, 50});
  stray.show_original = true;
  auto plans = build_region_translation_window_plans({left, right, empty}, {spanning, stray},
                                                     std::nullopt, std::nullopt);
  ASSERT_EQ(plans.size(), 2u) << "the empty monitor gets no plan";
  EXPECT_EQ(plans[0].monitor_id, "left");
  ASSERT_EQ(plans[0].elements.size(), 1u);
  EXPECT_FALSE(plans[0].elements[0].placeholder) << "the grip is on the session's own monitor";
  EXPECT_EQ(plans[0].elements[0].blocks.size(), 1u);
  EXPECT_EQ(plans[1].monitor_id, "right");
  ASSERT_EQ(plans[1].elements.size(), 2u);
  // The region starts at x = -100, off this monitor, so the grip is moved in to x = 0; y is 500 -
  // 28 - 4 = 468.
  EXPECT_EQ(plans[1].elements[0].placeholder, (PhysicalRect{0, 468, 28, 28}));
  EXPECT_FALSE(plans[1].elements[1].placeholder) << "an unknown monitor id: no grip";
  EXPECT_TRUE(plans[1].elements[1].blocks.empty()) << "showOriginal leaves the blocks out";
  // A monitor alone makes no plan: without sessions the result is empty.
  EXPECT_TRUE(
      build_region_translation_window_plans({right}, {}, std::nullopt, std::nullopt).empty());
}

}  // namespace
}  // namespace velquist_lib::region_translation
