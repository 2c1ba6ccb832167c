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
#include "tests/observability/loopback_http_server.h"
#include "tests/support/test_locations.h"

namespace {

namespace fs = std::filesystem;
using startup_test::ChildResult;
using startup_test::folder_names;
using startup_test::lines_of;
using startup_test::read_bytes;
using startup_test::run_child;
using startup_test::TempFolder;
using startup_test::write_bytes;

using startup_test::velquist_program;

struct TerminationSandbox {
  fs::path local() const { return folder.root() / "local"; }
  fs::path trace_dir() const { return local() / "Velquist" / "logs" / "startup"; }
  ChildResult run(const std::function<void(pid_t)>& on_started = {}) const {
    fs::create_directories(local());
    // Its own temporary folder: a start sweeps the managed images it finds there.
    fs::create_directories(folder.root() / "tmp");
    const std::map<std::string, std::optional<std::string>> environment = {
        {"LOCALAPPDATA", local().string()},
        {"TMPDIR", (folder.root() / "tmp").string()},
        {"VELQUIST_STANDIN_ROOT", (folder.root() / "standin").string()},
        {"CI", std::nullopt},
        {"VELQUIST_STANDIN_EXIT_AFTER_START", std::nullopt},
    };
    return run_child(velquist_program, {velquist_program}, environment, std::chrono::seconds(120),
                     on_started);
  }
  TempFolder folder;
};

std::vector<std::vector<std::string>> termination_trace_phases(const fs::path& dir) {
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
  explicit RunningProgram(const TerminationSandbox& sandbox)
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
  bool wait_until_running(const TerminationSandbox& sandbox) {
    for (int attempt = 0; attempt < 2400; ++attempt) {
      for (const auto& phases : termination_trace_phases(sandbox.trace_dir())) {
        if (std::find(phases.begin(), phases.end(), "event_loop_started") != phases.end())
          return true;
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

  bool ended() const { return done_.load(); }

  // The result of a program that ended by itself.
  ChildResult result() {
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
    TerminationSandbox sandbox;
    RunningProgram running(sandbox);
    ASSERT_TRUE(running.wait_until_running(sandbox));
    const ChildResult result = running.end_with(signal_number);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    const auto traces = termination_trace_phases(sandbox.trace_dir());
    ASSERT_EQ(traces.size(), 1u);
    ASSERT_FALSE(traces.front().empty());
    EXPECT_EQ(traces.front().back(), "exit") << "the exit handling ran";
  }
}

// The running program is the one instance: a later start hands its launch over and ends.
TEST(VelquistChromiumProcess, SecondStartOnOneDataFolderHandsOverAndEndsWithZero) {
  TerminationSandbox sandbox;
  RunningProgram first(sandbox);
  ASSERT_TRUE(first.wait_until_running(sandbox));
  const ChildResult second = sandbox.run();
  EXPECT_EQ(second.exit_code, 0) << second.standard_error;
  EXPECT_EQ(second.standard_error.find("panicked"), std::string::npos) << second.standard_error;
  // The first one goes on undisturbed and ends in order.
  const ChildResult ended = first.end_with(SIGTERM);
  EXPECT_EQ(ended.exit_code, 0) << ended.standard_error;
}

// Two starts at one moment on a fresh data folder, as a double-click on the
// icon does: one becomes the primary, the other hands its launch over and
// ends with 0, whichever of them won the single-instance mutex.
TEST(VelquistChromiumProcess, TwoStartsAtOneMomentEndWithOnePrimaryAndOneHandOver) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TerminationSandbox sandbox;
    RunningProgram first(sandbox);
    RunningProgram second(sandbox);
    for (int waited = 0; waited < 1200 && !first.ended() && !second.ended(); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(first.ended() || second.ended()) << "neither start handed over";
    RunningProgram& later = first.ended() ? first : second;
    RunningProgram& primary = first.ended() ? second : first;
    // What both wrote, for a round that goes wrong.
    const auto logs = [&] {
      const fs::path dir = sandbox.local() / "Velquist" / "logs";
      const std::string log = read_bytes(dir / "Velquist.log");
      return "\npanic.log:\n" + read_bytes(dir / "panic.log") + "\nlog tail:\n" +
             log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    };
    const ChildResult handed = later.result();
    EXPECT_EQ(handed.exit_code, 0) << handed.standard_error << logs();
    EXPECT_EQ(handed.standard_error.find("panicked"), std::string::npos) << handed.standard_error;
    ASSERT_TRUE(primary.wait_until_running(sandbox)) << "the primary runs on" << logs();
    const ChildResult ended = primary.end_with(SIGTERM);
    EXPECT_EQ(ended.exit_code, 0) << ended.standard_error << logs();
  }
}

// A segfault in the running program (the system's SIGSEGV, as a wild pointer
// raises it) leaves its record in panic.log and, with the user's consent, a
// crash report at the configured endpoint before the process is gone.
TEST(VelquistChromiumProcess, ASegfaultLeavesPanicLogAndWithConsentAReportAtTheEndpoint) {
  velquist_lib::observability::testing::LoopbackHttpServer server;
  TerminationSandbox sandbox;
  const fs::path product = sandbox.local() / "Velquist";
  write_bytes(product / "config" / "settings.json", R"({"analytics.enabled": true})");
  write_bytes(
      product / "config" / "local.json",
      R"({"local.app.crashReportEndpoint": "http://0123456789abcdef0123456789abcdef@127.0.0.1:)" +
          std::to_string(server.port()) + R"(/5"})");
  RunningProgram running(sandbox);
  ASSERT_TRUE(running.wait_until_running(sandbox));
  const ChildResult result = running.end_with(SIGSEGV);
  EXPECT_EQ(result.exit_code, -1) << "ended by the signal";
  const std::string panic_log = read_bytes(product / "logs" / "panic.log");
  // The system hands the signal to any thread of the program.
  EXPECT_NE(panic_log.find("' at <unknown> \u2014 native crash: SIGSEGV at address 0x"),
            std::string::npos)
      << panic_log;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "POST /api/5/store/ HTTP/1.1");
  const auto event = core::parse_json(requests[0].body);
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["message"], "[redacted panic message]");
}

}  // namespace
