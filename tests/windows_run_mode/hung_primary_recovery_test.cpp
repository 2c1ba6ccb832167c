// The guards around ending another process, on a real child process: it is
// ended only when it is still the process that was observed, and a refusal
// by the system is told apart from an error. And one later launch of several
// holds the recovery at a time.
#include "src/windows_run_mode/hung_primary_recovery.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/platform/processes.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/process_identity.h"
#include "tests/windows_run_mode/sleeping_child.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using test_support::creation_time_of;
using test_support::SleepingChild;

TEST(HungPrimaryTermination, OnlyTheObservedProcessIsEndedAndARefusalIsNoError) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  SleepingChild child(scope.desktop());
  const std::uint64_t created = creation_time_of(child.id());
  ASSERT_NE(created, 0u);
  EXPECT_EQ(creation_time_of(child.id()), created) << "the creation time is stable";
  EXPECT_TRUE(wrm::verify_existing_process_identity(child.id()))
      << "this user's, this session's, this program";

  auto changed = wrm::terminate_existing_process_checked(created + 1, child.id());
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "existing process changed before termination");
  EXPECT_TRUE(child.running());

  scope->faults().fail_next("TerminateProcess", platform::error_code::access_denied);
  auto refused = wrm::terminate_existing_process_checked(created, child.id());
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(*refused, wrm::TerminationResult::access_denied);
  EXPECT_TRUE(child.running());

  scope->faults().fail_next("OpenProcess", platform::error_code::access_denied);
  refused = wrm::terminate_existing_process_checked(created, child.id());
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(*refused, wrm::TerminationResult::access_denied);

  scope->faults().fail_next("OpenProcess", platform::error_code::invalid_parameter);
  auto gone = wrm::terminate_existing_process_checked(created, child.id());
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("open existing process for termination: ")) << gone.error();

  auto process = platform::open_process(platform::process_access::synchronize, child.id());
  ASSERT_TRUE(process);
  EXPECT_EQ(platform::wait_for_process(*process, 0).value_or(99), platform::wait_result::timeout);
  auto ended = wrm::terminate_existing_process_checked(created, child.id());
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, wrm::TerminationResult::terminated);
  EXPECT_EQ(platform::wait_for_process(*process, wrm::recovery_wait_limit_ms).value_or(99),
            platform::wait_result::object_0);
  EXPECT_EQ(child.reap(), SIGKILL);
  // The handle still names the ended process, as on Windows.
  EXPECT_EQ(wrm::read_process_creation_time(*process).value_or(0), created);
}

TEST(HungPrimaryTermination, AnotherSessionsProcessIsNotThisProgramsToEnd) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  SleepingChild child(scope.desktop());
  scope->faults().fail_next("ProcessIdToSessionId", platform::error_code::access_denied);
  auto unreadable = wrm::verify_existing_process_identity(child.id());
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("read existing process session: "))
      << unreadable.error();
  EXPECT_TRUE(wrm::verify_existing_process_identity(child.id()));

  // Which user a process runs as, when the system will not say.
  const std::string denied = "Access is denied. (os error 5)";
  const struct {
    const char* fault;
    std::string expected;
  } unreadable_users[] = {
      {"OpenProcessToken", "open process " + std::to_string(child.id()) + " token: " + denied},
      {"GetTokenInformation", "query token user: " + denied},
      {"ConvertSidToStringSidW", "format token user SID: " + denied},
  };
  for (const auto& c : unreadable_users) {
    scope->faults().fail_next(c.fault, platform::error_code::access_denied);
    auto failed = wrm::verify_existing_process_identity(child.id());
    ASSERT_FALSE(failed) << c.fault;
    EXPECT_EQ(failed.error(), c.expected) << c.fault;
  }
}

// While one later launch recovers, a second waits for it and then holds the
// coordination itself.
TEST(SecondaryRecoveryCoordination, OneLaterLaunchRecoversAtATime) {
  const std::string identifier = "com.velquist.test-" + core::new_uuid_v4_text().substr(0, 8);
  auto first = wrm::claim_secondary_recovery_coordination(identifier);
  ASSERT_TRUE(first && *first) << (first ? "not claimed" : first.error());
  std::promise<void> second_claimed;
  std::thread second([&] {
    auto claimed = wrm::claim_secondary_recovery_coordination(identifier);
    EXPECT_TRUE(claimed && *claimed) << (claimed ? "not claimed" : claimed.error());
    second_claimed.set_value();
  });
  auto done = second_claimed.get_future();
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  first->reset();  // released and closed
  done.wait();
  second.join();
  EXPECT_EQ(wrm::secondary_recovery_mutex_name("com.velquist"),
            "Local\\com.velquist-secondary-recovery");
  EXPECT_EQ(wrm::secondary_recovery_outcome_name(wrm::SecondaryRecoveryOutcome::recovered),
            "Recovered");
  EXPECT_EQ(wrm::secondary_recovery_outcome_name(wrm::SecondaryRecoveryOutcome::primary_changed),
            "PrimaryChanged");
}

}  // namespace
