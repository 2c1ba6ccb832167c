// How a session's previous and accepted frames move with captures, accepted
// ids and resets.
#include "src/region_translation/frame_history.h"

#include <gtest/gtest.h>

namespace velquist_lib::region_translation {
namespace {

RegionTranslationFrameFingerprint frame(std::string id, std::uint32_t width, std::uint8_t tone) {
  GrayImage thumb{width, 16, std::vector<std::uint8_t>(std::size_t{width} * 16, tone)};
  for (std::size_t i = 0; i < thumb.pixels.size(); i += 3) thumb.pixels[i] = 0;
  return {std::move(id), std::move(thumb)};
}

TEST(RegionTranslationFrameHistory, ScoresEachFrameAgainstThePreviousAndThePromotedOne) {
  RegionTranslationFrameHistory history;
  struct Step {
    const char* id;
    std::optional<std::string> accepted;
    std::uint32_t width;
    std::uint8_t tone;
    bool previous_present;
    bool previous_is_one;
    bool accepted_present;
    bool accepted_is_one;
  };
  const Step steps[] = {
      // The first frame has nothing to compare with.
      {"a", std::nullopt, 32, 200, false, false, false, false},
      // Same pixels: exactly 1 against the previous; nothing accepted yet.
      {"b", std::nullopt, 32, 200, true, true, false, false},
      // An id that is not the previous frame changes nothing.
      {"c", "a", 32, 90, true, false, false, false},
      // Accepting the previous frame (c) promotes it.
      {"d", "c", 32, 90, true, true, true, true},
      // Later frames keep comparing with c.
      {"e", std::nullopt, 32, 200, true, false, true, false},
      {"f", std::nullopt, 32, 90, true, false, true, true},
      // A new size: both scores absent until frames of that size exist.
      {"g", "f", 48, 90, false, false, false, false},
      {"h", std::nullopt, 48, 90, true, true, false, false},
  };
  for (const Step& s : steps) {
    auto scored = history.record("s1", s.accepted, frame(s.id, s.width, s.tone));
    ASSERT_TRUE(scored) << s.id;
    EXPECT_EQ(scored->to_previous.has_value(), s.previous_present) << s.id;
    EXPECT_EQ(scored->to_accepted.has_value(), s.accepted_present) << s.id;
    if (s.previous_present) {
      EXPECT_EQ(*scored->to_previous == 1.0, s.previous_is_one) << s.id;
    }
    if (s.accepted_present) {
      EXPECT_EQ(*scored->to_accepted == 1.0, s.accepted_is_one) << s.id;
    }
  }
}

TEST(RegionTranslationFrameHistory, SessionsAreApartAndAResetStartsOneAgain) {
  RegionTranslationFrameHistory history;
  ASSERT_TRUE(history.record("s1", std::nullopt, frame("a", 16, 50)));
  ASSERT_TRUE(history.record("s1", "a", frame("b", 16, 50)));
  auto other = history.record("s2", "a", frame("x", 16, 50));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->to_previous) << "another session's frames are not compared";
  history.reset("s1");
  EXPECT_FALSE(history.knows("s1"));
  EXPECT_TRUE(history.knows("s2"));
  history.reset("never-seen");
  auto again = history.record("s1", "b", frame("c", 16, 50));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->to_previous);
  EXPECT_FALSE(again->to_accepted);
}

TEST(RegionTranslationFrameHistory, AScoringErrorKeepsThePromotionAndThePreviousFrame) {
  RegionTranslationFrameHistory history;
  ASSERT_TRUE(history.record("s", std::nullopt, RegionTranslationFrameFingerprint{"empty", {}}));
  auto failed = history.record("s", "empty", RegionTranslationFrameFingerprint{"next", {}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "comparison image is empty");
  // "empty" was promoted and is still the previous frame: accepting it again
  // and scoring a picture of another size gives absent scores, no error.
  auto after = history.record("s", "next", frame("z", 16, 1));
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->to_previous);
  EXPECT_FALSE(after->to_accepted);
}

}  // namespace
}  // namespace velquist_lib::region_translation
