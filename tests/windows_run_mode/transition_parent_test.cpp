// The transition parent's refusals before any child is launched: each one is
// a failed result with its code, recorded for the snapshot, and leaves the
// slot as it was. Its two timers release what nobody else removes once their
// clock passes 20 s and 8 s.
#include "src/windows_run_mode/transition_parent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include "src/client_kv_store/store_files.h"
#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/loopback_socket.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "src/windows_run_mode/run_mode_preference.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;

using test_support::ScopedVariable;

class TransitionParent : public ::testing::Test {
 protected:
  wrm::TransitionServices services() {
    return wrm::TransitionServices{"com.velquist.test", &store_, &runtime_, nullptr, &timers_};
  }
  void store_preference() {
    ASSERT_TRUE(wrm::persist_windows_run_mode_preference(store_, wrm::WindowsRunMode::ordinary));
  }

  test_support::TempFolder root_{"velquist-transition-parent-"};
  ScopedVariable standin_root_{"VELQUIST_STANDIN_ROOT", (root_.path() / "standin").string()};
  core::ManualClock clock_;
  platform::standin::DesktopScope desktop_{clock_};
  velquist_lib::client_kv_store::StoreContext store_{
      velquist_lib::client_kv_store::fixed_config_dir(root_.path() / "config"), nullptr, {}};
  wrm::ProductRuntimeControl runtime_;
  // The timers' own clock, so that no desktop waiter is counted with them.
  core::ManualClock timers_;
};

// Counts the state-changed events and tells the first.
struct StateChangedEvents {
  std::atomic<int> count{0};
  std::promise<void> first;
  std::function<void()> callback() {
    return [this] {
      if (count.fetch_add(1) == 0) first.set_value();
    };
  }
  bool arrived() {
    return first.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  }
};

TEST_F(TransitionParent, RefusesBeforeLaunchingWithItsCode) {
  struct Case {
    const char* name;
    std::optional<wrm::TransitionChildContext> child;
    bool preference_stored;
    bool slot_taken;
    wrm::RunModeTransitionFailure failure;
  };
  wrm::TransitionChildContext child;
  child.token = core::new_uuid_v4_text();
  child.port = 4000;
  child.parent_process_id = 1;
  const Case cases[] = {
      {"a transition child that has not committed", child, true, false,
       wrm::RunModeTransitionFailure::unsupported_channel},
      {"no stored preference", std::nullopt, false, false,
       wrm::RunModeTransitionFailure::preference_persistence_failed},
      {"another transition holds the slot", std::nullopt, true, true,
       wrm::RunModeTransitionFailure::busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.preference_stored) store_preference();
    wrm::WindowsRunModeState state(c.child);
    if (c.slot_taken) *state.slot().lock() = wrm::LaunchReservation{"another"};
    auto result = wrm::run_windows_run_mode_transition_parent(
        services(), state, wrm::WindowsRunMode::administrator, true);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, wrm::TransitionBeginStatus::failed);
    EXPECT_EQ(result->failure, c.failure);
    EXPECT_FALSE(result->transition_id);
    EXPECT_EQ(*state.recovery_failure(), c.failure);
    const auto json = wrm::to_json(*result);
    EXPECT_EQ(json.dump(), std::string("{\"status\":\"failed\",\"target\":\"administrator\","
                                       "\"transitionId\":null,\"failure\":\"") +
                               std::string(wrm::failure_code(c.failure)) + "\"}");
    if (c.slot_taken) {
      const auto* kept = std::get_if<wrm::LaunchReservation>(&*state.slot().lock());
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(kept->token, "another");
    }
    std::filesystem::remove_all(root_.path() / "config");
  }
}

using namespace std::chrono_literals;

TEST_F(TransitionParent, AReadyTransitionLeftAloneExpiresAfterTwentySeconds) {
  StateChangedEvents changes;
  runtime_.emit_state_changed = changes.callback();
  wrm::WindowsRunModeState state(std::nullopt);
  auto pair = platform::LoopbackSocket::connected_pair();
  ASSERT_TRUE(pair);
  auto& [parent_end, child_end] = *pair;
  ASSERT_TRUE(child_end.set_receive_timeout(30s));
  const std::string expiring_token = core::new_uuid_v4_text();
  wrm::PendingTransition pending;
  pending.token = expiring_token;
  pending.connection = std::make_shared<platform::LoopbackSocket>(std::move(parent_end));
  *state.slot().lock() = std::move(pending);

  wrm::run_run_mode_transition_expiry(services(), state, expiring_token);
  timers_.await_waiters(1);
  timers_.advance(20s - 1ms);
  EXPECT_TRUE(std::holds_alternative<wrm::PendingTransition>(*state.slot().lock()))
      << "taken before its 20 s";
  EXPECT_EQ(changes.count.load(), 0);
  timers_.advance(1ms);

  // The child hears abort with its token; the slot is free again and the
  // snapshot tells why.
  auto command = wrm::read_parent_transition_command(child_end);
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(*command, wrm::ParentTransitionCommand(wrm::Abort{expiring_token}));
  ASSERT_TRUE(changes.arrived());
  EXPECT_TRUE(wrm::slot_empty(*state.slot().lock()));
  EXPECT_EQ(*state.recovery_failure(), wrm::RunModeTransitionFailure::ready_timeout);
  EXPECT_EQ(changes.count.load(), 1);
}

TEST_F(TransitionParent, ARetiredLaunchIsReleasedAfterEightSecondsAndRefusesANewOneUntilThen) {
  store_preference();
  StateChangedEvents changes;
  runtime_.emit_state_changed = changes.callback();
  wrm::WindowsRunModeState state(std::nullopt);
  const std::string expiring_token = core::new_uuid_v4_text();
  *state.slot().lock() = wrm::RetiredLaunch{expiring_token};

  wrm::run_run_mode_retired_launch(services(), state, expiring_token);
  timers_.await_waiters(1);
  timers_.advance(8s - 1ms);
  auto refused = wrm::run_windows_run_mode_transition_parent(
      services(), state, wrm::WindowsRunMode::administrator, true);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->failure, wrm::RunModeTransitionFailure::busy);
  EXPECT_TRUE(std::holds_alternative<wrm::RetiredLaunch>(*state.slot().lock()));
  timers_.advance(1ms);

  ASSERT_TRUE(changes.arrived());
  EXPECT_TRUE(wrm::slot_empty(*state.slot().lock()));
  EXPECT_EQ(changes.count.load(), 1);
}

}  // namespace
