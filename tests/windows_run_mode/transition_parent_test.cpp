// The transition parent's refusals before any child is launched: each one is
// a failed result with its code, recorded for the snapshot, and leaves the
// slot as it was.
#include "src/windows_run_mode/transition_parent.h"

#include <gtest/gtest.h>

#include <optional>

#include "src/client_kv_store/store_files.h"
#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/windows_run_mode/run_mode_preference.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;

using test_support::ScopedVariable;

class TransitionParent : public ::testing::Test {
 protected:
  wrm::TransitionServices services() {
    return wrm::TransitionServices{"com.velquist.test", &store_, &runtime_, nullptr};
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

}  // namespace
