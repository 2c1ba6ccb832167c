// A development build's supervisor and product mirror each other's lifetime,
// on real processes of the stand-in: the supervisor follows the product to
// the process that takes its single-instance window over and ends after the
// last one; the product ends with its supervisor.
#include "src/windows_run_mode/development_supervisor.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/single_instance_window.h"
#include "tests/support/route_window.h"
#include "tests/windows_run_mode/sleeping_child.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using namespace std::chrono_literals;
using test_support::SleepingChild;

constexpr std::string_view development_identifier = "com.velquist.dev";

// How often, and when first, the side asked its application to exit.
struct ExitRequests {
  std::atomic<int> count{0};
  std::promise<void> first;
  std::function<void()> callback() {
    return [this] {
      if (count.fetch_add(1) == 0) first.set_value();
    };
  }
};

TEST(DevelopmentSupervisor, FollowsTheProductToItsSuccessorAndEndsAfterTheLast) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  const std::string identifier = "com.velquist.test-" + core::new_uuid_v4_text().substr(0, 8);
  SleepingChild product(scope.desktop());
  SleepingChild successor(scope.desktop());
  ExitRequests exits;
  ASSERT_TRUE(
      wrm::start_development_product_supervisor(identifier, product.id(), exits.callback()));
  auto first_exit = exits.first.get_future();
  EXPECT_EQ(first_exit.wait_for(300ms), std::future_status::timeout) << "the product still runs";

  // The successor took the window over before the product went.
  const test_support::RouteWindow route(scope.desktop(), successor.id(), identifier);
  const auto account = platform::current_process_user_sid();
  ASSERT_TRUE(account);
  EXPECT_EQ(wrm::find_development_successor(identifier, product.id(),
                                            "c:\\program files\\vel quist\\velquist.exe", *account),
            std::optional(successor.id()));
  EXPECT_EQ(wrm::find_development_successor(identifier, successor.id(),
                                            "c:\\program files\\vel quist\\velquist.exe", *account),
            std::nullopt)
      << "the process being replaced is no successor";
  ::kill(static_cast<pid_t>(product.id()), SIGKILL);
  (void)product.reap();
  EXPECT_EQ(first_exit.wait_for(1500ms), std::future_status::timeout) << "the successor adopted";

  // The window still names the successor when it ends: no successor of its own.
  const auto ended = std::chrono::steady_clock::now();
  ::kill(static_cast<pid_t>(successor.id()), SIGKILL);
  (void)successor.reap();
  ASSERT_EQ(first_exit.wait_for(60s), std::future_status::ready);
  EXPECT_GE(std::chrono::steady_clock::now() - ended, 450ms) << "it waited for a successor";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(exits.count.load(), 1);
}

TEST(DevelopmentSupervisor, TheProductEndsWithItsSupervisor) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  SleepingChild supervisor(scope.desktop());
  ExitRequests exits;
  ASSERT_TRUE(wrm::start_development_supervisor_watchdog(development_identifier, supervisor.id(),
                                                         exits.callback()));
  auto first_exit = exits.first.get_future();
  EXPECT_EQ(first_exit.wait_for(300ms), std::future_status::timeout);
  ::kill(static_cast<pid_t>(supervisor.id()), SIGKILL);
  (void)supervisor.reap();
  EXPECT_EQ(first_exit.wait_for(60s), std::future_status::ready);
}

TEST(DevelopmentSupervisor, OnlyADevelopmentBuildsOwnProgramMaySupervise) {
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  SleepingChild same(scope.desktop());
  SleepingChild other(scope.desktop(), "C:\\Program Files\\Other\\other.exe");
  struct Case {
    const char* name;
    std::string_view identifier;
    platform::ProcessId supervisor;
    const char* error;
  };
  const Case cases[] = {
      {"a release build", "com.velquist", same.id(),
       "development supervisor is only valid for development builds"},
      {"another executable", development_identifier, other.id(),
       "development supervisor identity does not match the product runtime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExitRequests exits;
    auto refused =
        wrm::start_development_supervisor_watchdog(c.identifier, c.supervisor, exits.callback());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
    EXPECT_EQ(exits.count.load(), 0);
  }
  ExitRequests exits;
  auto unopened =
      wrm::start_development_product_supervisor("com.velquist.dev", 0, exits.callback());
  ASSERT_FALSE(unopened);
  EXPECT_TRUE(
      unopened.error().starts_with("open development product process for exit monitoring: "))
      << unopened.error();

  scope->faults().fail_next("GetTokenInformation", platform::error_code::access_denied);
  auto no_account = wrm::start_development_supervisor_watchdog(development_identifier, same.id(),
                                                               exits.callback());
  ASSERT_FALSE(no_account);
  EXPECT_EQ(no_account.error(),
            "observe development product account: query token user: Access is denied. (os error "
            "5)");
  EXPECT_EQ(exits.count.load(), 0);
}

}  // namespace
