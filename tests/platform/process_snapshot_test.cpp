#include "src/platform/process_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/platform/environment.h"

namespace {

TEST(ProcessSnapshot, HoldsTheCallerAndItsParent) {
  auto snapshot = platform::snapshot_processes();
  ASSERT_TRUE(snapshot) << snapshot.error().text();
  const std::uint32_t self = platform::current_process_id();
  const auto own = std::find_if(snapshot->begin(), snapshot->end(),
                                [&](const auto& entry) { return entry.process_id == self; });
  ASSERT_NE(own, snapshot->end());
  EXPECT_EQ(own->executable_name, platform::current_executable_path()->filename().string());
  const auto parent = std::find_if(snapshot->begin(), snapshot->end(), [&](const auto& entry) {
    return entry.process_id == own->parent_process_id;
  });
  ASSERT_NE(parent, snapshot->end());
  EXPECT_FALSE(parent->executable_name.empty());
}

}  // namespace
