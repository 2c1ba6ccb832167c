// The companion's exit signal against a named event this test holds, in
// every form the signal file can take, and against the running program.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "src/platform/kernel_objects.h"
#include "tests/installer_lifecycle_helper/companion_sandbox.h"

namespace {

namespace fs = std::filesystem;
using companion_test::Sandbox;

const std::string prefix = "Local\\VelquistInstallerExit-com.velquist-v1-";
const std::string digits = "0123456789abcdef0123456789abcdef";

void write_signal_file(const Sandbox& sandbox, const std::string& bytes) {
  fs::create_directories(sandbox.product());
  std::ofstream(sandbox.product() / "installer-exit-signal-v1", std::ios::binary) << bytes;
}

TEST(CompanionExitSignal, SetsTheEventTheFileNamesInEveryAcceptedForm) {
  struct Case {
    std::string name;
    std::string file;          // the signal file's bytes
    std::string event_digits;  // the event this test holds, after the prefix
    std::string output;
    bool set;  // whether the held event was set
  };
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  const std::vector<Case> cases = {
      {"CR LF", prefix + digits + "\r\n", digits, "signaled\n", true},
      {"LF", prefix + digits + "\n", digits, "signaled\n", true},
      {"CR", prefix + digits + "\r", digits, "signaled\n", true},
      {"no line end", prefix + digits, digits, "signaled\n", true},
      {"line ends in any mix", prefix + digits + "\n\r\r\n", digits, "signaled\n", true},
      {"digits in capitals", prefix + upper + "\r\n", upper, "signaled\n", true},
      {"leading blank", " " + prefix + digits + "\r\n", digits, "unknown\n", false},
      {"trailing blank", prefix + digits + " \r\n", digits, "unknown\n", false},
      {"a 33rd digit", prefix + digits + "0\r\n", digits, "unknown\n", false},
      {"31 digits", prefix + digits.substr(1) + "\r\n", digits, "unknown\n", false},
      {"a digit that is no hex digit", prefix + digits.substr(1) + "g\r\n", digits, "unknown\n",
       false},
      {"another prefix", "Local\\VelquistInstallerExit-com.velquist-v2-" + digits + "\r\n", digits,
       "unknown\n", false},
      {"not UTF-8", prefix + digits + "\xff\r\n", digits, "not_found\n", false},
      {"stale: no event of that name", prefix + "ffffffffffffffffffffffffffffffff\r\n", digits,
       "not_found\n", false},
  };
  for (const Case& c : cases) {
    Sandbox sandbox;
    write_signal_file(sandbox, c.file);
    auto event = platform::create_event(prefix + c.event_digits, false, false);
    ASSERT_TRUE(event) << c.name;
    const auto result = sandbox.run({"installer-exit-signal"});
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(result.standard_output, c.output) << c.name;
    const auto waited = platform::wait_for_single_object(event->handle, 0);
    ASSERT_TRUE(waited) << c.name;
    EXPECT_EQ(*waited == platform::wait_result::object_0, c.set) << c.name;
    (void)platform::close_handle(event->handle);
  }
}

TEST(CompanionExitSignal, MissingFileOrFolderIsNotFound) {
  Sandbox sandbox;
  EXPECT_EQ(sandbox.run({"installer-exit-signal"}).standard_output, "not_found\n");
  fs::create_directories(sandbox.product());
  EXPECT_EQ(sandbox.run({"installer-exit-signal"}).standard_output, "not_found\n");
}

// The running program, started as the user starts it, ended by the installer.
class CompanionWithRunningProgramChromium : public ::testing::Test {
 protected:
  void start_program() {
    program_ = std::thread([this] {
      ended_ = startup_test::run_child(
          companion_test::velquist_program, {companion_test::velquist_program},
          sandbox_.environment(), std::chrono::seconds(120), [this](pid_t pid) { pid_ = pid; });
    });
  }
  // The signal file of this start, once its exit signal is armed.
  bool wait_until_armed() {
    const fs::path log = sandbox_.product() / "logs" / "Velquist.log";
    for (int i = 0; i < 600; ++i) {
      const std::string text = fs::exists(log) ? test_support::read_bytes(log) : std::string();
      if (text.find("[installer] dedicated exit signal ready") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string log_text() const {
    const fs::path log = sandbox_.product() / "logs" / "Velquist.log";
    return fs::exists(log) ? test_support::read_bytes(log) : std::string();
  }
  void TearDown() override {
    if (program_.joinable()) {
      if (pid_ > 0 && ::kill(pid_, 0) == 0) ::kill(pid_, SIGTERM);
      program_.join();
    }
  }

  Sandbox sandbox_;
  std::thread program_;
  std::atomic<pid_t> pid_{0};
  startup_test::ChildResult ended_;
};

TEST_F(CompanionWithRunningProgramChromium, EndsTheProgramThroughItsOrderlyExit) {
  start_program();
  ASSERT_TRUE(wait_until_armed()) << log_text();
  const auto signal = sandbox_.run({"installer-exit-signal"});
  EXPECT_EQ(signal.exit_code, 0);
  EXPECT_EQ(signal.standard_output, "signaled\n");
  program_.join();
  EXPECT_EQ(ended_.exit_code, 0) << ended_.standard_error;
  const std::string log = log_text();
  EXPECT_NE(log.find("[webview-lifecycle] event=exit_requested state=observed appPid="),
            std::string::npos)
      << log;
  // The event went with the program's wait: a second run finds no program.
  EXPECT_EQ(sandbox_.run({"installer-exit-signal"}).standard_output, "not_found\n");
}

}  // namespace
