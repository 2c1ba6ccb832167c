// Stopping and revoking the administrator task in the stand-in Task
// Scheduler this test shares with the companion, whose running instances are
// real processes: one that ends when stopped, one that never does.

#include "installer_lifecycle_helper/administrator_task.h"

#include <gtest/gtest.h>

#include "installer_lifecycle_helper/stage_failure.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/task_scheduler_store.h"
#include "tests/installer_lifecycle_helper/companion_processes.h"
#include "tests/installer_lifecycle_helper/companion_sandbox.h"

namespace {

namespace ilh = installer_lifecycle_helper;
using companion_test::HeldProcess;
using companion_test::Sandbox;

std::string task_folder() {
  return *ilh::administrator_task_folder(*platform::current_process_user_sid());
}

TEST(CompanionAdministratorTask, FolderFollowsTheUserSid) {
  struct Case {
    std::string sid;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases = {
      {"S-1-5-21-1-2-3-1001", "\\Velquist-S-1-5-21-1-2-3-1001"},
      {"S-1-5-18", "\\Velquist-S-1-5-18"},
      {"S-1-", std::nullopt},
      {"S-2-5-18", std::nullopt},
      {"s-1-5-18", std::nullopt},
      {"S-1-5-18 ", std::nullopt},
      {"S-1-5-x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ilh::administrator_task_folder(c.sid), c.folder) << c.sid;
}

TEST(CompanionAdministratorTask, StopEndsTheRunningInstanceAndRevokeRemovesTaskAndFolder) {
  Sandbox sandbox;
  ASSERT_TRUE(platform::standin::register_standin_task(task_folder(), "com.velquist"));
  HeldProcess instance("exec sleep 60");
  ASSERT_TRUE(
      platform::standin::add_standin_task_instance(task_folder(), "com.velquist", instance.pid()));

  const auto stopped = sandbox.run({"stop-administrator-task", "--bundle-id", "com.velquist"});
  EXPECT_EQ(stopped.exit_code, 0);
  EXPECT_EQ(stopped.standard_output, "stopped\n");
  EXPECT_TRUE(instance.ended_within(std::chrono::seconds(60)));
  EXPECT_TRUE(platform::standin::standin_task_exists(task_folder(), "com.velquist"))
      << "stop deletes nothing";

  const auto revoked = sandbox.run({"revoke-administrator-task", "--bundle-id", "com.velquist"});
  EXPECT_EQ(revoked.exit_code, 0);
  EXPECT_EQ(revoked.standard_output, "revoked\n");
  EXPECT_FALSE(platform::standin::standin_task_exists(task_folder(), "com.velquist"));
  EXPECT_FALSE(platform::standin::standin_task_folder_exists(task_folder()));
}

TEST(CompanionAdministratorTask, RevokeKeepsAFolderThatHoldsAnotherTask) {
  Sandbox sandbox;
  ASSERT_TRUE(platform::standin::register_standin_task(task_folder(), "com.velquist"));
  ASSERT_TRUE(platform::standin::register_standin_task(task_folder(), "com.velquist.local"));
  const auto revoked = sandbox.run({"revoke-administrator-task", "--bundle-id", "com.velquist"});
  EXPECT_EQ(revoked.standard_output, "revoked\n");
  EXPECT_FALSE(platform::standin::standin_task_exists(task_folder(), "com.velquist"));
  EXPECT_TRUE(platform::standin::standin_task_exists(task_folder(), "com.velquist.local"));
}

TEST(CompanionAdministratorTask, AnInstanceThatNeverStopsGivesUpWithNine) {
  Sandbox sandbox;
  ASSERT_TRUE(platform::standin::register_standin_task(task_folder(), "com.velquist"));
  HeldProcess instance("trap '' TERM; while :; do sleep 1; done");
  ASSERT_TRUE(
      platform::standin::add_standin_task_instance(task_folder(), "com.velquist", instance.pid()));
  const std::string detail = "stage=verify_task_stopped code=still_running count=1";

  const auto stopped = sandbox.run({"stop-administrator-task", "--bundle-id", "com.velquist"});
  EXPECT_EQ(stopped.exit_code, 9);
  EXPECT_EQ(stopped.standard_output, "stop_failed " + detail + "\n");
  const auto revoked = sandbox.run({"revoke-administrator-task", "--bundle-id", "com.velquist"});
  EXPECT_EQ(revoked.exit_code, 9);
  EXPECT_EQ(revoked.standard_output, "revoke_failed " + detail + "\n");
  EXPECT_TRUE(platform::standin::standin_task_exists(task_folder(), "com.velquist"))
      << "revoke deleted nothing";
}

TEST(CompanionAdministratorTask, EachFailingStageNamesItselfAndItsCode) {
  struct Case {
    std::string call;
    std::uint32_t code;
    bool revoke;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"OpenProcessToken", 5, false, "stage=open_token code=0x80070005 message=Access is denied."},
      {"CoInitializeEx", 0x80010106u, false,
       "stage=initialize_com code=0x80010106 message=Cannot change thread mode after it is set."},
      {"CoCreateInstance", 0x80040154u, false,
       "stage=create_task_service code=0x80040154 message=Class not registered"},
      {"ITaskService::Connect", 0x80070005u, false,
       "stage=connect_task_service code=0x80070005 message=Access is denied."},
      {"ITaskService::GetFolder", 0x80070005u, false,
       "stage=open_task_folder code=0x80070005 message=Access is denied."},
      {"ITaskFolder::GetTask", 0x80004005u, false,
       "stage=open_task code=0x80004005 message=Unspecified error"},
      {"IRegisteredTask::Stop", 0x80070005u, false,
       "stage=stop_task code=0x80070005 message=Access is denied."},
      {"IRegisteredTask::GetInstances", 0x80004005u, false,
       "stage=observe_running_tasks code=0x80004005 message=Unspecified error"},
      {"IRunningTaskCollection::get_Count", 0x80004005u, false,
       "stage=count_running_tasks code=0x80004005 message=Unspecified error"},
      {"ITaskFolder::DeleteTask", 0x80070005u, true,
       "stage=delete_task code=0x80070005 message=Access is denied."},
      {"ITaskFolder::DeleteFolder", 0x80070091u, true, ""},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    ASSERT_TRUE(platform::standin::register_standin_task(task_folder(), "com.velquist"));
    auto& faults = platform::standin::current_desktop()->faults();
    faults.clear_all();
    faults.fail_next(c.call, c.code);
    const auto outcome = c.revoke ? ilh::revoke_administrator_task("com.velquist")
                                  : ilh::stop_administrator_task("com.velquist");
    faults.clear_all();
    if (c.detail.empty()) {
      EXPECT_TRUE(outcome) << c.call << ": " << (outcome ? std::string() : outcome.error());
    } else {
      ASSERT_FALSE(outcome) << c.call;
      EXPECT_EQ(outcome.error(), c.detail) << c.call;
    }
  }
}

TEST(CompanionAdministratorTask, TaskNotRunningCountsAsStopped) {
  Sandbox sandbox;
  ASSERT_TRUE(platform::standin::register_standin_task(task_folder(), "com.velquist"));
  const auto stopped = sandbox.run({"stop-administrator-task", "--bundle-id", "com.velquist"});
  EXPECT_EQ(stopped.standard_output, "stopped\n");
  // A folder without that task.
  const auto other = sandbox.run({"stop-administrator-task", "--bundle-id", "com.velquist.local"});
  EXPECT_EQ(other.standard_output, "stopped\n");
}

TEST(CompanionAdministratorTask, FailureDetailKeepsTheFirst512CharactersWithoutTrailingBlanks) {
  const std::string long_text(600, 'e');
  EXPECT_EQ(ilh::describe_stage_failure("stop_task", static_cast<platform::HResult>(0x80004005u),
                                        long_text),
            "stage=stop_task code=0x80004005 message=" + std::string(512, 'e'));
  EXPECT_EQ(ilh::describe_stage_failure("x", static_cast<platform::HResult>(0x80004005u),
                                        std::string("text \r\n\t")),
            "stage=x code=0x80004005 message=text");
  EXPECT_EQ(
      ilh::describe_stage_failure("x", static_cast<platform::HResult>(0x8004FFFFu), std::nullopt),
      "stage=x code=0x8004FFFF message=");
  EXPECT_EQ(ilh::hresult_of_last_error(0), 0);
  EXPECT_EQ(ilh::hresult_of_last_error(0x12345), static_cast<platform::HResult>(0x80072345u));
}

}  // namespace
