// Named objects between two real processes of the stand-in: the test binary
// starts itself as the other process, which takes a mutex and ends without
// releasing it, or signals an event the first one waits for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/kernel_objects.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace {

namespace wait_result = platform::wait_result;

constexpr std::uint32_t step_limit_ms = 30000;
constexpr const char* role_variable = "VQ_KERNEL_OBJECTS_PEER";

// The peer's part: "<mutex>|<ready event>|<end event>". It takes the mutex,
// says so, waits to be told, and ends without releasing it.
TEST(KernelObjectsPeer, TakesTheMutexAndEndsWithoutReleasing) {
  const auto role = platform::environment_variable(role_variable);
  if (!role) GTEST_SKIP() << "run by KernelObjectsAcrossProcesses as the other process";
  const auto first = role->find('|');
  const auto second = role->find('|', first + 1);
  const std::string mutex_name = role->substr(0, first);
  const std::string ready_name = role->substr(first + 1, second - first - 1);
  const std::string end_name = role->substr(second + 1);
  auto mutex = platform::create_mutex(mutex_name, true);
  ASSERT_TRUE(mutex);
  auto ready = platform::open_event(ready_name);
  ASSERT_TRUE(ready);
  ASSERT_TRUE(platform::set_event(*ready));
  auto end = platform::open_event(end_name);
  ASSERT_TRUE(end);
  (void)platform::wait_for_single_object(*end, step_limit_ms);
  std::_Exit(0);  // as a crash would: no release, no clean-up
}

TEST(KernelObjectsAcrossProcesses, APeersMutexIsSeenHeldAndThenAbandonedWhenItDies) {
  test_support::TempFolder root("velquist-kernel-peers-");
  const test_support::ScopedVariable standin_root("VELQUIST_STANDIN_ROOT", root.path().string());
  const std::string id = core::new_uuid_v4_text();
  const std::string mutex_name = "Local\\vq-peer-mutex-" + id;
  const std::string ready_name = "Local\\vq-peer-ready-" + id;
  const std::string end_name = "Local\\vq-peer-end-" + id;
  auto ready = platform::create_event(ready_name, false, false);
  auto end = platform::create_event(end_name, true, false);
  ASSERT_TRUE(ready && end);

  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string command = std::string(role_variable) + "='" + mutex_name + "|" + ready_name +
                              "|" + end_name + "' VELQUIST_STANDIN_ROOT='" + root.path().string() +
                              "' '" + self.string() +
                              "' --gtest_filter=KernelObjectsPeer.* >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(platform::wait_for_single_object(ready->handle, step_limit_ms).value_or(99),
            wait_result::object_0)
      << "the peer never took the mutex";

  // Held by the other process: the name exists and the mutex is not free.
  auto mutex = platform::create_mutex(mutex_name, false);
  ASSERT_TRUE(mutex);
  EXPECT_TRUE(mutex->already_existed);
  EXPECT_EQ(platform::wait_for_single_object(mutex->handle, 0).value_or(99), wait_result::timeout);

  // The peer ends holding it: this process acquires it abandoned.
  ASSERT_TRUE(platform::set_event(end->handle));
  EXPECT_EQ(platform::wait_for_single_object(mutex->handle, step_limit_ms).value_or(99),
            wait_result::abandoned);
  ASSERT_TRUE(platform::release_mutex(mutex->handle));
  ASSERT_TRUE(platform::close_handle(mutex->handle));

  // With the peer's handles gone with it and ours closed, the name is free.
  auto reopened = platform::open_mutex(mutex_name);
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().code, platform::error_code::file_not_found);
  ASSERT_TRUE(platform::close_handle(ready->handle));
  ASSERT_TRUE(platform::close_handle(end->handle));
}

}  // namespace
