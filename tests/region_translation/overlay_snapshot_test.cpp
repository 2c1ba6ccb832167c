// The overlay snapshot as the renderer writes it: defaults, the refusals the
// decoding names, and the reply's fixed shape.
#include "src/region_translation/overlay_snapshot.h"

#include <gtest/gtest.h>

namespace velquist_lib::region_translation {
namespace {

core::Json monitor() {
  return core::Json::parse(R"({"id":"m1","bounds":{"x":0,"y":0,"width":1920,"height":1080},
    "workArea":{"x":0,"y":0,"width":1920,"height":1040},"isPrimary":true,"dpi":96})");
}

// Leaves out textLocations and sourceFrame, so a test that uses it unchanged also checks their
// defaults.
core::Json block() {
  return core::Json::parse(R"({"id":"b1","text":"Hallo","sourceText":"Hello",
    "rect":{"x":4,"y":5,"width":100,"height":30},
    "appearance":{"background":[250,250,250],"textTone":"dark"}})");
}

// Leaves out showOriginal to exercise its default. The ids match monitor() and the active id in
// snapshot(), so the pieces fit together.
core::Json session(core::Json blocks) {
  core::Json s = core::Json::parse(R"({"sessionId":"s1","monitorId":"m1",
    "region":{"x":10,"y":20,"width":300,"height":80},"revision":4,"activity":"ready",
    "state":"running"})");
  s["blocks"] = std::move(blocks);
  return s;
}

core::Json snapshot(core::Json sessions) {
  core::Json s{{"activeSessionId", "s1"}, {"monitors", core::Json::array({monitor()})}};
  s["sessions"] = std::move(sessions);
  return s;
}

core::Result<RegionTranslationOverlaySnapshot, core::JsonError> decode(const core::Json& json) {
  return core::decode_json<RegionTranslationOverlaySnapshot>(json);
}

TEST(RegionTranslationOverlaySnapshot, DecodesWithItsDefaults) {
  // The smallest accepted snapshot: both arrays must be there, though they may be empty, while the
  // two active-id fields may be missing.
  auto empty = decode(core::Json::parse(R"({"monitors":[],"sessions":[]})"));
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_FALSE(empty->active_session_id);
  EXPECT_FALSE(empty->active_session_ids);

  core::Json with_frame = block();
  with_frame["id"] = "b2";
  with_frame["sourceFrame"] = core::Json::parse(R"({"id":"f1","image":{"kind":"managed-image",
    "assetId":"a","leaseId":"l","width":300,"height":80,"mimeType":"image/bmp","byteSize":9}})");
  // An explicit null counts as no source frame, the same as a missing key. textLocations differs:
  // it may be missing, but null is refused in the next test.
  core::Json null_frame = block();
  null_frame["id"] = "b3";
  null_frame["sourceFrame"] = nullptr;
  core::Json full = snapshot(core::Json::array({session({block(), with_frame, null_frame})}));
  // A key the snapshot does not know must not make the decoding fail.
  full["toolbarPlacement"] = "ignored";
  full["activeSessionIds"] = {"s1"};
  auto decoded = decode(full);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->active_session_id, "s1");
  EXPECT_EQ(decoded->active_session_ids, (std::vector<std::string>{"s1"}));
  ASSERT_EQ(decoded->monitors.size(), 1u);
  // The work area is 40 shorter than the bounds (1040 against 1080), so mixing up the two
  // rectangles would fail here.
  EXPECT_EQ(decoded->monitors[0].work_area, (PhysicalRect{0, 0, 1920, 1040}));
  const RegionTranslationOverlaySession& s = decoded->sessions.at(0);
  EXPECT_FALSE(s.show_original);
  EXPECT_EQ(s.activity, RegionTranslationActivity::ready);
  ASSERT_EQ(s.blocks.size(), 3u);
  EXPECT_TRUE(s.blocks[0].text_locations.empty());
  EXPECT_FALSE(s.blocks[0].source_frame);
  ASSERT_TRUE(s.blocks[1].source_frame);
  EXPECT_EQ(s.blocks[1].source_frame->image.asset_id, "a");
  // The renderer's JSON carries a lease id but no path; the path stays empty until the overlay
  // update leases the frame.
  EXPECT_TRUE(s.blocks[1].source_frame->leased_image_path.empty());
  EXPECT_FALSE(s.blocks[2].source_frame);
  EXPECT_EQ(s.blocks[0].appearance.background, (std::array<std::uint8_t, 3>{250, 250, 250}));
}

TEST(RegionTranslationOverlaySnapshot, RefusesWhatTheRendererMustNotSend) {
  struct Case {
    const char* what;
    core::Json json;
    // Searched for as a substring, so the text around it, such as the place of the error, may
    // change without failing the test.
    const char* message_part;
  };
  // Sets a key inside the block's appearance, replacing a valid value, so the rest of the snapshot
  // stays valid and the refusal comes from that key.
  const auto with_block = [](const char* key, core::Json value) {
    core::Json b = block();
    b["appearance"][key] = std::move(value);
    return snapshot(core::Json::array({session({b})}));
  };
  // Sets a key on the session itself; the block list is empty, so no block can cause the refusal.
  const auto with_session = [](const char* key, core::Json value) {
    core::Json s = session(core::Json::array());
    s[key] = std::move(value);
    return snapshot(core::Json::array({s}));
  };
  core::Json null_locations = block();
  null_locations["textLocations"] = nullptr;
  core::Json float_dpi = snapshot(core::Json::array());
  // Equal in value to the valid 96, but stored as a floating-point number: the number's type
  // decides, not whether it has a fraction.
  float_dpi["monitors"][0]["dpi"] = 96.0;
  // Too few and too many colour components are told apart by their messages, and 256 is one past
  // what a std::uint8_t holds. Variant names are case-sensitive, so "Ready" is refused where
  // "ready" decodes. The empty object lacks both arrays, and the error names monitors.
  const Case cases[] = {
      {"null text locations", snapshot(core::Json::array({session({null_locations})})),
       "invalid type: null"},
      {"two colour components", with_block("background", {1, 2}), "expected an array of length 3"},
      {"four colour components", with_block("background", {1, 2, 3, 4}), "invalid length"},
      {"a component of 256", with_block("background", {1, 2, 256}), "invalid value"},
      {"a capital variant", with_session("activity", "Ready"), "unknown variant `Ready`"},
      {"an unknown tone", with_block("textTone", "grey"), "unknown variant `grey`"},
      {"a negative revision", with_session("revision", -1), "invalid value"},
      {"a floating-point dpi", float_dpi, "invalid type: floating point"},
      {"no monitors and no sessions", core::Json::object(), "missing field `monitors`"},
  };
  for (const Case& c : cases) {
    auto decoded = decode(c.json);
    // Fatal, because error() below may be read only when the decoding failed.
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_NE(decoded.error().message.find(c.message_part), std::string::npos)
        << c.what << ": " << decoded.error().message;
  }
}

TEST(RegionTranslationOverlaySnapshot, TheReplyAlwaysCarriesBothKeys) {
  // Comparing the dumped text fixes the key order as well as the values, and shows that a missing
  // placement is written as null rather than left out.
  EXPECT_EQ(to_json(RegionTranslationOverlayUpdateResult{}).dump(),
            R"({"crowdedSessionIds":[],"toolbarPlacement":null})");
  RegionTranslationOverlayUpdateResult result;
  result.crowded_session_ids = {"a", "b"};
  result.toolbar_placement =
      RegionTranslationToolbarPlacement{"s1", {10, 20, 240, 40}, 144, {4, 5}};
  EXPECT_EQ(to_json(result).dump(),
            R"({"crowdedSessionIds":["a","b"],"toolbarPlacement":{"sessionId":"s1",)"
            R"("rect":{"x":10,"y":20,"width":240,"height":40},"dpi":144,)"
            R"("dragThreshold":{"x":4,"y":5}}})");
  // The negative x is that of a monitor left of the primary one; it must keep its sign in both
  // rectangles.
  EXPECT_EQ(
      to_json(RegionTranslationMonitor{"m", {-5, 0, 10, 10}, {-5, 0, 10, 9}, false, 120}).dump(),
      R"({"id":"m","bounds":{"x":-5,"y":0,"width":10,"height":10},)"
      R"("workArea":{"x":-5,"y":0,"width":10,"height":9},"isPrimary":false,"dpi":120})");
}

}  // namespace
}  // namespace velquist_lib::region_translation
