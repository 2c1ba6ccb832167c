// What the Task Scheduler answers for the calls the program and its companion
// make: folders and tasks that are not there are a not-found HRESULT; a
// folder made with a descriptor and a task registered from a definition read
// back as they were given; a task run on demand starts its action with the
// parameter put for $(Arg0), elevated at the highest run level.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/task_scheduler.h"
#include "tests/platform/contract/contract_desktop.h"
#include "tests/support/eventually.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace {

// Wine's Task Scheduler reads no security descriptor back (E_NOTIMPL); the
// rest of a case still runs there.
template <class Answer>
bool is_wine_not_implemented(const Answer& answer) {
  return !contract::on_model && !answer &&
         static_cast<std::uint32_t>(answer.error().code) == 0x80004001u;
}

namespace ts = platform::task_scheduler;

using test_support::ScopedVariable;

// The caller's integrity is that of the process: on the model a fresh
// desktop takes it from the variable a process is started with.
class TaskSchedulerContract : public ::testing::Test {
 protected:
  explicit TaskSchedulerContract(const char* integrity = "high") : integrity_(integrity) {}

  ts::TaskService connected_service() {
    auto service = ts::TaskService::create();
    EXPECT_TRUE(service) << std::hex << service.error().code;
    EXPECT_TRUE(service->connect());
    return std::move(*service);
  }

  static ts::NewTaskDefinition definition_for(const std::string& user_id,
                                              ts::ExecActionValues action, std::int32_t run_level) {
    ts::NewTaskDefinition definition;
    definition.author = "Velquist";
    definition.description = "contract case";
    definition.settings.allow_demand_start = true;
    definition.settings.multiple_instances = ts::instances_ignore_new;
    definition.settings.stop_if_going_on_batteries = false;
    definition.settings.disallow_start_if_on_batteries = false;
    definition.settings.start_when_available = false;
    definition.settings.execution_time_limit = "PT0S";
    definition.settings.enabled = true;
    definition.user_id = user_id;
    definition.logon_type = ts::logon_interactive_token;
    definition.run_level = run_level;
    definition.action = std::move(action);
    return definition;
  }

  test_support::TempFolder root_{"velquist-task-scheduler-"};

 private:
  ScopedVariable standin_root_{"VELQUIST_STANDIN_ROOT", root_.path().string()};
  const char* integrity_;
  ScopedVariable integrity_variable_{"VELQUIST_STANDIN_INTEGRITY", integrity_};
  contract::ContractDesktop desktop_;

 protected:
  std::optional<ts::ComApartment> apartment_{[] {
    auto apartment = ts::ComApartment::enter_single_threaded();
    EXPECT_TRUE(apartment) << std::hex << apartment.error().code;
    return apartment ? std::optional<ts::ComApartment>(std::move(*apartment)) : std::nullopt;
  }()};
  std::string user_sid_ = platform::current_process_user_sid().value_or("S-1-5-32-545");
};

TEST_F(TaskSchedulerContract, WhatIsNotRegisteredIsNotFound) {
  auto service = connected_service();
  auto root = service.get_folder("\\");
  ASSERT_TRUE(root) << std::hex << root.error().code;
  auto task = root->get_task("vq-contract-" + core::new_uuid_v4_text());
  ASSERT_FALSE(task);
  EXPECT_TRUE(ts::is_not_found(task.error())) << std::hex << task.error().code;
  auto folder = service.get_folder("\\vq-contract-" + core::new_uuid_v4_text());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(ts::is_not_found(folder.error())) << std::hex << folder.error().code;
}

TEST_F(TaskSchedulerContract, AFolderAndItsTaskReadBackAsRegisteredAndGoAgain) {
  auto service = connected_service();
  auto root = service.get_folder("\\");
  ASSERT_TRUE(root);
  const std::string folder_name = "vq-contract-" + core::new_uuid_v4_text();
  const std::string sddl = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;GRGXSD;;;" + user_sid_ + ")";
  auto folder = root->create_folder(folder_name, sddl);
  ASSERT_TRUE(folder) << std::hex << folder.error().code;
  auto again = root->create_folder(folder_name, sddl);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, ts::code::already_exists);
  auto folder_security = folder->security_descriptor(ts::dacl_security_information);
  if (!is_wine_not_implemented(folder_security)) {
    ASSERT_TRUE(folder_security) << std::hex << folder_security.error().code;
    EXPECT_TRUE(folder_security->starts_with("D:P")) << *folder_security;
  }

  const ts::ExecActionValues action{"C:\\Program Files\\Vel Quist\\velquist.exe",
                                    "--vq-run-mode-task-entry=$(Arg0)",
                                    "C:\\Program Files\\Vel Quist"};
  auto task = folder->register_task_definition(
      service, "com.velquist", definition_for(user_sid_, action, ts::run_level_highest),
      ts::create_or_update | ts::dont_add_principal_ace, user_sid_, ts::logon_interactive_token,
      sddl);
  if (!contract::on_model && !task &&
      static_cast<std::uint32_t>(task.error().error.code) == 0x80004001u)
    GTEST_SKIP() << "Wine gap: a definition step answers E_NOTIMPL (step "
                 << static_cast<int>(task.error().step) << ")";
  ASSERT_TRUE(task) << static_cast<int>(task.error().step) << " " << std::hex
                    << task.error().error.code;
  auto read = task->read_definition();
  ASSERT_TRUE(read) << static_cast<int>(read.error().step);
  EXPECT_EQ(read->logon_type, ts::logon_interactive_token);
  EXPECT_EQ(read->run_level, ts::run_level_highest);
  EXPECT_EQ(read->trigger_count, 0u);
  ASSERT_EQ(read->action_count, 1u);
  ASSERT_TRUE(read->action && read->settings);
  EXPECT_EQ(read->action->path, action.path);
  EXPECT_EQ(read->action->arguments, action.arguments);
  EXPECT_EQ(read->action->working_directory, action.working_directory);
  EXPECT_TRUE(read->settings->allow_demand_start);
  EXPECT_EQ(read->settings->multiple_instances, ts::instances_ignore_new);
  EXPECT_FALSE(read->settings->stop_if_going_on_batteries);
  EXPECT_FALSE(read->settings->disallow_start_if_on_batteries);
  EXPECT_FALSE(read->settings->start_when_available);
  EXPECT_EQ(read->settings->execution_time_limit, "PT0S");
  EXPECT_TRUE(read->settings->enabled);
  auto enabled = task->enabled();
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(*enabled);
  auto task_security = task->security_descriptor(ts::dacl_security_information);
  if (!is_wine_not_implemented(task_security)) {
    ASSERT_TRUE(task_security) << std::hex << task_security.error().code;
    EXPECT_TRUE(task_security->starts_with("D:")) << *task_security;
  }

  // A folder that still holds a task is not removed.
  auto refused = root->delete_folder(folder_name);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ts::code::dir_not_empty);
  ASSERT_TRUE(folder->delete_task("com.velquist"));
  auto gone = folder->get_task("com.velquist");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(ts::is_not_found(gone.error()));
  ASSERT_TRUE(root->delete_folder(folder_name));
  auto no_folder = service.get_folder("\\" + folder_name);
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(ts::is_not_found(no_folder.error()));
}

TEST_F(TaskSchedulerContract, ARunStartsTheActionWithItsParameterElevated) {
  CONTRACT_SKIP_ON_SYSTEM("the case's action is a POSIX shell");
  auto service = connected_service();
  auto root = service.get_folder("\\");
  ASSERT_TRUE(root);
  const std::string folder_name = "vq-contract-" + core::new_uuid_v4_text();
  auto folder = root->create_folder(folder_name, "");
  ASSERT_TRUE(folder);
  const auto marker = root_.path() / "started";
  // The shell writes the integrity it was started with to the file the
  // parameter names.
  const ts::ExecActionValues action{
      "/bin/sh", "-c \"echo $VELQUIST_STANDIN_INTEGRITY > $0\" $(Arg0)", root_.path().string()};
  auto task = folder->register_task_definition(
      service, "com.velquist", definition_for(user_sid_, action, ts::run_level_highest),
      ts::create_or_update, user_sid_, ts::logon_interactive_token, "");
  ASSERT_TRUE(task);
  ASSERT_TRUE(task->run(marker.string()));
  std::string written;
  (void)test_support::eventually(
      [&] { return !(written = test_support::read_bytes(marker)).empty(); },
      test_support::eventually_limit, std::chrono::milliseconds(50));
  EXPECT_EQ(written, "high\n");
}

class UnelevatedTaskSchedulerContract : public TaskSchedulerContract {
 protected:
  UnelevatedTaskSchedulerContract() : TaskSchedulerContract("medium") {}
};

TEST_F(UnelevatedTaskSchedulerContract, TheHighestRunLevelAndFolderSecurityNeedElevation) {
  CONTRACT_SKIP_ON_SYSTEM("the Windows test process runs elevated");
  auto service = connected_service();
  auto root = service.get_folder("\\");
  ASSERT_TRUE(root);
  auto folder = root->create_folder("vq-contract-" + core::new_uuid_v4_text(), "");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code, ts::code::access_denied);
  auto task = root->register_task_definition(
      service, "vq-contract-" + core::new_uuid_v4_text(),
      definition_for(user_sid_, {"C:\\velquist.exe", "", "C:\\"}, ts::run_level_highest),
      ts::create_or_update, user_sid_, ts::logon_interactive_token, "");
  ASSERT_FALSE(task);
  EXPECT_EQ(task.error().step, ts::DefinitionStep::register_definition);
  EXPECT_EQ(task.error().error.code, ts::code::access_denied);
}

}  // namespace
