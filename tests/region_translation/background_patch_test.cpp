// Background patches: the inpainted fill and its tone, and how the cache
// follows the snapshots (kept, remade, pruned, failures remembered).
#include "src/region_translation/background_patch.h"

#include <gtest/gtest.h>

#include "src/image_codec/bmp_codec.h"
#include "tests/support/test_files.h"

namespace velquist_lib::region_translation {
namespace {

// Checks how a text block's background is rebuilt from the pixels around it, and how long the
// cache holds on to the result. The estimation tests paint small frames in memory, whereas the
// cache tests write them as BMP files, because a block refers to its frame by path. Each cache
// test updates one cache several times, so every step depends on what the step before left there.
// The grey frames carry the same byte in all four channels, alpha included.
image_codec::RgbaImage filled(std::uint32_t width, std::uint32_t height, std::uint8_t tone) {
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, tone)};
}

// Colours the half-open area from x to x + width and y to y + height, and leaves alpha as it was.
// Nothing is clipped, so the rectangle must lie inside the image; a negative origin would wrap to
// a huge unsigned index.
void paint(image_codec::RgbaImage& image, PhysicalRect rect, std::array<std::uint8_t, 3> rgb) {
  for (std::uint32_t y = rect.y; y < rect.y + rect.height; ++y)
    for (std::uint32_t x = rect.x; x < rect.x + rect.width; ++x)
      for (int c = 0; c < 3; ++c) image.pixels[(std::size_t{y} * image.width + x) * 4 + c] = rgb[c];
}

TEST(RegionTranslationBackgroundPatch, TextIsReplacedByItsSurroundingsAndGetsAContrastingTone) {
  // Black "text" on a page whose left half is white and right half light grey.
  image_codec::RgbaImage frame = filled(60, 30, 255);
  paint(frame, {30, 0, 30, 30}, {220, 220, 220});
  // The bar covers columns 10 to 49 and the page changes at column 30, so half of the text lies on
  // white and half on grey. The block is exactly the bar, which means that no background pixel
  // inside it can be copied.
  paint(frame, {10, 10, 40, 10}, {0, 0, 0});
  auto patch = estimate_block_background_patch(frame, {10, 10, 40, 10});
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->width, 40u);
  EXPECT_EQ(patch->height, 10u);
  EXPECT_EQ(patch->text_tone, RegionTranslationTextTone::dark);
  // Four bytes make a pixel. Checking the first one is enough for the colour because the page and
  // the text are grey, with equal channels.
  for (std::size_t i = 0; i < patch->bgra.size(); i += 4) {
    ASSERT_GE(patch->bgra[i], 220) << "no text left at " << i / 4;
    ASSERT_EQ(patch->bgra[i + 3], 255);
  }
  EXPECT_EQ(patch->bgra[0], 255) << "the left end takes the white around it";
  // Index 39 is the last pixel of the patch's first row, frame column 10 + 39 = 49, next to the
  // grey.
  EXPECT_EQ(patch->bgra[(39) * 4], 220) << "the right end takes the grey";

  image_codec::RgbaImage dark = filled(20, 20, 0);
  auto on_black = estimate_block_background_patch(dark, {5, 5, 5, 5});
  ASSERT_TRUE(on_black);
  EXPECT_EQ(on_black->text_tone, RegionTranslationTextTone::light);
}

TEST(RegionTranslationBackgroundPatch, ARectangleOffTheFrameOrCoveringItAllHasNoPatch) {
  const image_codec::RgbaImage frame = filled(20, 10, 128);
  // Column 20 is one past the last column of a frame 20 wide. The next rectangle ends at -10 + 10
  // = 0, so it doesn't overlap the frame either.
  EXPECT_FALSE(estimate_block_background_patch(frame, {20, 0, 5, 5}));
  EXPECT_FALSE(estimate_block_background_patch(frame, {-10, 0, 10, 5}));
  // A block over the whole frame leaves no surrounding pixel to fill from. The larger rectangle
  // after it comes to the same once cut to the frame.
  EXPECT_FALSE(estimate_block_background_patch(frame, {0, 0, 20, 10}));
  EXPECT_FALSE(estimate_block_background_patch(frame, {-5, -5, 40, 40}));
  // At the left edge the window starts at column 0: still a patch, clipped.
  auto edge = estimate_block_background_patch(frame, {-3, 2, 8, 4});
  ASSERT_TRUE(edge);
  // Columns -3 to 4 are asked for and 0 to 4 exist, so the patch is 5 wide: its size follows the
  // clipped rectangle, not the requested one.
  EXPECT_EQ(edge->width, 5u);
  EXPECT_EQ(edge->bgra[0], 128);
}

TEST(RegionTranslationBackgroundPatch, TheToneFollowsTheLuminanceContrast) {
  struct Case {
    std::uint8_t grey;
    RegionTranslationTextTone tone;
  };
  // Greys 90 and 140 enclose the point where the tone switches. By the WCAG contrast ratio, grey
  // 140 stands at about 6.2 to 1 against black and 3.4 to 1 against white, so dark text reads
  // better; for grey 90 it is about 3.0 against 6.9.
  for (const Case& c :
       {Case{255, RegionTranslationTextTone::dark}, Case{0, RegionTranslationTextTone::light},
        Case{90, RegionTranslationTextTone::light}, Case{140, RegionTranslationTextTone::dark}}) {
    const std::vector<std::uint8_t> pixels = {c.grey, c.grey, c.grey, 255};
    EXPECT_EQ(contrasting_text_tone(pixels), c.tone) << int{c.grey};
  }
}

// Owns the folder of the frame files, so it must live as long as an update may still read a path
// that write returned.
struct Frames {
  test_support::TempFolder folder;
  std::string write(const image_codec::RgbaImage& image, const char* name) {
    const auto path = folder.root() / name;
    const std::vector<std::uint8_t> bmp = image_codec::encode_bmp(image).value();
    // The view is given its length because BMP data contains zero bytes, at which a plain C string
    // would end.
    test_support::write_bytes(
        path, std::string_view(reinterpret_cast<const char*>(bmp.data()), bmp.size()));
    return path.string();
  }
};

RegionTranslationOverlayBlock block(std::string id, PhysicalRect rect, std::string frame_id,
                                    std::string path) {
  RegionTranslationOverlayBlock b;
  b.id = std::move(id);
  b.rect = rect;
  b.source_frame = RegionTranslationSourceFrame{std::move(frame_id), {}, std::move(path)};
  return b;
}

// The default for the active list is no list at all, which the cache treats differently from an
// empty list.
RegionTranslationOverlaySnapshot snapshot_of(std::vector<RegionTranslationOverlaySession> sessions,
                                             std::optional<std::vector<std::string>> active = {}) {
  RegionTranslationOverlaySnapshot s;
  s.sessions = std::move(sessions);
  s.active_session_ids = std::move(active);
  return s;
}

RegionTranslationOverlaySession session(std::string id,
                                        std::vector<RegionTranslationOverlayBlock> blocks) {
  RegionTranslationOverlaySession s;
  s.session_id = std::move(id);
  s.blocks = std::move(blocks);
  return s;
}

TEST(RegionTranslationPatchCache, EntriesAreKeptWhileFrameAndRectStayAndRemadeOtherwise) {
  Frames frames;
  const std::string path = frames.write(filled(40, 20, 200), "frame.bmp");
  RegionTranslationPatchCache cache;
  estimate_region_translation_background_patch(
      snapshot_of({session(
          "s", {block("a", {5, 5, 10, 5}, "f1", path), block("outside", {100, 0, 5, 5}, "f1", path),
                block("unleased", {5, 5, 5, 5}, "f1", "")})}),
      cache);
  // Blocks that got no patch have entries as well. That is how a failure is remembered, so the
  // size says nothing about how many patches exist.
  ASSERT_EQ(cache.size(), 3u);
  EXPECT_TRUE(cache.at({"s", "a"}).patch);
  EXPECT_FALSE(cache.at({"s", "outside"}).patch);
  EXPECT_FALSE(cache.at({"s", "unleased"}).patch);

  // The file is gone: an entry kept from before is not remade, a moved block is.
  std::filesystem::remove(path);
  // With the file deleted, any new estimate has to fail, so a patch still present afterwards can
  // only be the earlier one. Block "outside" moved from x 100 to 101 and is tried again.
  estimate_region_translation_background_patch(
      snapshot_of({session("s", {block("a", {5, 5, 10, 5}, "f1", path),
                                 block("outside", {101, 0, 5, 5}, "f1", path)})}),
      cache);
  EXPECT_TRUE(cache.at({"s", "a"}).patch) << "same frame and rect: kept";
  EXPECT_FALSE(cache.at({"s", "outside"}).patch);
  EXPECT_FALSE(cache.contains({"s", "unleased"})) << "no longer listed";
  estimate_region_translation_background_patch(
      snapshot_of({session("s", {block("a", {5, 5, 10, 5}, "f2", path)})}), cache);
  // The rectangle is unchanged, so the frame id alone makes the old patch invalid. The entry
  // stays, now without a patch.
  EXPECT_FALSE(cache.at({"s", "a"}).patch) << "a new frame id remakes it";
}

TEST(RegionTranslationPatchCache, ActiveSessionsDecideWhatSurvivesAbsentSessions) {
  Frames frames;
  const std::string path = frames.write(filled(40, 20, 10), "frame.bmp");
  RegionTranslationPatchCache cache;
  // Both sessions have a block "a", so two entries show that the key joins session id and block
  // id.
  estimate_region_translation_background_patch(
      snapshot_of({session("s1", {block("a", {5, 5, 5, 5}, "f", path)}),
                   session("s2", {block("a", {5, 5, 5, 5}, "f", path)})}),
      cache);
  ASSERT_EQ(cache.size(), 2u);
  estimate_region_translation_background_patch(snapshot_of({}), cache);
  EXPECT_EQ(cache.size(), 2u) << "without activeSessionIds absent sessions keep theirs";
  // The active list is enough to keep an entry: s2 survives although the snapshot holds no
  // sessions.
  estimate_region_translation_background_patch(snapshot_of({}, std::vector<std::string>{"s2"}),
                                               cache);
  EXPECT_FALSE(cache.contains({"s1", "a"}));
  EXPECT_TRUE(cache.contains({"s2", "a"}));
  RegionTranslationOverlayBlock flat = block("a", {5, 5, 5, 5}, "f", path);
  flat.source_frame.reset();
  estimate_region_translation_background_patch(snapshot_of({session("s2", {flat})}), cache);
  EXPECT_TRUE(cache.empty()) << "a block without a source frame loses its entry";
  // Session s3 is missing from the active list and still gets its entry, because pruning by the
  // list comes before the snapshot's own blocks are handled.
  estimate_region_translation_background_patch(
      snapshot_of({session("s3", {block("a", {5, 5, 5, 5}, "f", path)})},
                  std::vector<std::string>{}),
      cache);
  EXPECT_EQ(cache.size(), 1u) << "an empty list empties the cache before new entries are made";
}

}  // namespace
}  // namespace velquist_lib::region_translation
