// What the Task Scheduler answers for the calls the companion makes when no
// task of the product is registered: the root folder opens, a folder or task
// that is not there is a not-found HRESULT.
#include <gtest/gtest.h>

#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/task_scheduler.h"
#include "tests/support/test_files.h"

namespace {

namespace ts = platform::task_scheduler;

class TaskSchedulerContract : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_root_ = platform::environment_variable("VELQUIST_STANDIN_ROOT");
    (void)platform::set_environment_variable("VELQUIST_STANDIN_ROOT", root_.path().string());
  }
  void TearDown() override {
    (void)platform::set_environment_variable("VELQUIST_STANDIN_ROOT", previous_root_.value_or(""));
  }

 private:
  test_support::TempFolder root_{"velquist-task-scheduler-"};
  std::optional<std::string> previous_root_;
};

TEST_F(TaskSchedulerContract, WhatIsNotRegisteredIsNotFound) {
  auto apartment = ts::ComApartment::enter_single_threaded();
  ASSERT_TRUE(apartment) << std::hex << apartment.error().code;
  auto service = ts::TaskService::create();
  ASSERT_TRUE(service) << std::hex << service.error().code;
  ASSERT_TRUE(service->connect());
  auto root = service->get_folder("\\");
  ASSERT_TRUE(root) << std::hex << root.error().code;
  auto task = root->get_task("vq-contract-" + core::new_uuid_v4_text());
  ASSERT_FALSE(task);
  EXPECT_TRUE(ts::is_not_found(task.error())) << std::hex << task.error().code;
  auto folder = service->get_folder("\\vq-contract-" + core::new_uuid_v4_text());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(ts::is_not_found(folder.error())) << std::hex << folder.error().code;
}

}  // namespace
