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

// Start-up reads only these two entries: they are what the full snapshot says of them.
TEST(ProcessSnapshot, TheCallerAndItsParentAloneAreTheFullSnapshotsEntries) {
  const std::uint32_t self = platform::current_process_id();
  auto pair = platform::snapshot_process_and_parent(self);
  ASSERT_TRUE(pair) << pair.error().text();
  auto snapshot = platform::snapshot_processes();
  ASSERT_TRUE(snapshot) << snapshot.error().text();
  ASSERT_EQ(pair->size(), 2u);
  for (const auto& entry : *pair) {
    const auto full = std::find_if(snapshot->begin(), snapshot->end(), [&](const auto& other) {
      return other.process_id == entry.process_id;
    });
    ASSERT_NE(full, snapshot->end()) << entry.process_id;
    EXPECT_EQ(entry.parent_process_id, full->parent_process_id) << entry.process_id;
    EXPECT_EQ(entry.executable_name, full->executable_name) << entry.process_id;
  }
  EXPECT_EQ((*pair)[0].process_id, self);
  EXPECT_EQ((*pair)[1].process_id, (*pair)[0].parent_process_id);
}

TEST(ProcessSnapshot, AProcessThatIsNotRunningHasNoEntries) {
  auto pair = platform::snapshot_process_and_parent(0xFFFFFFF0u);
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_TRUE(pair->empty());
}

}  // namespace
