// The later launch's side of the elevated recovery helper, against real
// processes: the stand-in's elevation starts a copy of this test program,
// which plays the helper as its script says over the real loopback
// connection, and tells this process through a file whether it was granted
// the termination.
#include "src/windows_run_mode/elevated_recovery_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "src/core/clock.h"
#include "src/platform/environment.h"
#include "src/platform/loopback_socket.h"
#include "src/platform/processes.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "src/windows_run_mode/run_mode_protocol.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"
#include "tests/windows_run_mode/sleeping_child.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using namespace std::chrono_literals;

constexpr const char* script_variable = "VQ_RECOVERY_HELPER_SCRIPT";
constexpr const char* report_variable = "VQ_RECOVERY_HELPER_REPORT";
constexpr const char* hold_variable = "VQ_RECOVERY_HELPER_HOLD";
constexpr const char* nothing_granted = "nothing granted";
constexpr const char* granted = "granted";

// The eight fields of this process's helper argument.
std::vector<std::string> helper_fields() {
  const std::string command_line = test_support::read_bytes("/proc/self/cmdline");
  std::size_t at = 0;
  while (at < command_line.size()) {
    const std::string argument = command_line.c_str() + at;
    at += argument.size() + 1;
    if (!argument.starts_with(wrm::recovery_helper_switch)) continue;
    std::vector<std::string> fields;
    std::string rest = argument.substr(wrm::recovery_helper_switch.size());
    for (std::size_t colon; (colon = rest.find(':')) != std::string::npos;) {
      fields.push_back(rest.substr(0, colon));
      rest.erase(0, colon + 1);
    }
    fields.push_back(rest);
    return fields;
  }
  return {};
}

void write_report(const std::string& text) {
  const std::filesystem::path report = *platform::environment_variable(report_variable);
  test_support::write_bytes(report.string() + ".part", text);
  std::filesystem::rename(report.string() + ".part", report);
}

// The helper's part, run only as the elevated copy. Scripts: "silent", it
// never connects; "hello-other-token", "hello-other-process",
// "hello-other-creation-time", its hello names something else;
// "refused-before-ready", it reports a refusal instead of being ready;
// "finished-without-error-before-ready"; "ready-other-token"; "ready-then-done",
// the whole exchange, ending the target in words only.
TEST(RecoveryHelperStandIn, AnswersAsItsScriptSays) {
  const auto script = platform::environment_variable(script_variable);
  if (!script) GTEST_SKIP() << "run by ElevatedRecoveryRequest as the elevated helper";
  if (*script == "silent") {
    const std::filesystem::path hold = *platform::environment_variable(hold_variable);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::filesystem::exists(hold) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(50ms);
    return;
  }
  const std::vector<std::string> fields = helper_fields();
  ASSERT_EQ(fields.size(), 8u);
  std::string token = fields[5];
  std::uint64_t process_id = std::stoull(fields[0]);
  std::uint64_t creation_time = std::stoull(fields[1]);
  if (*script == "hello-other-token") token = "00000000-0000-4000-8000-000000000000";
  if (*script == "hello-other-process") ++process_id;
  if (*script == "hello-other-creation-time") ++creation_time;
  auto connection = platform::LoopbackSocket::connect(
      static_cast<std::uint16_t>(std::stoul(fields[4])), std::chrono::milliseconds(1000));
  ASSERT_TRUE(connection) << connection.error().text();
  ASSERT_TRUE(connection->set_receive_timeout(5s));
  core::Json hello = core::Json::object();
  hello["token"] = token;
  hello["process_id"] = process_id;
  hello["creation_time"] = creation_time;
  ASSERT_TRUE(wrm::write_run_mode_protocol_message(*connection, hello));
  if (*script == "refused-before-ready") {
    ASSERT_TRUE(wrm::write_recovery_helper_event(
        *connection,
        wrm::RecoveryHelperFinished{token, std::string("recovery target became responsive")}));
  } else if (*script == "finished-without-error-before-ready") {
    ASSERT_TRUE(wrm::write_recovery_helper_event(*connection,
                                                 wrm::RecoveryHelperFinished{token, std::nullopt}));
  } else if (*script == "ready-other-token") {
    ASSERT_TRUE(wrm::write_recovery_helper_event(
        *connection, wrm::RecoveryHelperReady{"00000000-0000-4000-8000-000000000000"}));
  } else if (*script == "ready-then-done") {
    ASSERT_TRUE(wrm::write_recovery_helper_event(*connection, wrm::RecoveryHelperReady{token}));
  }
  auto grant = wrm::read_recovery_helper_grant(*connection);
  if (grant && grant->token == token && *script == "ready-then-done") {
    ASSERT_TRUE(wrm::write_recovery_helper_event(*connection,
                                                 wrm::RecoveryHelperFinished{token, std::nullopt}));
  }
  write_report(grant ? granted : nothing_granted);
}

// A target of the user's own, and the folder the helper reports into.
class ElevatedRecoveryRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_.creation_time = test_support::creation_time_of(child_.id());
    target_.process_id = child_.id();
    auto process = platform::open_process(
        platform::process_access::synchronize | platform::process_access::query_limited_information,
        child_.id());
    ASSERT_TRUE(process);
    target_.process = std::move(*process);
  }

  // The requester's outcome with the elevated copy playing `script`.
  core::Status request_with(const std::string& script) {
    const test_support::ScopedVariable filter("GTEST_FILTER", "RecoveryHelperStandIn.*");
    const test_support::ScopedVariable role(script_variable, script);
    const test_support::ScopedVariable report(report_variable, report_path().string());
    const test_support::ScopedVariable hold(hold_variable, hold_path().string());
    return wrm::run_elevated_hung_primary_recovery(target_, "none");
  }

  // What the helper says it was sent, once it has said it.
  std::string helper_report() {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(report_path())) {
      if (std::chrono::steady_clock::now() >= until) return "no report";
      std::this_thread::sleep_for(20ms);
    }
    const std::string text = test_support::read_bytes(report_path());
    std::filesystem::remove(report_path());
    return text;
  }

  std::filesystem::path report_path() const { return folder_.path() / "helper.report"; }
  std::filesystem::path hold_path() const { return folder_.path() / "helper.hold"; }

  core::ManualClock clock_;
  platform::standin::DesktopScope scope_{clock_};
  test_support::SleepingChild child_{scope_.desktop()};
  test_support::TempFolder folder_{"velquist-recovery-request-"};
  wrm::RecoveryTarget target_;
};

// A declined elevation prompt ends nothing, and a helper that ends without a
// word is reported with its exit code.
TEST_F(ElevatedRecoveryRequest, ADeclinedPromptOrASilentHelperEndsNothing) {
  scope_->faults().fail_next("ShellExecuteExW", platform::error_code::cancelled);
  auto declined = wrm::run_elevated_hung_primary_recovery(target_, "none");
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error(), "administrator confirmation was cancelled");
  EXPECT_TRUE(child_.running());

  // The elevated copy of this test program runs no test and ends at once.
  const test_support::ScopedVariable filter("GTEST_FILTER", "NoTestHasThisName");
  auto silent = wrm::run_elevated_hung_primary_recovery(target_, "none");
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "elevated recovery helper exited before reporting (exit code 0)");
  EXPECT_TRUE(child_.running());
}

// The grant goes out only after a hello that names this request's target and
// a ready under its token; every other answer ends the request with its text.
TEST_F(ElevatedRecoveryRequest, NothingIsGrantedUnlessTheHelperMatchesItsRequest) {
  struct Case {
    const char* script;
    const char* error;  // none: the request succeeds
    const char* report;
  };
  const Case cases[] = {
      {"hello-other-token", "elevated recovery helper handshake did not match its target",
       nothing_granted},
      {"hello-other-process", "elevated recovery helper handshake did not match its target",
       nothing_granted},
      {"hello-other-creation-time", "elevated recovery helper handshake did not match its target",
       nothing_granted},
      {"refused-before-ready", "recovery target became responsive", nothing_granted},
      {"finished-without-error-before-ready", "elevated recovery preflight did not match its grant",
       nothing_granted},
      {"ready-other-token", "elevated recovery preflight did not match its grant", nothing_granted},
      {"ready-then-done", nullptr, granted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const core::Status outcome = request_with(c.script);
    if (c.error == nullptr) {
      EXPECT_TRUE(outcome) << outcome.error();
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), c.error);
    }
    EXPECT_EQ(helper_report(), c.report);
    EXPECT_TRUE(child_.running()) << "only the helper ends the target";
  }
}

// A helper that runs on without ever connecting is given up after 15 s.
TEST_F(ElevatedRecoveryRequest, AHelperThatNeverConnectsIsGivenUpAfterFifteenSeconds) {
  test_support::write_bytes(hold_path(), "held");
  const auto started = std::chrono::steady_clock::now();
  const core::Status outcome = request_with("silent");
  const auto waited = std::chrono::steady_clock::now() - started;
  std::filesystem::remove(hold_path());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "elevated recovery helper did not connect to its requester");
  EXPECT_GE(waited, 15s);
  EXPECT_TRUE(child_.running());
}

}  // namespace
