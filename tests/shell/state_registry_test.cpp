#include "src/shell/state_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace app_states {
struct RunModeState {
  int mode = 0;
};
struct NeverRegistered {};
}  // namespace app_states

namespace shell {
namespace {

TEST(StateRegistry, LooksUpEachTypeFromAnyThread) {
  StateRegistry registry;
  registry.manage<app_states::RunModeState>(app_states::RunModeState{7});
  registry.manage<std::atomic<bool>>(false);
  registry.manage<std::string>("text");

  std::vector<std::thread> threads;
  std::atomic<int> seen{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (registry.get<app_states::RunModeState>().mode == 7 &&
          registry.get<std::string>() == "text")
        ++seen;
      registry.get<std::atomic<bool>>().store(true);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(seen.load(), 4);
  EXPECT_TRUE(registry.get<std::atomic<bool>>().load());
  EXPECT_EQ(registry.try_get<app_states::NeverRegistered>(), nullptr);
  EXPECT_EQ(registry.type_names().front(), "app_states::RunModeState");
}

// The refused second value is dropped at once; the first stays registered.
TEST(StateRegistry, TryManageRefusesATakenTypeAndDropsTheNewValue) {
  StateRegistry registry;
  auto* first = registry.try_manage<app_states::RunModeState>(app_states::RunModeState{1});
  ASSERT_NE(first, nullptr);
  auto witness = std::make_shared<int>(0);
  EXPECT_NE(registry.try_manage<std::shared_ptr<int>>(witness), nullptr);
  EXPECT_EQ(registry.try_manage<std::shared_ptr<int>>(witness), nullptr);
  EXPECT_EQ(witness.use_count(), 2) << "only the registered copy holds it";
  EXPECT_EQ(registry.try_manage<app_states::RunModeState>(app_states::RunModeState{2}), nullptr);
  EXPECT_EQ(&registry.get<app_states::RunModeState>(), first);
  EXPECT_EQ(first->mode, 1);
}

TEST(StateRegistryDeathTest, SecondRegistrationOfATypeIsFatalAndNamesIt) {
  EXPECT_DEATH(
      {
        StateRegistry registry;
        registry.manage<app_states::RunModeState>();
        registry.manage<app_states::RunModeState>();
      },
      "state type app_states::RunModeState is already registered");
}

TEST(StateRegistryDeathTest, LookupOfAnUnregisteredTypeIsFatalAndNamesIt) {
  EXPECT_DEATH(
      {
        StateRegistry registry;
        registry.manage<app_states::RunModeState>();
        (void)registry.get<app_states::NeverRegistered>();
      },
      "state type app_states::NeverRegistered was looked up but never registered");
}

}  // namespace
}  // namespace shell
