// A copy of this program is this desktop's process only when it runs for this
// stand-in root: opened by its id before it makes a window (a later launch, a
// helper), a copy of this root is known as the program, and a copy that
// another root runs (a test program beside this one, another run on the
// machine) is no process of this desktop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/core/clock.h"
#include "src/platform/environment.h"
#include "src/platform/processes.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/standin_root.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr std::string_view peer_variable = "VQ_PROGRAM_PROCESS_PEER";

TEST(ProgramProcessPeer, WaitsToBeEnded) {
  if (!platform::environment_variable(std::string(peer_variable)))
    GTEST_SKIP() << "run by ProgramProcessRoot as a copy of this program";
  std::this_thread::sleep_for(60s);
}

// This test program started again for `root`, waiting until it is ended.
class CopyOfThisProgram {
 public:
  explicit CopyOfThisProgram(const std::filesystem::path& root) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (!std::string_view(*entry).starts_with("VELQUIST_STANDIN_ROOT="))
        environment.emplace_back(*entry);
    environment.push_back("VELQUIST_STANDIN_ROOT=" + root.string());
    environment.push_back(std::string(peer_variable) + "=1");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ProgramProcessPeer.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(::posix_spawn(&pid_, self.c_str(), &quiet, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&quiet);
    // It is the copy once its own environment is the one it started with.
    const std::string environ_file = "/proc/" + std::to_string(pid_) + "/environ";
    for (int look = 0; look < 3000; ++look) {
      if (test_support::read_bytes(environ_file).find(peer_variable) != std::string::npos) return;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the copy never started";
  }
  ~CopyOfThisProgram() {
    ::kill(pid_, SIGKILL);
    (void)::waitpid(pid_, nullptr, 0);
  }
  CopyOfThisProgram(const CopyOfThisProgram&) = delete;
  CopyOfThisProgram& operator=(const CopyOfThisProgram&) = delete;
  platform::ProcessId id() const { return static_cast<platform::ProcessId>(pid_); }

 private:
  pid_t pid_ = 0;
};

bool listed(platform::ProcessId process_id) {
  auto processes = platform::list_processes();
  EXPECT_TRUE(processes);
  if (!processes) return false;
  return std::any_of(
      processes->begin(), processes->end(),
      [&](const platform::ProcessEntry& entry) { return entry.process_id == process_id; });
}

TEST(ProgramProcessRoot, OnlyACopyRunForThisRootIsThisProgram) {
  core::ManualClock clock;
  platform::standin::DesktopScope desktop{clock};
  const test_support::TempFolder other_root("velquist-other-root-");
  struct Case {
    const char* name;
    std::filesystem::path root;
    bool this_program;
  };
  const Case cases[] = {
      {"this root", platform::standin::standin_root(), true},
      {"another root", other_root.root(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CopyOfThisProgram copy(c.root);
    auto opened =
        platform::open_process(platform::process_access::query_limited_information, copy.id());
    EXPECT_EQ(static_cast<bool>(opened), c.this_program);
    if (!c.this_program) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().code, platform::error_code::invalid_parameter);
    }
    EXPECT_EQ(listed(copy.id()), c.this_program);
  }
}

}  // namespace
