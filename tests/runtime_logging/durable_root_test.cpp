#include "src/runtime_logging/durable_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using velquist_lib::runtime_logging::DurableRootCell;
using velquist_lib::runtime_logging::same_path_components;

TEST(DurableRoot, SetOnceWithItsRulesForRepeats) {
  DurableRootCell cell;
  EXPECT_EQ(cell.set("relative/root").error(),
            "active durable root must be absolute: relative/root");
  EXPECT_FALSE(cell.get());

  ASSERT_TRUE(cell.set("/data/Velquist"));
  EXPECT_TRUE(cell.set("/data/Velquist"));
  EXPECT_TRUE(cell.set("/data/Velquist/")) << "a trailing separator names the same folder";
  EXPECT_TRUE(cell.set("/data//Velquist"));
  EXPECT_EQ(
      cell.set("/data/velquist").error(),
      "active durable root already initialized as /data/Velquist, cannot change to /data/velquist");
  EXPECT_EQ(cell.set("relative").error(), "active durable root must be absolute: relative");
  EXPECT_EQ(*cell.get(), "/data/Velquist");
}

TEST(DurableRoot, PathsCompareComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/", "/a/b", true}, {"/a//b", "/a/b", true},
      {"/a/./b", "/a/b", true}, {"/a/B", "/a/b", false}, {"/a/b/c", "/a/b", false},
      {"/a", "a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_path_components(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(DurableRoot, ConcurrentFirstWritersOneWinsTheRestRaceOrCompare) {
  DurableRootCell cell;
  constexpr int writers = 8;
  std::vector<std::string> errors(writers);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      auto set = cell.set("/root/" + std::to_string(i));
      if (!set) errors[i] = set.error();
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  const std::string winner = cell.get()->string();
  int won = 0;
  for (int i = 0; i < writers; ++i) {
    if (errors[i].empty()) {
      ++won;
      EXPECT_EQ("/root/" + std::to_string(i), winner);
    } else {
      const bool raced = errors[i] == "active durable root initialization raced";
      const bool changed = errors[i] == "active durable root already initialized as " + winner +
                                            ", cannot change to /root/" + std::to_string(i);
      EXPECT_TRUE(raced || changed) << errors[i];
    }
  }
  EXPECT_EQ(won, 1);
}

}  // namespace
