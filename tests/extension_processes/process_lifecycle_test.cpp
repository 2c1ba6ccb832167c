#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "src/extension_processes/process_launch.h"
#include "tests/extension_processes/process_test_support.h"
#include "tests/support/eventually.h"

namespace {

using namespace process_test;
using namespace std::chrono_literals;

class ExtensionProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    registry = make_registry(folder.root());
    ASSERT_TRUE(register_renderer_session(*registry, {owner.session}));
  }
  void TearDown() override { (void)cleanup_extension_processes_on_app_exit(*registry); }

  test_support::TempFolder folder;
  std::shared_ptr<ExtensionProcessRegistry> registry;
  Owner owner;
};

TEST_F(ExtensionProcesses, SpawnStreamsOutputAndReportsTheExitCode) {
  const auto id = spawn_ok(*registry, shell_spawn(owner, "inv-1", "pwd; echo oops >&2; exit 3"));
  EXPECT_TRUE(std::regex_match(id, std::regex("process_[0-9a-f]{32}"))) << id;
  const auto op = operation(owner, "inv-1", id);
  const auto isolated = isolated_working_directory(folder.root(), owner.instance);
  EXPECT_EQ(read_all(*registry, op), isolated.string() + "\n");
  EXPECT_EQ(read_all(*registry, op, OutputStream::stderr_stream), "oops\n");
  auto waited = wait_extension_process(*registry, op);
  ASSERT_TRUE(waited);
  EXPECT_EQ(to_json(*waited).dump(), R"({"exitCode":3,"signal":null})");
  // Reading past the end keeps answering the end.
  auto again = read_extension_process_output(*registry, {op, 5}, OutputStream::stdout_stream);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST_F(ExtensionProcesses, StandardInputReachesTheProcessUntilClosed) {
  const auto id = spawn_ok(*registry, shell_spawn(owner, "inv-1", "cat"));
  const auto op = operation(owner, "inv-1", id);
  ASSERT_TRUE(write_extension_process_stdin(*registry, {op, {'a', 'b'}}));
  ASSERT_TRUE(write_extension_process_stdin(*registry, {op, {}}));
  ASSERT_TRUE(write_extension_process_stdin(*registry, {op, {'c'}}));
  ASSERT_TRUE(close_extension_process_stdin(*registry, op));
  ASSERT_TRUE(close_extension_process_stdin(*registry, op));
  EXPECT_EQ(read_all(*registry, op), "abc");
  auto after = write_extension_process_stdin(*registry, {op, {'d'}});
  ASSERT_FALSE(after);
  EXPECT_EQ(to_json(after.error()).dump(),
            R"({"code":"stdin_closed","message":"process stdin is closed"})");
  auto waited = wait_extension_process(*registry, op);
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->exit_code, 0);
}

// A process that never reads its input: a write that fits in the pipe is
// there and answers at once; one that fills the pipe answers only at the
// write limit, and then that its bytes did not all go.
TEST(ExtensionProcessStdin, AWriteToAProcessThatNeverReadsAnswersOnlyForBytesInThePipe) {
  test_support::TempFolder folder;
  std::atomic<std::int64_t> moved_ms{0};
  RegistryTimings timings;
  auto registry = make_registry(folder.root(), timings, [&moved_ms] {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(moved_ms.load());
  });
  Owner owner;
  ASSERT_TRUE(register_renderer_session(*registry, {owner.session}));
  const auto id = spawn_ok(*registry, shell_spawn(owner, "inv-1", "exec sleep 120"));
  const auto op = operation(owner, "inv-1", id);
  EXPECT_TRUE(write_extension_process_stdin(*registry, {op, {'a', 'b'}}));
  auto full = std::async(std::launch::async, [&] {
    return write_extension_process_stdin(
        *registry, {op, std::vector<std::uint8_t>(max_stdin_write_bytes, 'x')});
  });
  while (full.wait_for(10ms) != std::future_status::ready)
    moved_ms += timings.stdin_write_limit.count();
  auto outcome = full.get();
  ASSERT_FALSE(outcome) << "bytes the process never took were answered as written";
  EXPECT_EQ(to_json(outcome.error()).dump(),
            R"({"code":"io_failed","message":"failed to write process stdin"})");
  ASSERT_TRUE(terminate_extension_process(*registry, op));
  (void)cleanup_extension_processes_on_app_exit(*registry);
}

TEST_F(ExtensionProcesses, ReadsAreBoundedAndSplitChunks) {
  const auto id = spawn_ok(*registry, shell_spawn(owner, "inv-1", "printf 0123456789; sleep 5"));
  const auto op = operation(owner, "inv-1", id);
  for (std::uint64_t bad : {0ULL, 262145ULL}) {
    auto refused = read_extension_process_output(*registry, {operation(owner, "", ""), bad},
                                                 OutputStream::stdout_stream);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "maxBytes must be between 1 and 262144");
  }
  std::string seen;
  while (seen.size() < 10) {
    auto chunk = read_extension_process_output(*registry, {op, 4}, OutputStream::stdout_stream);
    ASSERT_TRUE(chunk && *chunk);
    EXPECT_LE((*chunk)->size(), 4U);
    seen += **chunk;
  }
  EXPECT_EQ(seen, "0123456789");
  ASSERT_TRUE(terminate_extension_process(*registry, op));
}

TEST_F(ExtensionProcesses, TerminationEndsTheWholeTree) {
  const auto id = spawn_ok(*registry, shell_spawn(owner, "inv-1", "sleep 60 & echo $!; wait"));
  const auto op = operation(owner, "inv-1", id);
  const std::string line = first_output_line(*registry, op);
  ASSERT_FALSE(line.empty());
  const pid_t grandchild = std::stoi(line);
  ASSERT_TRUE(system_process_alive(grandchild));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(terminate_extension_process(*registry, op));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
  // The kill reaches the group at once, but a grandchild the shell left behind
  // may take a moment longer than the shell to end.
  EXPECT_TRUE(process_ends(grandchild));
  auto gone = wait_extension_process(*registry, op);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "process handle was not found");
  auto again = terminate_extension_process(*registry, op);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ExtensionProcessErrorKind::process_not_found);
}

// A grandchild that leaves the process group and the session (setsid) still
// belongs to the tree: terminate and the program's quit both end it.
TEST_F(ExtensionProcesses, AGrandchildInASessionOfItsOwnEndsWithItsTree) {
  struct Case {
    const char* name;
    std::function<bool(const ExtensionProcessOperationInput&)> end;
  };
  const Case cases[] = {
      {"terminate",
       [&](const ExtensionProcessOperationInput& op) {
         return terminate_extension_process(*registry, op).has_value();
       }},
      {"quit",
       [&](const ExtensionProcessOperationInput&) {
         return cleanup_extension_processes_on_app_exit(*registry).has_value();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = spawn_ok(*registry, shell_spawn(owner, std::string("inv-") + c.name,
                                                    "setsid sleep 60 & echo $!; wait"));
    const auto op = operation(owner, std::string("inv-") + c.name, id);
    const std::string line = first_output_line(*registry, op);
    ASSERT_FALSE(line.empty());
    const pid_t grandchild = std::stoi(line);
    ASSERT_TRUE(system_process_alive(grandchild));
    ASSERT_TRUE(c.end(op));
    EXPECT_TRUE(process_ends(grandchild));
    if (system_process_alive(grandchild)) ::kill(grandchild, SIGKILL);
  }
}

TEST_F(ExtensionProcesses, LookupRefusesOtherOwnersAndSessions) {
  const auto id = spawn_ok(*registry, shell_spawn(owner, "inv-1", "sleep 30"));
  struct Case {
    ExtensionProcessOperationInput input;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {{owner.session, owner.instance, "runtime-2", "inv-1", id},
       "owner_mismatch",
       "process handle belongs to another renderer session or extension instance"},
      {{owner.session, owner.instance, owner.runtime, "inv-1", "process_unknown"},
       "process_not_found",
       "process handle was not found"},
      {{"session-2", owner.instance, owner.runtime, "inv-1", id},
       "session_inactive",
       "renderer session is not active"},
  };
  for (const auto& c : cases) {
    auto waited = wait_extension_process(*registry, c.input);
    ASSERT_FALSE(waited);
    EXPECT_EQ(error_code_text(waited.error().kind), c.code);
    EXPECT_EQ(waited.error().message, c.message);
  }
  // Another invocation of the same instance may use the process.
  EXPECT_TRUE(write_extension_process_stdin(*registry, {operation(owner, "inv-2", id), {}}));
  EXPECT_EQ(registry->registered_processes().size(), 1U);
}

TEST_F(ExtensionProcesses, SpawnRefusesBadRequestsWithNothingStarted) {
  struct Case {
    ExtensionProcessSpawnInput input;
    std::string message;
  };
  auto with = [&](auto change) {
    auto input = shell_spawn(owner, "inv-1", "true");
    change(input);
    return input;
  };
  const Case cases[] = {
      {with([](auto& in) { in.command = "bin/sh"; }),
       "command must be a bare executable name or an absolute path"},
      {with([](auto& in) { in.command = "/no/such/tool"; }),
       "absolute command path was not found or is not executable"},
      {with([](auto& in) {
         in.env = {{"PATH", "/nowhere"}};
       }),
       "bare command was not found in the sanitized user PATH"},
      {with([](auto& in) { in.cwd = "relative/dir"; }),
       "cwd must be an existing absolute directory"},
      {with([](auto& in) {
         in.env = {{"A=B", "x"}};
       }),
       "environment overlay contains an invalid entry"},
      {with([](auto& in) { in.args = {std::string("a\0b", 3)}; }),
       "arguments must not contain NUL"},
      {with([](auto& in) { in.renderer_session_id = "session-2"; }),
       "renderer session is not active"},
      {with([](auto& in) { in.invocation_id = ""; }),
       "invocationId must be a non-empty bounded identifier"},
  };
  for (const auto& c : cases) {
    auto spawned = spawn_extension_process_command(*registry, c.input);
    ASSERT_FALSE(spawned) << c.message;
    EXPECT_EQ(spawned.error().message, c.message);
  }
  EXPECT_TRUE(registry->registered_processes().empty());
  std::lock_guard lock(registry->core()->mutex);
  EXPECT_TRUE(registry->core()->state.pending_spawns.empty());
}

TEST_F(ExtensionProcesses, ClosingAnInvocationEndsItsOwnProcessesOnly) {
  const auto mine = spawn_ok(*registry, shell_spawn(owner, "inv-a", "sleep 30"));
  const auto shared =
      spawn_ok(*registry, shell_spawn(owner, "inv-a", "sleep 30", ProcessScope::instance));
  const auto theirs = spawn_ok(*registry, shell_spawn(owner, "inv-b", "sleep 30"));
  auto pending_read = std::async(std::launch::async, [&] {
    return read_extension_process_output(*registry, {operation(owner, "inv-a", shared), 16},
                                         OutputStream::stdout_stream);
  });
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(close_extension_process_invocation(
      *registry, {owner.session, owner.instance, owner.runtime, "inv-a"}));
  auto read = pending_read.get();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "invocation closed while reading process output");
  std::set<std::string> left;
  for (const auto& handle : registry->registered_processes()) left.insert(handle->process_id);
  EXPECT_EQ(left, (std::set<std::string>{shared, theirs}));
  EXPECT_FALSE(left.contains(mine));
  // The invocation is not marked once its close has answered.
  EXPECT_TRUE(write_extension_process_stdin(*registry, {operation(owner, "inv-a", shared), {}}));
}

TEST_F(ExtensionProcesses, ClosingAnInstanceEndsAllOfItsProcesses) {
  (void)spawn_ok(*registry, shell_spawn(owner, "inv-a", "sleep 30"));
  (void)spawn_ok(*registry, shell_spawn(owner, "inv-b", "sleep 30", ProcessScope::instance));
  Owner other = owner;
  other.runtime = "runtime-2";
  const auto survivor = spawn_ok(*registry, shell_spawn(other, "inv-a", "sleep 30"));
  ASSERT_TRUE(
      close_extension_process_instance(*registry, {owner.session, owner.instance, owner.runtime}));
  auto left = registry->registered_processes();
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left.front()->process_id, survivor);
}

TEST_F(ExtensionProcesses, FullOutputBufferHoldsTheWriterBack) {
  const auto id = spawn_ok(*registry, shell_spawn(owner, "inv-1", "head -c 3000000 /dev/zero"));
  const auto op = operation(owner, "inv-1", id);
  auto handle = registry->registered_processes().front();
  (void)test_support::eventually(
      [&] { return handle->stdout_buffer->buffered_bytes() >= output_buffer_limit_bytes; });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(handle->stdout_buffer->buffered_bytes(), output_buffer_limit_bytes);
  auto status = query_extension_process_exit_status(*handle);
  ASSERT_TRUE(status);
  EXPECT_FALSE(*status) << "the writer should be held back by its full pipe";
  std::size_t total = 0;
  for (;;) {
    auto chunk =
        read_extension_process_output(*registry, {op, 262144}, OutputStream::stdout_stream);
    ASSERT_TRUE(chunk);
    if (!*chunk) break;
    total += (*chunk)->size();
    EXPECT_LE(handle->stdout_buffer->buffered_bytes(), output_buffer_limit_bytes);
  }
  EXPECT_EQ(total, 3000000U);
}

TEST_F(ExtensionProcesses, AppExitEndsEveryProcess) {
  std::vector<pid_t> pids;
  for (const char* invocation : {"inv-a", "inv-b"}) {
    (void)spawn_ok(*registry, shell_spawn(owner, invocation, "sleep 30", ProcessScope::instance));
  }
  for (const auto& handle : registry->registered_processes())
    pids.push_back(static_cast<pid_t>(handle->child->system_id()));
  ASSERT_TRUE(cleanup_extension_processes_on_app_exit(*registry));
  EXPECT_TRUE(registry->registered_processes().empty());
  for (pid_t pid : pids) EXPECT_FALSE(system_process_alive(pid));
  auto late = spawn_extension_process_command(*registry, shell_spawn(owner, "inv-c", "true"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ExtensionProcessErrorKind::session_inactive);
}

// What a started child really has: the baseline built from the registry
// sources (user over machine, PATHs joined, references expanded, the
// program's own names left out) with the spawn's overlay laid over it, and
// nothing of this test's own environment.
TEST(ExtensionProcessEnvironment, AStartedChildSeesTheBaselineUnderItsOverlayAndNothingElse) {
  test_support::TempFolder folder;
  RegistryOptions options;
  options.timings.grace_delay = 50ms;
  options.local_data_dir = [root = folder.root()]() -> core::Result<std::filesystem::path> {
    return root;
  };
  options.environment_sources = [] {
    EnvironmentSources sources;
    sources.rules = PathRules{false};
    sources.machine = {{"Path", 1, utf16z("/usr/bin")},
                       {"TOOLS", 1, utf16z("/opt/tools")},
                       {"SHARED", 1, utf16z("machine")}};
    sources.user = {{"PATH", 1, utf16z("/bin")},
                    {"Shared", 1, utf16z("user")},
                    {"HOME_TOOLS", 2, utf16z("%tools%/bin")},
                    {"VELQUIST_SECRET", 1, utf16z("left out")},
                    {"PWD", 1, utf16z("/left/out")}};
    sources.volatile_values = {{"SESSION", 1, utf16z("volatile")}};
    return sources;
  };
  auto registry = std::make_shared<ExtensionProcessRegistry>(std::move(options));
  const Owner owner;
  ASSERT_TRUE(register_renderer_session(*registry, {owner.session}));
  ASSERT_EQ(::setenv("VQ_ONLY_IN_THE_PARENT", "1", 1), 0);

  auto input = shell_spawn(owner, "inv-env", "");
  input.command = "env";
  input.args = {};
  input.env = {{"OVERLAY", "mine"}, {"SESSION", "overlaid"}, {"VELQUIST_CHILD_TREE", "forged"}};
  const auto id = spawn_ok(*registry, input);
  const std::string printed = read_all(*registry, operation(owner, "inv-env", id));
  (void)::unsetenv("VQ_ONLY_IN_THE_PARENT");
  (void)cleanup_extension_processes_on_app_exit(*registry);

  std::vector<std::string> lines;
  std::istringstream stream(printed);
  std::vector<std::string> marks;
  for (std::string line; std::getline(stream, line);) {
    // The launch's own mark of the tree, which a later run ends it by.
    if (line.starts_with("VELQUIST_CHILD_TREE="))
      marks.push_back(line.substr(20));
    else
      lines.push_back(line);
  }
  ASSERT_EQ(marks.size(), 1u) << printed;
  EXPECT_EQ(marks[0].size(), 32u);
  EXPECT_EQ(marks[0].find_first_not_of("0123456789abcdef"), std::string::npos) << marks[0];
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "HOME_TOOLS=/opt/tools/bin",
                       "OVERLAY=mine",
                       "PATH=/usr/bin:/bin",  // the stand-in joins with its own separator
                       "SESSION=overlaid",
                       "SHARED=user",
                       "TOOLS=/opt/tools",
                   }))
      << printed;
}

}  // namespace
