// The toolbar's intent requests checked in their order, and the payload's
// shape.
#include "src/region_translation/translation_intents.h"

#include <gtest/gtest.h>

namespace velquist_lib::region_translation {
namespace {

using Intent = RegionTranslationIntent;

TEST(RegionTranslationToolbarIntent, RequestsAreCheckedInOrder) {
  struct Case {
    const char* what;
    RegionTranslationToolbarIntentRequest request;
    std::string error;  // empty: accepted
  };
  const PhysicalRect region{10, 20, 30, 40};
  const std::string id160(160, 's');
  const Case cases[] = {
      {"a plain pause", {"s1", Intent::pause, {}, {}}, ""},
      {"160 bytes after trimming", {"  " + id160 + " ", Intent::close, {}, {}}, ""},
      {"161 bytes",
       {id160 + "x", Intent::close, {}, {}},
       "region translation session id is invalid"},
      {"spaces only",
       {" \t\u00a0", Intent::close, {}, {}},
       "region translation session id is invalid"},
      {"a value of 512 bytes",
       {"s", Intent::select_ocr_language, std::string(511, ' ') + "x", {}},
       ""},
      {"a value of 513 bytes, mostly blank",
       {"s", Intent::select_ocr_language, std::string(512, ' ') + "x", {}},
       "region translation intent value is too long"},
      {"moveCommit without a region",
       {"s", Intent::move_commit, {}, {}},
       "region translation move intent region is invalid"},
      {"pause with a region",
       {"s", Intent::pause, {}, region},
       "region translation move intent region is invalid"},
      {"moveUpdate with no width",
       {"s", Intent::move_update, {}, PhysicalRect{1, 1, 0, 5}},
       "region translation move intent region is empty"},
      {"selectTargetLanguage without a value",
       {"s", Intent::select_target_language, {}, {}},
       "region translation selection intent value is invalid"},
      {"close with a value",
       {"s", Intent::close, "x", {}},
       "region translation selection intent value is invalid"},
      {"a blank value",
       {"s", Intent::select_ocr_language, "   ", {}},
       "region translation selection intent value is empty"},
      {"the region is checked before the value",
       {"s", Intent::pause, "x", region},
       "region translation move intent region is invalid"},
  };
  for (const Case& c : cases) {
    auto payload = toolbar_intent_payload(c.request);
    if (c.error.empty()) {
      EXPECT_TRUE(payload) << c.what << ": " << payload.error();
    } else {
      ASSERT_FALSE(payload) << c.what;
      EXPECT_EQ(payload.error(), c.error) << c.what;
    }
  }
}

TEST(RegionTranslationToolbarIntent, ThePayloadTrimsTheSessionAndLeavesAbsentMembersOut) {
  auto move = toolbar_intent_payload({"  s1 ", Intent::move_start, {}, PhysicalRect{-5, 0, 9, 9}});
  ASSERT_TRUE(move);
  EXPECT_EQ(to_json(*move).dump(), R"({"sessionId":"s1","source":"toolbar","intent":"moveStart",)"
                                   R"("region":{"x":-5,"y":0,"width":9,"height":9}})");
  auto select = toolbar_intent_payload({"s1", Intent::select_ocr_service, " ocr-x ", {}});
  ASSERT_TRUE(select);
  EXPECT_EQ(
      to_json(*select).dump(),
      R"({"sessionId":"s1","source":"toolbar","intent":"selectOcrService","value":" ocr-x "})");
  RegionTranslationIntentPayload native{
      "s", RegionTranslationIntentSource::native, Intent::toggle_original, {}, {}};
  EXPECT_EQ(to_json(native).dump(),
            R"({"sessionId":"s","source":"native","intent":"toggleOriginal"})");
}

TEST(RegionTranslationToolbarIntent, TheRequestDecodesNamesCaseSensitively) {
  auto ok = core::decode_json<RegionTranslationToolbarIntentRequest>(
      core::Json::parse(R"({"sessionId":"s","intent":"selectTranslationProvider","value":null})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->intent, Intent::select_translation_provider);
  EXPECT_FALSE(ok->value);
  auto unknown = core::decode_json<RegionTranslationToolbarIntentRequest>(
      core::Json::parse(R"({"sessionId":"s","intent":"Pause"})"));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("unknown variant `Pause`"), std::string::npos);
  auto missing = core::decode_json<RegionTranslationToolbarIntentRequest>(
      core::Json::parse(R"({"sessionId":"s"})"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `intent`"), std::string::npos);
}

}  // namespace
}  // namespace velquist_lib::region_translation
