#include <gtest/gtest.h>

#include "src/extension_processes/extension_process_state.h"
#include "tests/lib/router_test_support.h"

namespace velquist_lib::testing {
namespace {

namespace ep = extension_processes;

// The router with the process registry start-up registers, over a temporary
// local data folder.
struct ProcessRouter {
  ProcessRouter() : shell(builder(), {{"main", "main"}}) {}

  shell::Builder builder() {
    shell::Builder b = router_builder(clock, folder.root() / "config");
    ep::RegistryOptions options;
    options.timings.grace_delay = std::chrono::milliseconds(20);
    const auto local = folder.root() / "local";
    options.local_data_dir = [local]() -> core::Result<std::filesystem::path> { return local; };
    b.manage<ep::ExtensionProcessState>(std::move(options));
    return b;
  }

  core::ManualClock clock{1'700'000'000'000};
  RouterTempFolder folder;
  shell::test::Harness shell;
};

core::Json owner(std::string invocation) {
  return {{"rendererSessionId", "s"},
          {"extensionInstanceId", "e"},
          {"extensionRuntimeId", "r"},
          {"invocationId", std::move(invocation)}};
}

TEST(ExtensionProcessCommands, SpawnStreamAndWaitThroughTheRouter) {
  ProcessRouter router;
  ASSERT_EQ(router.shell.call("extension_process_register_session",
                              {{"input", {{"rendererSessionId", "s"}}}})["value"],
            nullptr);
  core::Json spawn = owner("i");
  spawn["command"] = "/bin/sh";
  spawn["args"] = {"-c", "read line; echo \"got $line\"; exit 7"};
  spawn["scope"] = "invocation";
  const core::Json spawned = router.shell.call("extension_process_spawn", {{"input", spawn}});
  ASSERT_TRUE(spawned["ok"]) << spawned;
  core::Json op = owner("i");
  op["processId"] = spawned["value"]["processId"];
  core::Json write = op;
  write["bytes"] = core::Json::parse("[104,105,10]");
  ASSERT_EQ(router.shell.call("extension_process_stdin_write", {{"input", write}})["value"],
            nullptr);
  std::string seen;
  for (;;) {
    const core::Json read = router.shell.call("extension_process_read_stdout", {{"input", op}});
    ASSERT_TRUE(read["ok"]) << read;
    if (read["value"].is_null()) break;
    for (const auto& byte : read["value"]) seen.push_back(static_cast<char>(byte.get<int>()));
  }
  EXPECT_EQ(seen, "got hi\n");
  EXPECT_EQ(router.shell.call("extension_process_wait", {{"input", op}})["value"].dump(),
            R"({"exitCode":7,"signal":null})");
  ASSERT_EQ(
      router.shell.call("extension_process_close_invocation", {{"input", owner("i")}})["value"],
      nullptr);
}

TEST(ExtensionProcessCommands, FailuresAreCodeAndMessageRecords) {
  ProcessRouter router;
  const core::Json beat = router.shell.call("extension_process_heartbeat_session",
                                            {{"input", {{"rendererSessionId", "s"}}}});
  ASSERT_FALSE(beat["ok"]);
  EXPECT_EQ(beat["value"].dump(),
            R"({"code":"session_inactive","message":"renderer session is not active"})");
  // A stray member is refused by the argument decoding, before any check of the runtime.
  const core::Json stray =
      router.shell.call("extension_process_register_session",
                        {{"input", {{"rendererSessionId", "s"}, {"other", 1}}}});
  ASSERT_FALSE(stray["ok"]);
  EXPECT_EQ(stray["value"],
            "invalid args `input` for command `extension_process_register_session`: unknown field "
            "`other`, expected `rendererSessionId`");
  const core::Json as_array = router.shell.call("extension_process_register_session",
                                                {{"input", core::Json::array({"s"})}});
  EXPECT_TRUE(as_array["ok"]) << as_array;
}

}  // namespace
}  // namespace velquist_lib::testing
