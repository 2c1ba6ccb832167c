// The cursor-region records read from the renderer's JSON: each names itself
// in what a short array or a value of another type expected.
#include "src/ocr_geometry/cursor_region_records.h"

#include <gtest/gtest.h>

namespace velquist_lib::ocr_geometry {
namespace {

template <class T>
std::string read_error(const char* json) {
  auto read = core::decode_json<T>(core::parse_json(json).value());
  return read ? "ok" : read.error().message;
}

TEST(CursorRegionRecords, AShortArrayOrAnotherTypeNamesTheRecord) {
  struct Case {
    std::string (*read)(const char*);
    const char* json;
    const char* expected;
  };
  const Case cases[] = {
      {read_error<CursorTextTargetIdentity>, "[]",
       "invalid length 0, expected struct CursorTextTargetIdentity with 1 element"},
      {read_error<CursorTextTargetIdentity>, R"(["a","b"])",
       "invalid length 2, expected fewer elements in array"},
      {read_error<CursorTextTargetIdentity>, "7",
       "invalid type: integer `7`, expected struct CursorTextTargetIdentity"},
      {read_error<DesktopPoint>, R"(["windows-monitor-1"])",
       "invalid length 1, expected struct DesktopPoint with 2 elements"},
      {read_error<LogicalRect>, "[1,2,3]",
       "invalid length 3, expected struct LogicalRect with 4 elements"},
      {read_error<ImagePoint>, "[1]",
       "invalid length 1, expected struct ImagePoint with 2 elements"},
      {read_error<ImagePoint>, "null", "invalid type: null, expected struct ImagePoint"},
      {read_error<CursorRegionProjection>, R"(["horizontal"])",
       "invalid length 1, expected struct CursorRegionProjection with 7 elements"},
      {read_error<CursorTextTargetIdentity>, R"(["00000000000000ff"])", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

}  // namespace
}  // namespace velquist_lib::ocr_geometry
