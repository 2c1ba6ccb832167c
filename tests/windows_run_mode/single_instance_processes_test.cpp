// One instance per user across two real processes of the stand-in: the test
// binary starts itself as the primary, which holds the mutex and runs the
// single-instance window; this process is the later launch, whose command
// line travels as WM_COPYDATA through the window broker and whose completion
// comes back over a real loopback connection.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "src/core/channel.h"
#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/launch_forwarding.h"
#include "src/windows_run_mode/mutex_owner.h"
#include "src/windows_run_mode/secondary_launch.h"
#include "src/windows_run_mode/single_instance_owner.h"
#include "tests/support/test_files.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;

constexpr const char* role_variable = "VQ_SINGLE_INSTANCE_PEER";
constexpr auto peer_life = std::chrono::seconds(60);

// The primary's part: "<identifier>|<ack or silent>". It becomes primary and
// handles launches on a thread of its own, as its main thread would; with
// "ack" its main renderer proves every reveal challenge at once.
TEST(SingleInstancePeer, RunsThePrimary) {
  const auto role = platform::environment_variable(role_variable);
  if (!role) GTEST_SKIP() << "run by SingleInstanceAcrossProcesses as the primary";
  const std::string identifier = role->substr(0, role->find('|'));
  const bool acknowledges = role->substr(role->find('|') + 1) == "ack";
  auto [jobs, next_job] = core::channel<std::shared_ptr<wrm::SecondaryLaunchJob>>();
  wrm::SingleInstanceInstallOptions options;
  options.app_identifier = identifier;
  options.queue = [sender = jobs](wrm::SecondaryLaunchJob job) -> core::Status {
    if (!sender.send(std::make_shared<wrm::SecondaryLaunchJob>(std::move(job)))) return core::fail("loop ended");
    return {};
  };
  auto installed = wrm::install_windows_single_instance_owner(options);
  ASSERT_TRUE(installed && *installed) << (installed ? "not primary" : installed.error());
  auto parts = std::move(**installed);
  wrm::SecondaryLaunchServices services;
  services.app_identifier = identifier;
  services.reveal_for_secondary_launch = [] { return core::Status{}; };
  services.route_owned_reveal = [] {};
  services.start_hidden_setting = [] { return false; };
  services.prepare_application_exit = [] { std::_Exit(0); };
  services.main_awaiting_interactive = [] { return std::optional<bool>(false); };
  auto transport = parts.transport;
  services.emit_to_main = [transport, acknowledges](std::string_view event, const core::Json& payload) -> core::Status {
    if (acknowledges && event == wrm::reveal_challenge_event) {
      auto fields = transport->fields.lock();
      auto found = fields->pending_proofs.find(payload.get<std::string>());
      if (found != fields->pending_proofs.end()) {
        (void)found->second.send(wrm::RevealProof{});
        fields->pending_proofs.erase(found);
      }
    }
    return {};
  };
  const auto until = std::chrono::steady_clock::now() + peer_life;
  while (std::chrono::steady_clock::now() < until) {
    auto job = next_job.recv_for(std::chrono::milliseconds(200));
    if (job) wrm::handle_secondary_launch(std::move(**job), services);
  }
  std::_Exit(0);
}

class SingleInstanceAcrossProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_root_ = platform::environment_variable("VELQUIST_STANDIN_ROOT");
    ASSERT_TRUE(platform::set_environment_variable("VELQUIST_STANDIN_ROOT", root_.path().string()));
  }
  void TearDown() override {
    if (peer_ > 0) ::kill(peer_, SIGKILL);
    (void)platform::set_environment_variable("VELQUIST_STANDIN_ROOT", previous_root_.value_or(""));
  }

  // Starts the primary and waits until its window answers FindWindowW.
  void start_primary(const std::string& mode) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string pid_file = (root_.path() / "peer.pid").string();
    const std::string command = std::string(role_variable) + "='" + identifier_ + "|" + mode +
                                "' VELQUIST_STANDIN_ROOT='" + root_.path().string() + "' '" + self.string() +
                                "' --gtest_filter=SingleInstancePeer.* >/dev/null 2>&1 & echo $! > '" + pid_file + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!platform::find_window(wrm::single_instance_window_class(identifier_),
                                  wrm::single_instance_window_title(identifier_))) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the primary's single-instance window never appeared";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    peer_ = std::stoi(test_support::read_bytes(pid_file));
  }

  const std::string identifier_ = "com.velquist.test-" + core::new_uuid_v4_text().substr(0, 8);
  test_support::TempFolder root_{"velquist-single-instance-"};
  std::optional<std::string> previous_root_;
  pid_t peer_ = 0;
};

TEST_F(SingleInstanceAcrossProcesses, ALaterStartFindsTheMutexTaken) {
  start_primary("ack");
  auto transport = std::make_shared<wrm::SingleInstanceTransportState>();
  auto owner = wrm::start_single_instance_mutex_owner(wrm::single_instance_mutex_name(identifier_), false, transport);
  ASSERT_FALSE(owner);
  EXPECT_TRUE(owner.error().already_exists);
  EXPECT_EQ(owner.error().debug_form(), "AlreadyExists");
}

TEST_F(SingleInstanceAcrossProcesses, AnAcknowledgedReopenCompletesWithoutError) {
  start_primary("ack");
  auto sent = wrm::send_single_instance_launch(identifier_, {"velquist"}, "/");
  ASSERT_TRUE(sent) << sent.error().text;
  ASSERT_TRUE(sent->plain_reopen && sent->receiver);
  const wrm::CompletionWait wait = wrm::wait_for_single_instance_completion(identifier_, *sent);
  EXPECT_TRUE(wait.delivered);
  EXPECT_FALSE(wait.failure_reason.has_value());
  EXPECT_EQ(wrm::find_single_instance_receipt_owner(identifier_, sent->request_id).value_or(wrm::ReceiptQueryAnswer::unknown),
            wrm::ReceiptQueryAnswer::succeeded);
  EXPECT_TRUE(wrm::forward_launch_to_primary(identifier_, {"velquist"}, "/")) << "the whole attempt loop";
}

TEST_F(SingleInstanceAcrossProcesses, AnUnacknowledgedReopenGetsItsReason) {
  start_primary("silent");
  auto sent = wrm::send_single_instance_launch(identifier_, {"velquist"}, "/");
  ASSERT_TRUE(sent) << sent.error().text;
  const wrm::CompletionWait wait = wrm::wait_for_single_instance_completion(identifier_, *sent);
  EXPECT_FALSE(wait.delivered);
  EXPECT_EQ(wait.failure_reason.value_or("none"), "main renderer did not acknowledge this reopen request");
  EXPECT_EQ(wrm::find_single_instance_receipt_owner(identifier_, sent->request_id).value_or(wrm::ReceiptQueryAnswer::unknown),
            wrm::ReceiptQueryAnswer::failed);
}

TEST_F(SingleInstanceAcrossProcesses, ALaunchWithASwitchWantsNoCompletion) {
  start_primary("silent");
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {{{"velquist", "--autostart"}}, {{"velquist", "C:\\Downloads\\dict.VELQEXT"}}};
  for (const Case& c : cases) {
    auto sent = wrm::send_single_instance_launch(identifier_, c.args, "/");
    ASSERT_TRUE(sent) << sent.error().text;
    EXPECT_FALSE(sent->plain_reopen);
    EXPECT_FALSE(sent->receiver) << c.args.back();
    EXPECT_FALSE(sent->completion_token) << c.args.back();
  }
}

TEST_F(SingleInstanceAcrossProcesses, AnUnnamedSenderReachesAMediumPrimaryAndUnknownKindsAreRefused) {
  start_primary("ack");
  const auto window =
      platform::find_window(wrm::single_instance_window_class(identifier_), wrm::single_instance_window_title(identifier_));
  ASSERT_TRUE(window);
  std::string payload = wrm::serialize_single_instance_launch(core::new_uuid_v4_text(), {"velquist"}, "/", std::nullopt,
                                                              std::nullopt);
  payload.push_back('\0');
  platform::CopyDataStruct copy{wrm::single_instance_data::launch, static_cast<std::uint32_t>(payload.size()),
                                payload.data()};
  auto answer = platform::send_message_timeout(window, platform::wm::copydata, 0, reinterpret_cast<platform::LParam>(&copy),
                                               platform::smto::block | platform::smto::abortifhung, 2000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 1) << "a medium-integrity primary takes an unnamed sender";
  copy.data_kind = 0x999;
  answer = platform::send_message_timeout(window, platform::wm::copydata, 0, reinterpret_cast<platform::LParam>(&copy),
                                          platform::smto::block | platform::smto::abortifhung, 2000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 0) << "an unknown kind";
}

}  // namespace
