// The built program running with its browser, as a person would leave it
// running: a termination signal takes the orderly exit, and a second start on
// the same data folder ends with a plain message instead of a fault report.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/core/json.h"
#include "tests/lib/child_process.h"
#include "tests/lib/startup_test_support.h"

namespace {

namespace fs = std::filesystem;
using startup_test::ChildResult;
using startup_test::folder_names;
using startup_test::lines_of;
using startup_test::read_bytes;
using startup_test::run_child;
using startup_test::TempFolder;

const std::string program = std::string(VELQUIST_BINARY_DIR) + "/src/velquist";

struct Sandbox {
  fs::path local() const { return folder.root() / "local"; }
  fs::path trace_dir() const { return local() / "Velquist" / "logs" / "startup"; }
  ChildResult run(const std::function<void(pid_t)>& on_started = {}) const {
    fs::create_directories(local());
    const std::map<std::string, std::optional<std::string>> environment = {
        {"LOCALAPPDATA", local().string()},
        {"VELQUIST_STANDIN_ROOT", (folder.root() / "standin").string()},
        {"CI", std::nullopt},
        {"VELQUIST_STANDIN_EXIT_AFTER_START", std::nullopt},
    };
    return run_child(program, {program}, environment, std::chrono::seconds(120), on_started);
  }
  TempFolder folder;
};

std::vector<std::vector<std::string>> trace_phases(const fs::path& dir) {
  std::vector<std::vector<std::string>> traces;
  std::error_code error;
  if (!fs::is_directory(dir, error)) return traces;
  for (const auto& name : folder_names(dir)) {
    std::vector<std::string> phases;
    const auto lines = lines_of(read_bytes(dir / name));
    for (std::size_t i = 1; i < lines.size(); ++i) {
      auto record = core::parse_json(lines[i]);
      if (record && record->contains("phase")) phases.push_back((*record)["phase"]);
    }
    traces.push_back(std::move(phases));
  }
  return traces;
}

// A program started in the background, ended by signal or by force.
class RunningProgram {
 public:
  explicit RunningProgram(const Sandbox& sandbox)
      : runner_([this, &sandbox] {
          result_ = sandbox.run([this](pid_t pid) { pid_.store(pid); });
          done_.store(true);
        }) {}
  ~RunningProgram() {
    if (runner_.joinable()) {
      if (const pid_t pid = pid_.load(); pid > 0) ::kill(pid, SIGKILL);
      runner_.join();
    }
  }

  // Waits until its event loop runs (the trace says so) or it has ended.
  bool wait_until_running(const Sandbox& sandbox) {
    for (int attempt = 0; attempt < 2400; ++attempt) {
      for (const auto& phases : trace_phases(sandbox.trace_dir())) {
        if (std::find(phases.begin(), phases.end(), "event_loop_started") != phases.end()) return true;
      }
      if (done_.load()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  ChildResult end_with(int signal_number) {
    if (const pid_t pid = pid_.load(); pid > 0) ::kill(pid, signal_number);
    runner_.join();
    return result_;
  }

 private:
  std::atomic<pid_t> pid_{0};
  std::atomic<bool> done_{false};
  ChildResult result_;
  std::thread runner_;
};

TEST(VelquistChromiumProcess, TerminationSignalsTakeTheOrderlyExit) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    Sandbox sandbox;
    RunningProgram running(sandbox);
    ASSERT_TRUE(running.wait_until_running(sandbox));
    const ChildResult result = running.end_with(signal_number);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    const auto traces = trace_phases(sandbox.trace_dir());
    ASSERT_EQ(traces.size(), 1u);
    ASSERT_FALSE(traces.front().empty());
    EXPECT_EQ(traces.front().back(), "exit") << "the exit handling ran";
  }
}

// The running program is the one instance: a later start hands its launch over and ends.
TEST(VelquistChromiumProcess, SecondStartOnOneDataFolderHandsOverAndEndsWithZero) {
  Sandbox sandbox;
  RunningProgram first(sandbox);
  ASSERT_TRUE(first.wait_until_running(sandbox));
  const ChildResult second = sandbox.run();
  EXPECT_EQ(second.exit_code, 0) << second.standard_error;
  EXPECT_EQ(second.standard_error.find("panicked"), std::string::npos) << second.standard_error;
  // The first one goes on undisturbed and ends in order.
  const ChildResult ended = first.end_with(SIGTERM);
  EXPECT_EQ(ended.exit_code, 0) << ended.standard_error;
}

}  // namespace
