// The administrator task on the stand-in's Task Scheduler store: registered
// only by an elevated process, left alone while valid, registered anew when
// someone changed it, and removed with its folder; one Task Scheduler
// operation at a time, the others refused while one settles.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/task_scheduler_store.h"
#include "src/runtime_logging/logger.h"
#include "src/windows_run_mode/administrator_task_inspection.h"
#include "src/windows_run_mode/administrator_task_registration.h"
#include "src/windows_run_mode/transition_child_launch.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using namespace std::chrono_literals;

constexpr std::string_view product_identifier = "com.velquist";

using test_support::ScopedVariable;

// A fresh store and a desktop whose own process has the integrity given.
class AdministratorTask : public ::testing::Test {
 protected:
  explicit AdministratorTask(const char* integrity = "high") : integrity_(integrity) {}

  void SetUp() override {
    auto sid = platform::current_process_user_sid();
    ASSERT_TRUE(sid);
    sid_ = *sid;
    folder_ = "\\Velquist-" + sid_;
  }
  void TearDown() override {
    // A worker left settling must not outlive the case's store.
    (void)test_support::eventually([] { return !wrm::task_operation_gate_busy(); });
  }

  test_support::TempFolder root_{"velquist-admin-task-"};
  std::string sid_;
  std::string folder_;

 private:
  ScopedVariable standin_root_{"VELQUIST_STANDIN_ROOT", root_.path().string()};
  const char* integrity_;
  ScopedVariable integrity_variable_{"VELQUIST_STANDIN_INTEGRITY", integrity_};
  core::ManualClock clock_;
  platform::standin::DesktopScope desktop_{clock_};
};

TEST_F(AdministratorTask, IsRegisteredOnceAndLeftAloneWhileValid) {
  auto first = wrm::ensure_administrator_task(product_identifier);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(*first);
  EXPECT_TRUE(platform::standin::standin_task_exists(folder_, std::string(product_identifier)));
  auto second = wrm::ensure_administrator_task(product_identifier);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(*second);
}

struct Tampering {
  const char* name;
  std::function<void(nlohmann::json& task)> change;
};

TEST_F(AdministratorTask, AChangedTaskIsInvalidAndRegisteredAnew) {
  const std::vector<Tampering> cases{
      {"other arguments",
       [](nlohmann::json& task) {
         task["definition"]["actions"][0]["arguments"] = "--vq-run-mode-task-entry=$(Arg0) --x";
       }},
      {"a time limit",
       [](nlohmann::json& task) {
         task["definition"]["settings"]["execution_time_limit"] = "PT0M";
       }},
      {"a second action",
       [](nlohmann::json& task) {
         task["definition"]["actions"].push_back(task["definition"]["actions"][0]);
       }},
      {"a trigger", [](nlohmann::json& task) { task["definition"]["trigger_count"] = 1; }},
      {"a writable DACL",
       [this](nlohmann::json& task) {
         task["security"] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;GA;;;" + sid_ + ")";
       }},
      {"disabled", [](nlohmann::json& task) { task["enabled"] = false; }},
      {"a SID in other letter case only, which still holds",
       [](nlohmann::json& task) {
         std::string user = task["definition"]["user_id"];
         user[0] = 's';
         task["definition"]["user_id"] = user;
       }},
  };
  ASSERT_TRUE(wrm::ensure_administrator_task(product_identifier));
  for (const Tampering& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        platform::standin::change_standin_task(folder_, std::string(product_identifier), c.change));
    auto ensured = wrm::ensure_administrator_task(product_identifier);
    ASSERT_TRUE(ensured) << ensured.error().message;
    EXPECT_EQ(*ensured, std::string_view(c.name).find("still holds") == std::string_view::npos);
    auto again = wrm::ensure_administrator_task(product_identifier);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
  }
}

TEST_F(AdministratorTask, AFolderWithAChangedDaclIsSetBack) {
  ASSERT_TRUE(wrm::ensure_administrator_task(product_identifier));
  ASSERT_TRUE(platform::standin::change_standin_task_folder(
      folder_, [](nlohmann::json& folder) { folder["security"] = "D:(A;;FA;;;WD)"; }));
  auto ensured = wrm::ensure_administrator_task(product_identifier);
  ASSERT_TRUE(ensured) << ensured.error().message;
  EXPECT_TRUE(*ensured);
  auto again = wrm::ensure_administrator_task(product_identifier);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST_F(AdministratorTask, DeletionTakesTheFolderOnlyWhenNothingElseIsInIt) {
  // Nothing there: success.
  ASSERT_TRUE(wrm::run_administrator_task_deletion(product_identifier));
  ASSERT_TRUE(wrm::ensure_administrator_task(product_identifier));
  ASSERT_TRUE(platform::standin::register_standin_task(folder_, "another"));
  auto deleted = wrm::run_administrator_task_deletion(product_identifier);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_FALSE(platform::standin::standin_task_exists(folder_, std::string(product_identifier)));
  EXPECT_TRUE(platform::standin::standin_task_folder_exists(folder_));
  ASSERT_TRUE(wrm::ensure_administrator_task(product_identifier));
  ASSERT_TRUE(platform::standin::change_standin_task_folder(
      folder_, [](nlohmann::json& folder) { folder["tasks"].erase("another"); }));
  ASSERT_TRUE(wrm::run_administrator_task_deletion(product_identifier));
  EXPECT_FALSE(platform::standin::standin_task_folder_exists(folder_));
}

TEST_F(AdministratorTask, OneOperationAtATimeAndATimedOutOneSettles) {
  std::atomic<bool> release{false};
  auto slow = wrm::run_task_operation<void>(
      "inspect", "administrator task inspection timed out operation_id=", false,
      [&release](const wrm::AbandonFlag&) -> core::Result<void, wrm::AdministratorTaskError> {
        while (!release.load()) std::this_thread::sleep_for(10ms);
        return {};
      },
      200ms);
  ASSERT_FALSE(slow);
  EXPECT_TRUE(
      slow.error().message.starts_with("administrator task inspection timed out operation_id="));
  EXPECT_EQ(slow.error().message.size(),
            std::string_view("administrator task inspection timed out operation_id=").size() + 36);
  auto refused = wrm::ensure_administrator_task(product_identifier);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "another Task Scheduler operation is still settling");
  EXPECT_FALSE(refused.error().unsettled);
  release = true;
  (void)test_support::eventually([] { return !wrm::task_operation_gate_busy(); });
  EXPECT_TRUE(wrm::ensure_administrator_task(product_identifier));
}

TEST_F(AdministratorTask, ARegistrationAbandonedBeforeItsChangeLeavesNoTask) {
  // The worker's own apartment, on this thread.
  auto apartment = platform::task_scheduler::ComApartment::enter_single_threaded();
  ASSERT_TRUE(apartment);
  auto abandoned = std::make_shared<std::atomic<bool>>(true);
  auto spec = wrm::resolve_administrator_task_spec(product_identifier, sid_);
  ASSERT_TRUE(spec);
  auto registered = wrm::register_administrator_task(*spec, abandoned);
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error().message,
            "administrator task registration cancelled before mutation");
  EXPECT_FALSE(registered.error().unsettled);
  EXPECT_FALSE(platform::standin::standin_task_exists(folder_, std::string(product_identifier)));
}

// The launch runs the registered task only while it is still the one this
// program registers; each failing step is named.
TEST_F(AdministratorTask, ALaunchRunsOnlyTheTaskAsRegisteredAndNamesTheStepThatFailed) {
  constexpr std::uint32_t access_denied = 0x80070005u;
  ASSERT_TRUE(wrm::ensure_administrator_task(product_identifier));
  auto spec = wrm::resolve_administrator_task_spec(product_identifier, sid_);
  ASSERT_TRUE(spec);
  struct Case {
    const char* failing_call;
    const char* text;
  };
  const Case cases[] = {
      {"ITaskService::GetFolder", "open administrator task folder for launch: "},
      {"ITaskFolder::GetTask", "open administrator task for launch: "},
      {"IRegisteredTask::Run", "run administrator task: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_call);
    platform::standin::current_desktop()->faults().fail_next(c.failing_call, access_denied);
    auto launched = wrm::run_administrator_task_launch(*spec, "payload");
    ASSERT_FALSE(launched);
    EXPECT_TRUE(launched.error().starts_with(c.text)) << launched.error();
    EXPECT_NE(launched.error().find("0x80070005"), std::string::npos) << launched.error();
  }
  ASSERT_TRUE(platform::standin::change_standin_task(
      folder_, std::string(product_identifier), [](nlohmann::json& task) {
        task["definition"]["actions"][0]["arguments"] = "--vq-run-mode-task-entry=$(Arg0) --x";
      }));
  auto changed = wrm::run_administrator_task_launch(*spec, "payload");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "administrator task changed before launch");
}

// A launch the worker does not answer within 5 s counts as dispatched; the
// worker's end then shows only in its late line, with the same operation id.
TEST_F(AdministratorTask, AnUnansweredLaunchCountsAsDispatchedAndItsWorkerReportsLate) {
  VQ_IN_OWN_PROCESS({
    static velquist_lib::runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(velquist_lib::runtime_logging::install_logger(logger));
    velquist_lib::runtime_logging::set_max_log_level(
        velquist_lib::runtime_logging::LogLevelFilter::trace);
    ASSERT_TRUE(wrm::ensure_administrator_task(product_identifier));
    auto spec = wrm::resolve_administrator_task_spec(product_identifier, sid_);
    ASSERT_TRUE(spec);
    auto& faults = platform::standin::current_desktop()->faults();
    faults.block("ITaskFolder::GetTask");
    faults.fail_next("IRegisteredTask::Run", 0x80070005u);
    EXPECT_TRUE(wrm::run_administrator_task_launch(*spec, "payload"));
    faults.release("ITaskFolder::GetTask");
    (void)test_support::eventually([] { return !wrm::task_operation_gate_busy(); });
    std::string dispatched;
    std::string late;
    for (const auto& record : logger.records()) {
      if (record.message.find("outcome=dispatch-unknown") != std::string::npos)
        dispatched = record.message;
      if (record.message.find("event=administrator-task-worker") != std::string::npos)
        late = record.message;
    }
    const std::string head =
        "semanticKind=degraded [windows-run-mode] event=administrator-task stage=launch "
        "outcome=dispatch-unknown operation_id=";
    ASSERT_TRUE(dispatched.starts_with(head)) << dispatched;
    const std::string id = dispatched.substr(head.size());
    EXPECT_TRUE(core::Uuid::parse(id));
    EXPECT_TRUE(
        late.starts_with("semanticKind=terminal-failure [windows-run-mode] "
                         "event=administrator-task-worker operation=launch operation_id=" +
                         id + " outcome=failed-after-timeout error=run administrator task: "))
        << late;
  });
}

// The launch worker's frame: a thread that cannot be made, and a worker that
// ends without an answer, each in the operation's words; the gate is free after.
TEST_F(AdministratorTask, ALaunchWorkerThatCannotStartOrEndsWithoutAnswerIsNamed) {
  constexpr int thread_limit = 11;  // EAGAIN
  platform::standin::current_desktop()->faults().fail_next("CreateThread", thread_limit);
  auto unstarted = wrm::run_task_operation<void>(
      "launch", "timed out operation_id=", true,
      [](const wrm::AbandonFlag&) -> core::Result<void, wrm::AdministratorTaskError> {
        return {};
      });
  ASSERT_FALSE(unstarted);
  EXPECT_TRUE(unstarted.error().message.starts_with("start administrator task launch worker: "))
      << unstarted.error().message;
  EXPECT_NE(unstarted.error().message.find("(os error 11)"), std::string::npos);
  EXPECT_FALSE(wrm::task_operation_gate_busy());

  auto unanswered = wrm::run_task_operation<void>(
      "launch", "timed out operation_id=", true,
      [](const wrm::AbandonFlag&) -> core::Result<void, wrm::AdministratorTaskError> {
        throw std::runtime_error("the worker failed inside");
      });
  ASSERT_FALSE(unanswered);
  const std::string_view head =
      "administrator task launch worker terminated unexpectedly operation_id=";
  EXPECT_TRUE(unanswered.error().message.starts_with(head)) << unanswered.error().message;
  EXPECT_TRUE(core::Uuid::parse(unanswered.error().message.substr(head.size())));
  EXPECT_FALSE(unanswered.error().unsettled);
  (void)test_support::eventually([] { return !wrm::task_operation_gate_busy(); });
  EXPECT_TRUE(wrm::ensure_administrator_task(product_identifier));
}

class UnelevatedAdministratorTask : public AdministratorTask {
 protected:
  UnelevatedAdministratorTask() : AdministratorTask("medium") {}
};

TEST_F(UnelevatedAdministratorTask, IsNotRegisteredByAnOrdinaryProcess) {
  auto refused = wrm::ensure_administrator_task(product_identifier);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "administrator task can only be registered by an elevated process");
  EXPECT_FALSE(platform::standin::standin_task_folder_exists(folder_));
  auto repair = wrm::repair_administrator_task_for_child(product_identifier,
                                                         wrm::WindowsRunMode::administrator, true);
  ASSERT_FALSE(repair);
  EXPECT_EQ(repair.error(), wrm::RunModeTransitionFailure::target_integrity_mismatch);
  auto ordinary = wrm::repair_administrator_task_for_child(product_identifier,
                                                           wrm::WindowsRunMode::ordinary, true);
  ASSERT_TRUE(ordinary);
  EXPECT_FALSE(*ordinary);
}

}  // namespace
