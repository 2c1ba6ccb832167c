/*
 * Checks what becomes of a spawn when its invocation is closed, its session replaced or the app
 * exits halfway through. Two latches fix the order: the spawning thread counts down `entered`
 * inside the environment build and then blocks on `release`, and the test acts in between. A test
 * has to count down `release` before it takes the spawn's reply, or it would wait for ever.
 */
#include <gtest/gtest.h>

#include <future>

#include "tests/extension_processes/process_test_support.h"
#include "tests/support/latch.h"

namespace {

using namespace process_test;
using namespace std::chrono_literals;

// A registry whose first launch waits in its environment build until the
// test lets it go, so a close can come while a spawn is under way.
struct HeldSpawn {
  HeldSpawn() {
    RegistryOptions options;
    options.timings.grace_delay = 20ms;
    const auto local = folder.root();
    options.local_data_dir = [local]() -> core::Result<std::filesystem::path> { return local; };
    // The callback keeps a pointer to this object, so a HeldSpawn must stay where it was built
    // while a spawn runs.
    options.environment_sources = [this] {
      entered.count_down();
      release.wait();
      EnvironmentSources sources;
      sources.rules = PathRules{false};
      sources.machine = {{"PATH", 1, utf16z("/usr/bin:/bin")}};
      return sources;
    };
    registry = std::make_shared<ExtensionProcessRegistry>(std::move(options));
    EXPECT_TRUE(register_renderer_session(*registry, {owner.session}));
  }

  std::future<ProcessResult<core::Json>> spawn_in_background() {
    auto spawned = std::async(std::launch::async, [this] {
      return spawn_extension_process_command(*registry, shell_spawn(owner, "inv-1", "sleep 30"));
    });
    // Returning only after this wait guarantees that the caller's next step falls inside the
    // spawn.
    entered.wait();
    return spawned;
  }

  test_support::TempFolder folder;
  Owner owner;
  test_support::Latch entered{1};
  test_support::Latch release{1};
  // Declared last, so it is released first, while the latches that its callback uses still exist.
  std::shared_ptr<ExtensionProcessRegistry> registry;
};

TEST(ExtensionProcessSpawnRace, AClosedInvocationWaitsForItsSpawnWhichEndsItsProcess) {
  HeldSpawn held;
  auto spawned = held.spawn_in_background();
  auto closed = std::async(std::launch::async, [&] {
    return close_extension_process_invocation(
        *held.registry, {held.owner.session, held.owner.instance, held.owner.runtime, "inv-1"});
  });
  // The close waits for the spawn under way.
  EXPECT_EQ(closed.wait_for(200ms), std::future_status::timeout);
  // Once released, the spawn finds its invocation closed and replies with an error, and the
  // waiting close can then succeed.
  held.release.count_down();
  auto reply = spawned.get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(to_json(reply.error()).dump(),
            R"({"code":"invocation_closed","message":"invocation is closed"})");
  EXPECT_TRUE(closed.get());
  EXPECT_TRUE(held.registry->registered_processes().empty());
}

TEST(ExtensionProcessSpawnRace, AReplacedSessionFailsTheSpawnUnderWay) {
  HeldSpawn held;
  auto spawned = held.spawn_in_background();
  // Unlike a close, this call must not wait for the spawn: it runs on the thread that releases the
  // latch afterwards, so waiting here would never end.
  ASSERT_TRUE(register_renderer_session(*held.registry, {"session-2"}));
  held.release.count_down();
  auto reply = spawned.get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "renderer session was replaced while spawning process");
  EXPECT_TRUE(held.registry->registered_processes().empty());
}

TEST(ExtensionProcessSpawnRace, TheExitWaitsForASpawnUnderWay) {
  HeldSpawn held;
  auto spawned = held.spawn_in_background();
  auto cleaned = std::async(
      std::launch::async, [&] { return cleanup_extension_processes_on_app_exit(*held.registry); });
  // A slow machine cannot fail this check, since the cleanup can finish only after the release
  // below.
  EXPECT_EQ(cleaned.wait_for(200ms), std::future_status::timeout);
  held.release.count_down();
  EXPECT_EQ(spawned.get().error().kind, ExtensionProcessErrorKind::session_inactive);
  EXPECT_TRUE(cleaned.get());
  EXPECT_TRUE(held.registry->registered_processes().empty());
}

}  // namespace
