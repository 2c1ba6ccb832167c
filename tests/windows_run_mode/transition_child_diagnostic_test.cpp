// The ordinary launch's diagnostics through real processes of the stand-in:
// the transition parent starts this test binary through the desktop shell (the
// model's "explorer.exe", whose integrity the child gets), the child reports
// ready over the handshake listener with its own single-instance window, and
// the parent's log says which shell started it and, when the child came up
// elevated, where an elevating compatibility layer was found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "src/client_kv_store/store_files.h"
#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/loopback_socket.h"
#include "src/platform/registry.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/runtime_logging/logger.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "src/windows_run_mode/run_mode_preference.h"
#include "src/windows_run_mode/single_instance_window.h"
#include "src/windows_run_mode/transition_arguments.h"
#include "src/windows_run_mode/transition_parent.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;
namespace rl = velquist_lib::runtime_logging;
using namespace std::chrono_literals;
using test_support::ScopedVariable;

constexpr const char* peer_variable = "VQ_TRANSITION_CHILD_PEER";

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// The child's part, started by the parent through the desktop shell with the
// transition switches (and this test as the filter): it puts up its
// single-instance window, reports ready ("ready"), or with another token
// ("wrong-token"), and waits for the parent's word.
TEST(TransitionChildPeer, ReportsReady) {
  const auto mode = platform::environment_variable(peer_variable);
  if (!mode) GTEST_SKIP() << "started by TransitionChildDiagnostics as the transition child";
  const std::uint32_t self = platform::current_process_id();
  auto context = wrm::parse_transition_child_switches(own_arguments(), self);
  if (!context || !*context) std::_Exit(2);
  wrm::SingleInstanceWindowOptions window_options;
  window_options.app_identifier = "com.velquist.test-child-" + std::to_string(self);
  window_options.initial_title = wrm::single_instance_window_title(window_options.app_identifier);
  window_options.transport =
      std::make_shared<wrm::SingleInstanceTransportState>(wrm::RouteActivation::active);
  window_options.queue = [](wrm::SecondaryLaunchJob) -> core::Status { return {}; };
  auto window = wrm::start_single_instance_window(std::move(window_options));
  if (!window) std::_Exit(3);
  auto connection = platform::LoopbackSocket::connect((*context)->port, 5000ms);
  if (!connection) std::_Exit(4);
  wrm::ChildReadyMessage ready;
  ready.token = *mode == "wrong-token" ? core::new_uuid_v4_text() : (*context)->token;
  ready.target = (*context)->target;
  ready.observed = (*context)->target;
  ready.process_id = self;
  ready.parent_process_id = (*context)->parent_process_id;
  ready.single_instance_window = static_cast<std::int64_t>(window->value);
  if (!wrm::write_child_ready_message(*connection, ready)) std::_Exit(5);
  (void)connection->set_receive_timeout(20s);
  (void)wrm::read_parent_transition_command(*connection);
  std::_Exit(0);
}

std::vector<std::string> lines_with(const rl::testing::CapturingLogger& logger,
                                    std::string_view text) {
  std::vector<std::string> found;
  for (const auto& record : logger.records()) {
    if (record.message.find(text) != std::string::npos) found.push_back(record.message);
  }
  return found;
}

void write_user_layers(const std::string& layers) {
  auto key = platform::reg_create_key_ex(
      platform::hkey_current_user,
      "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers",
      platform::key_access::all_access);
  ASSERT_TRUE(key);
  auto executable = platform::current_executable_path();
  ASSERT_TRUE(executable);
  ASSERT_TRUE(platform::reg_set_value_ex(key->key, executable->string(),
                                         platform::registry_string(layers)));
  (void)platform::reg_close_key(key->key);
}

struct Launch {
  std::optional<wrm::TransitionBeginResult> result;
  std::string error;
};

// One ordinary transition from this process, the child started through the
// current desktop's shell.
Launch run_ordinary_transition(const std::filesystem::path& config) {
  velquist_lib::client_kv_store::StoreContext store{
      velquist_lib::client_kv_store::fixed_config_dir(config), nullptr, {}};
  EXPECT_TRUE(wrm::persist_windows_run_mode_preference(store, wrm::WindowsRunMode::ordinary));
  wrm::ProductRuntimeControl runtime;
  wrm::WindowsRunModeState state(std::nullopt);
  auto result = wrm::run_windows_run_mode_transition_parent(
      wrm::TransitionServices{"com.velquist.test", &store, &runtime, nullptr}, state,
      wrm::WindowsRunMode::ordinary, false);
  if (!result) return Launch{std::nullopt, result.error()};
  return Launch{*result, ""};
}

TEST(TransitionChildDiagnostics,
     AnElevatedShellsChildIsRefusedAndTheLogSaysWhereElevationCameFrom) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    test_support::TempFolder root("velquist-transition-diagnostic-");
    const ScopedVariable standin_root("VELQUIST_STANDIN_ROOT", (root.path() / "standin").string());
    const ScopedVariable peer(peer_variable, "ready");
    const ScopedVariable filter("GTEST_FILTER", "TransitionChildPeer.*");
    const ScopedVariable layers("__COMPAT_LAYER", "HighDpiAware ~ RunAsAdmin");
    core::ManualClock clock;
    platform::standin::DesktopScope desktop(clock);
    // Explorer restarted elevated: its desktop window is the shell's.
    desktop->end_process(desktop->window_info(desktop->shell_window())->process_id);
    platform::standin::ProcessSpec explorer = platform::standin::Desktop::shell_process_spec();
    explorer.integrity_rid = platform::integrity_rid_high;
    const auto explorer_id = desktop->start_shell(explorer);
    ASSERT_TRUE(explorer_id) << explorer_id.error();
    write_user_layers("~ RUNASHIGHEST");

    const Launch launch = run_ordinary_transition(root.path() / "config");
    ASSERT_TRUE(launch.result) << launch.error;
    EXPECT_EQ(launch.result->status, wrm::TransitionBeginStatus::failed);
    EXPECT_EQ(launch.result->failure, wrm::RunModeTransitionFailure::target_integrity_mismatch);

    const auto pre_launch = lines_with(logger, "stage=pre-launch");
    ASSERT_EQ(pre_launch.size(), 1u);
    std::smatch found;
    ASSERT_TRUE(std::regex_match(
        pre_launch[0], found,
        std::regex("semanticKind=lifecycle \\[windows-run-mode\\] "
                   "event=ordinary-launch-diagnostic diagnosticId=(op-[0-9a-f]{24}) "
                   "stage=pre-launch outcome=observed "
                   "launchAuthority=explorer-com explorerPid=(\\d+) explorerIntegrityRid=12288")))
        << pre_launch[0];
    const std::string diagnostic_id = found[1];
    EXPECT_EQ(found[2], std::to_string(*explorer_id));

    const auto mismatch = lines_with(logger, "stage=integrity-mismatch");
    ASSERT_EQ(mismatch.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        mismatch[0],
        std::regex("semanticKind=degraded \\[windows-run-mode\\] "
                   "event=ordinary-launch-diagnostic diagnosticId=" +
                   diagnostic_id +
                   " stage=integrity-mismatch outcome=observed childPid=\\d+ "
                   "observedIntegrityRid=12288 parentEnvironmentCompatElevation=present "
                   "userCompatElevation=present machineCompatElevation=absent "
                   "compatCoverage=parent-environment\\+executable-layers-registry")))
        << mismatch[0];
    EXPECT_TRUE(lines_with(logger, "event=transition-child-diagnostic").empty());
  });
}

TEST(TransitionChildDiagnostics, WithoutAShellProcessThePreLaunchLineSaysSo) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    test_support::TempFolder root("velquist-transition-diagnostic-");
    const ScopedVariable standin_root("VELQUIST_STANDIN_ROOT", (root.path() / "standin").string());
    const ScopedVariable peer(peer_variable, "wrong-token");
    const ScopedVariable filter("GTEST_FILTER", "TransitionChildPeer.*");
    core::ManualClock clock;
    platform::standin::DesktopScope desktop(clock);
    desktop->end_process(desktop->window_info(desktop->shell_window())->process_id);

    const Launch launch = run_ordinary_transition(root.path() / "config");
    ASSERT_TRUE(launch.result) << launch.error;
    EXPECT_EQ(launch.result->failure, wrm::RunModeTransitionFailure::handshake_rejected);
    const auto pre_launch = lines_with(logger, "stage=pre-launch");
    ASSERT_EQ(pre_launch.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        pre_launch[0],
        std::regex("semanticKind=lifecycle \\[windows-run-mode\\] "
                   "event=ordinary-launch-diagnostic diagnosticId=op-[0-9a-f]{24} stage=pre-launch "
                   "outcome=observed "
                   "launchAuthority=explorer-com explorerPid=0 explorerIntegrityRid=unavailable")))
        << pre_launch[0];
    EXPECT_TRUE(lines_with(logger, "stage=integrity-mismatch").empty());
  });
}

}  // namespace
