/*
 * Checks that processes live no longer than the renderer session that started them, whether the
 * session is replaced or its heartbeats stop. The tests drive a registry over a temporary folder
 * and start a shell that sleeps for 30 seconds, so the process is still there when the session
 * ends.
 */
#include <gtest/gtest.h>

#include "tests/extension_processes/process_test_support.h"
#include "tests/support/eventually.h"

namespace {

using namespace process_test;
using namespace std::chrono_literals;

TEST(ExtensionProcessSessions, ANewSessionEndsTheOldSessionsProcesses) {
  test_support::TempFolder folder;
  auto registry = make_registry(folder.root());
  Owner owner;
  auto early = heartbeat_renderer_session(*registry, {owner.session});
  ASSERT_FALSE(early);
  EXPECT_EQ(to_json(early.error()).dump(),
            R"({"code":"session_inactive","message":"renderer session is not active"})");
  ASSERT_TRUE(register_renderer_session(*registry, {owner.session}));
  // Registering the active session a second time is accepted.
  ASSERT_TRUE(register_renderer_session(*registry, {owner.session}));
  (void)spawn_ok(*registry, shell_spawn(owner, "inv-1", "sleep 30"));
  ASSERT_EQ(registry->registered_processes().size(), 1U);
  // Closing a session that is not the active one succeeds but ends nothing.
  ASSERT_TRUE(close_renderer_session(*registry, {"someone-else"}));
  EXPECT_EQ(registry->registered_processes().size(), 1U);
  // The process list is already empty when this call returns, so no waiting is needed before the
  // next check.
  ASSERT_TRUE(register_renderer_session(*registry, {"session-2"}));
  EXPECT_TRUE(registry->registered_processes().empty());
  EXPECT_FALSE(heartbeat_renderer_session(*registry, {owner.session}));
  EXPECT_TRUE(heartbeat_renderer_session(*registry, {"session-2"}));
  auto bad = register_renderer_session(*registry, {std::string(257, 's')});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "rendererSessionId must be a non-empty bounded identifier");
}

TEST(ExtensionProcessSessions, WatchdogEndsASessionWhoseHeartbeatsStopped) {
  test_support::TempFolder folder;
  RegistryTimings timings;
  timings.watchdog_period = 50ms;
  timings.stale_after = 1000ms;
  MovedClock clock;
  auto registry = make_registry(folder.root(), timings, clock.now());
  Owner owner;
  ASSERT_TRUE(register_renderer_session(*registry, {owner.session}));
  (void)spawn_ok(*registry, shell_spawn(owner, "inv-1", "sleep 30", ProcessScope::instance));
  // Keep the system id now: the registry entry is gone by the time the end is checked.
  const auto pid = static_cast<pid_t>(registry->registered_processes().front()->child->system_id());
  // Heartbeats keep the session for longer than the stale threshold, while
  // the watchdog looks between them.
  for (int beat = 0; beat < 12; ++beat) {
    // The moved clock ages the heartbeat, and the real sleep gives the 50 ms watchdog time to
    // look. Twelve steps make 1200 ms, past the 1000 ms threshold, so the session survives only if
    // each heartbeat resets its age.
    clock.advance(100ms);
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(heartbeat_renderer_session(*registry, {owner.session}));
  }
  EXPECT_EQ(registry->registered_processes().size(), 1U);
  // Then they stop.
  clock.advance(1100ms);
  EXPECT_TRUE(test_support::eventually([&] { return registry->registered_processes().empty(); }));
  // Leaving the registry does not prove that the process ended, so ask the system as well.
  EXPECT_TRUE(process_ends(pid));
  EXPECT_FALSE(heartbeat_renderer_session(*registry, {owner.session}));
  // The same session may register again and starts afresh.
  EXPECT_TRUE(register_renderer_session(*registry, {owner.session}));
}

}  // namespace
