// One instance per user across two real processes of the stand-in: the test
// binary starts itself as the primary, which holds the mutex and runs the
// single-instance window; this process is the later launch, whose command
// line travels as WM_COPYDATA through the window broker and whose completion
// comes back over a real loopback connection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "src/core/channel.h"
#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/launch_forwarding.h"
#include "src/windows_run_mode/mutex_owner.h"
#include "src/windows_run_mode/secondary_launch.h"
#include "src/windows_run_mode/single_instance_owner.h"
#include "tests/support/eventually.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace {

namespace wrm = velquist_lib::windows_run_mode;

constexpr const char* role_variable = "VQ_SINGLE_INSTANCE_PEER";
constexpr auto peer_life = std::chrono::seconds(60);

std::filesystem::path peer_root_folder() {
  return platform::environment_variable("VELQUIST_STANDIN_ROOT").value_or("/tmp");
}

// The primary's part: "<identifier>|<mode>". It becomes primary and handles
// launches on a thread of its own, as its main thread would. Modes: "ack",
// its main renderer proves every reveal challenge at once; "silent", it never
// does; "refuse", its window answers but turns every launch down; "hung", its
// single-instance window's thread stops answering once the window is up.
// Ending primaries: "quits", once the file "quit" appears in the root, and
// "ending", on the first launch it takes, close their single-instance window
// and keep the mutex for VQ_PEER_HOLD_MS before the process ends;
// "successor" puts up the window of a primary that took over from one still
// holding the mutex, and acknowledges as "ack" does.
TEST(SingleInstancePeer, RunsThePrimary) {
  const auto role = platform::environment_variable(role_variable);
  if (!role) GTEST_SKIP() << "run by SingleInstanceAcrossProcesses as the primary";
  const std::string identifier = role->substr(0, role->find('|'));
  const std::string mode = role->substr(role->find('|') + 1);
  if (mode == "later") {
    // A later start instead, a plain reopen unless VQ_PEER_LATER_ARGS gives
    // its further arguments (separated by spaces): how its start ended goes
    // to later.result ("primary by recovery", "handed over" or the install's
    // error text).
    wrm::SingleInstanceInstallOptions later;
    later.app_identifier = identifier;
    later.args = {"velquist"};
    std::istringstream further(platform::environment_variable("VQ_PEER_LATER_ARGS").value_or(""));
    for (std::string arg; further >> arg;) later.args.push_back(arg);
    later.cwd = "/";
    later.queue = [](wrm::SecondaryLaunchJob) -> core::Status { return {}; };
    auto installed = wrm::install_windows_single_instance_owner(later);
    const std::string outcome = !installed                   ? installed.error()
                                : !*installed                ? std::string("handed over")
                                : wrm::primary_by_recovery() ? std::string("primary by recovery")
                                                             : std::string("primary");
    test_support::write_bytes(peer_root_folder() / "later.result", outcome);
    std::_Exit(0);
  }
  const bool acknowledges = mode == "ack" || mode == "successor";
  auto [jobs, next_job] = core::channel<std::shared_ptr<wrm::SecondaryLaunchJob>>();
  wrm::SingleInstanceInstallOptions options;
  options.app_identifier = identifier;
  // A development product names its supervisor in its window.
  if (auto supervisor = platform::environment_variable("VQ_PEER_SUPERVISOR"))
    options.supervisor_process_id = static_cast<std::uint32_t>(std::stoul(*supervisor));
  options.queue = [sender = jobs,
                   refuses = mode == "refuse"](wrm::SecondaryLaunchJob job) -> core::Status {
    if (refuses) return core::fail("the main thread is busy");
    if (!sender.send(std::make_shared<wrm::SecondaryLaunchJob>(std::move(job))))
      return core::fail("loop ended");
    return {};
  };
  std::optional<wrm::PrimaryParts> parts;
  platform::Hwnd route_window;
  auto transport = std::make_shared<wrm::TransportRef>();
  if (mode == "successor") {
    wrm::SingleInstanceWindowOptions successor;
    successor.app_identifier = identifier;
    successor.initial_title = wrm::single_instance_window_title(identifier);
    successor.transport =
        std::make_shared<wrm::SingleInstanceTransportState>(wrm::RouteActivation::active);
    successor.queue = options.queue;
    *transport = successor.transport;
    auto window = wrm::start_single_instance_window(std::move(successor));
    ASSERT_TRUE(window) << window.error();
    route_window = *window;
  } else {
    auto installed = wrm::install_windows_single_instance_owner(options);
    ASSERT_TRUE(installed && *installed) << (installed ? "not primary" : installed.error());
    parts.emplace(std::move(**installed));
    route_window = parts->window;
    *transport = parts->transport;
  }
  if (mode == "hung") {
    platform::standin::current_desktop()->set_thread_hung(
        platform::get_window_thread_process_id(route_window, nullptr), true);
  }
  wrm::SecondaryLaunchServices services;
  services.app_identifier = identifier;
  services.reveal_for_secondary_launch = [] { return core::Status{}; };
  services.route_owned_reveal = [] {};
  services.start_hidden_setting = [] { return false; };
  // The program's exit tears down its windows first, so its single-instance
  // window has answered the launch long before the process ends; ending at
  // once would race that answer.
  services.prepare_application_exit = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::_Exit(0);
  };
  services.main_awaiting_interactive = [] { return std::optional<bool>(false); };
  services.emit_to_main = [transport, acknowledges](std::string_view event,
                                                    const core::Json& payload) -> core::Status {
    if (acknowledges && event == wrm::reveal_challenge_event) {
      auto fields = (*transport)->fields.lock();
      auto found = fields->pending_proofs.find(payload.get<std::string>());
      if (found != fields->pending_proofs.end()) {
        (void)found->second.send(wrm::RevealProof{});
        fields->pending_proofs.erase(found);
      }
    }
    return {};
  };
  const auto window_gone = [&] {
    (void)platform::post_message(route_window, wrm::single_instance_message::close, 0, 0);
    while (platform::find_window(wrm::single_instance_window_class(identifier),
                                 wrm::single_instance_window_title(identifier)))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  const auto end_after_hold = [&] {
    window_gone();
    const auto hold = platform::environment_variable("VQ_PEER_HOLD_MS").value_or("0");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(hold)));
    std::_Exit(0);
  };
  // The program's own exit: its route ends as the exit begins, while the
  // teardown still runs the main thread's queue for the hold.
  std::optional<std::chrono::steady_clock::time_point> exit_ends;
  std::optional<wrm::SingleInstanceOwnerState> owner_state;
  const auto until = std::chrono::steady_clock::now() + peer_life;
  while (std::chrono::steady_clock::now() < until) {
    if (mode == "quits" && std::filesystem::exists(peer_root_folder() / "quit")) end_after_hold();
    if (mode == "exits" && !exit_ends && std::filesystem::exists(peer_root_folder() / "quit")) {
      owner_state.emplace(std::move(parts->owner), parts->transport, parts->window);
      owner_state->stop_routing_launches();
      const auto hold = platform::environment_variable("VQ_PEER_HOLD_MS").value_or("0");
      exit_ends = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(hold));
      test_support::write_bytes(peer_root_folder() / "exit-begun", "");
    }
    if (exit_ends && std::chrono::steady_clock::now() >= *exit_ends) std::_Exit(0);
    auto job = next_job.recv_for(std::chrono::milliseconds(50));
    if (!job) continue;
    if (mode == "ending") end_after_hold();
    // What each launch it handled carried, one line a launch.
    std::string line;
    for (const std::string& arg : (*job)->args) line += (line.empty() ? "" : " ") + arg;
    test_support::append_bytes(peer_root_folder() / "handled", line + "\n");
    wrm::handle_secondary_launch(std::move(**job), services);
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
    (void)end_primary();
    (void)platform::set_environment_variable("VELQUIST_STANDIN_ROOT", previous_root_.value_or(""));
  }

  // Starts the primary, a child of this process, and waits until its window
  // answers FindWindowW; environment holds "NAME=value" entries it starts with.
  void start_primary(const std::string& mode, const std::vector<std::string>& environment = {}) {
    peer_ = spawn_peer(mode, environment);
    ASSERT_GT(peer_, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!platform::find_window(wrm::single_instance_window_class(identifier_),
                                  wrm::single_instance_window_title(identifier_))) {
      ASSERT_LT(std::chrono::steady_clock::now(), until)
          << "the primary's single-instance window never appeared";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // A later plain reopen in a process of its own; how its start ended.
  std::string run_later_launch() {
    const pid_t later = spawn_peer("later", {});
    int status = 0;
    (void)::waitpid(later, &status, 0);
    return test_support::read_bytes(root_.path() / "later.result");
  }

  pid_t spawn_peer(const std::string& mode, const std::vector<std::string>& environment) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> variables = environment;
    variables.push_back(std::string(role_variable) + "=" + identifier_ + "|" + mode);
    variables.push_back("VELQUIST_STANDIN_ROOT=" + root_.path().string());
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const auto name = text.substr(0, text.find('=') + 1);
      if (std::none_of(variables.begin(), variables.end(),
                       [&](const std::string& v) { return v.starts_with(name); })) {
        variables.emplace_back(text);
      }
    }
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=SingleInstancePeer.*";
    std::string program = self;
    char* argv[] = {program.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    EXPECT_EQ(spawned, 0);
    return spawned == 0 ? child : 0;
  }

  // Ends the primary (if it still runs) and collects it; its wait status.
  int end_primary() {
    int status = 0;
    if (peer_ > 0) {
      ::kill(peer_, SIGKILL);
      (void)::waitpid(peer_, &status, 0);
    }
    peer_ = 0;
    return status;
  }

  // A test of the development build sets its identifier before its first start.
  std::string identifier_ = "com.velquist.test-" + core::new_uuid_v4_text().substr(0, 8);
  test_support::TempFolder root_{"velquist-single-instance-"};
  std::optional<std::string> previous_root_;
  pid_t peer_ = 0;
};

TEST_F(SingleInstanceAcrossProcesses, ALaterStartFindsTheMutexTaken) {
  start_primary("ack");
  auto transport = std::make_shared<wrm::SingleInstanceTransportState>();
  auto owner = wrm::start_single_instance_mutex_owner(wrm::single_instance_mutex_name(identifier_),
                                                      false, transport);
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
  EXPECT_EQ(wrm::find_single_instance_receipt_owner(identifier_, sent->request_id)
                .value_or(wrm::ReceiptQueryAnswer::unknown),
            wrm::ReceiptQueryAnswer::succeeded);
  auto attempt = wrm::run_launch_attempt(identifier_, {"velquist"}, "/");
  ASSERT_TRUE(attempt) << attempt.error();
  EXPECT_EQ(attempt->kind, wrm::AttemptEnd::Kind::delivered) << "the whole attempt";
}

TEST_F(SingleInstanceAcrossProcesses, AnUnacknowledgedReopenGetsItsReason) {
  start_primary("silent");
  auto sent = wrm::send_single_instance_launch(identifier_, {"velquist"}, "/");
  ASSERT_TRUE(sent) << sent.error().text;
  const wrm::CompletionWait wait = wrm::wait_for_single_instance_completion(identifier_, *sent);
  EXPECT_FALSE(wait.delivered);
  EXPECT_EQ(wait.failure_reason.value_or("none"),
            "main renderer did not acknowledge this reopen request");
  EXPECT_EQ(wrm::find_single_instance_receipt_owner(identifier_, sent->request_id)
                .value_or(wrm::ReceiptQueryAnswer::unknown),
            wrm::ReceiptQueryAnswer::failed);
}

TEST_F(SingleInstanceAcrossProcesses, ALaunchWithASwitchWantsNoCompletion) {
  start_primary("silent");
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {{{"velquist", "--autostart"}},
                        {{"velquist", "C:\\Downloads\\dict.VELQEXT"}}};
  for (const Case& c : cases) {
    auto sent = wrm::send_single_instance_launch(identifier_, c.args, "/");
    ASSERT_TRUE(sent) << sent.error().text;
    EXPECT_FALSE(sent->plain_reopen);
    EXPECT_FALSE(sent->receiver) << c.args.back();
    EXPECT_FALSE(sent->completion_token) << c.args.back();
  }
}

TEST_F(SingleInstanceAcrossProcesses,
       AnUnnamedSenderReachesAMediumPrimaryAndUnknownKindsAreRefused) {
  start_primary("ack");
  const auto window = platform::find_window(wrm::single_instance_window_class(identifier_),
                                            wrm::single_instance_window_title(identifier_));
  ASSERT_TRUE(window);
  std::string payload = wrm::serialize_single_instance_launch(
      core::new_uuid_v4_text(), {"velquist"}, "/", std::nullopt, std::nullopt);
  payload.push_back('\0');
  platform::CopyDataStruct copy{wrm::single_instance_data::launch,
                                static_cast<std::uint32_t>(payload.size()), payload.data()};
  auto answer = platform::send_message_timeout(
      window, platform::wm::copydata, 0, reinterpret_cast<platform::LParam>(&copy),
      platform::smto::block | platform::smto::abortifhung, 2000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 1) << "a medium-integrity primary takes an unnamed sender";
  copy.data_kind = 0x999;
  answer = platform::send_message_timeout(
      window, platform::wm::copydata, 0, reinterpret_cast<platform::LParam>(&copy),
      platform::smto::block | platform::smto::abortifhung, 2000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 0) << "an unknown kind";
}

// "--velquist-installer-exit" handed over by a later start ends the primary
// through its exit preparation, with code 0, and wants no completion.
TEST_F(SingleInstanceAcrossProcesses, AForwardedInstallerExitEndsThePrimaryWithZero) {
  start_primary("ack");
  auto attempt =
      wrm::run_launch_attempt(identifier_, {"velquist", "--velquist-installer-exit"}, "/");
  ASSERT_TRUE(attempt) << attempt.error();
  EXPECT_EQ(attempt->kind, wrm::AttemptEnd::Kind::delivered);
  int status = 0;
  ASSERT_EQ(::waitpid(peer_, &status, 0), peer_);
  peer_ = 0;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Sends one launch as a later start does, with its own sender window; the window's answer.
platform::LResult send_launch_from_here(const std::string& identifier,
                                        const std::string& request_id) {
  const auto window = platform::find_window(wrm::single_instance_window_class(identifier),
                                            wrm::single_instance_window_title(identifier));
  EXPECT_TRUE(window);
  platform::CreateWindowParams params;
  params.class_name = "STATIC";
  params.parent = platform::hwnd_message;
  auto sender = platform::create_window_ex(params);
  if (!sender) {
    platform::WindowClass window_class;
    window_class.name = "STATIC";
    window_class.procedure = [](platform::Hwnd hwnd, std::uint32_t message, platform::WParam wparam,
                                platform::LParam lparam) {
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    };
    (void)platform::register_class(window_class);
    sender = platform::create_window_ex(params);
  }
  EXPECT_TRUE(sender);
  std::string payload = wrm::serialize_single_instance_launch(
      request_id, {"velquist", "--autostart"}, "/", std::nullopt, std::nullopt);
  payload.push_back('\0');
  platform::CopyDataStruct copy{wrm::single_instance_data::launch,
                                static_cast<std::uint32_t>(payload.size()), payload.data()};
  auto answer = platform::send_message_timeout(
      window, platform::wm::copydata, static_cast<platform::WParam>(sender->value),
      reinterpret_cast<platform::LParam>(&copy),
      platform::smto::block | platform::smto::abortifhung, 2000);
  (void)platform::destroy_window(*sender);
  EXPECT_TRUE(answer);
  return answer.value_or(-1);
}

// A named sender must run the primary's own executable, letter case aside;
// a launch the main thread cannot take leaves no receipt behind.
TEST_F(SingleInstanceAcrossProcesses,
       TheSenderMustRunTheSameProgramAndARefusedLaunchKeepsNoReceipt) {
  struct Case {
    const char* mode;
    std::vector<std::string> environment;
    platform::LResult answer;
  };
  const Case cases[] = {
      {"ack", {}, 1},
      {"ack", {"VELQUIST_STANDIN_IMAGE_PATH=C:\\PROGRAM FILES\\vel quist\\VELQUIST.EXE"}, 1},
      {"ack", {"VELQUIST_STANDIN_IMAGE_PATH=C:\\Program Files\\Vel Quist\\velquist2.exe"}, 0},
      {"refuse", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment.empty() ? std::string(c.mode) : c.environment.front());
    start_primary(c.mode, c.environment);
    const std::string id = core::new_uuid_v4_text();
    EXPECT_EQ(send_launch_from_here(identifier_, id), c.answer);
    const auto receipt = wrm::find_single_instance_receipt_owner(identifier_, id)
                             .value_or(wrm::ReceiptQueryAnswer::failed);
    // An accepted launch is pending or handled by now; a refused one was never kept.
    EXPECT_EQ(receipt == wrm::ReceiptQueryAnswer::unknown, c.answer != 1)
        << static_cast<int>(receipt);
    (void)end_primary();
    for (int look = 0;
         look < 100 && platform::find_window(wrm::single_instance_window_class(identifier_),
                                             wrm::single_instance_window_title(identifier_));
         ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

// The primary's process has ended (a killed peer may linger as a zombie
// until its parent collects it).
bool process_ended(pid_t pid) {
  const auto stat = test_support::read_bytes("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return stat.empty() || close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

bool wait_until_ended(pid_t pid) {
  return test_support::eventually([&] { return process_ended(pid); });
}

// A child reaped, not only its main thread a zombie: its locks go with its
// last thread, which wait reports and /proc's state of the main thread does not.
bool wait_until_reaped(pid_t& pid) {
  if (!test_support::eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }))
    return false;
  pid = 0;
  return true;
}

wrm::SingleInstanceInstallOptions later_launch(const std::string& identifier) {
  wrm::SingleInstanceInstallOptions options;
  options.app_identifier = identifier;
  options.args = {"velquist"};
  options.cwd = "/";
  options.queue = [](wrm::SecondaryLaunchJob) -> core::Status { return {}; };
  return options;
}

// A primary that stops answering, and one that answers but never confirms a
// reopen, are ended by a later plain reopen, which takes the mutex over and
// starts as the primary.
TEST_F(SingleInstanceAcrossProcesses, ALaterReopenEndsAFailingPrimaryAndTakesItsPlace) {
  for (const char* mode : {"hung", "silent"}) {
    SCOPED_TRACE(mode);
    start_primary(mode);
    EXPECT_EQ(run_later_launch(), "primary by recovery");
    EXPECT_TRUE(wait_until_ended(peer_)) << "the old primary still runs";
    const int status = end_primary();
    EXPECT_TRUE(WIFSIGNALED(status)) << "ended by the later launch";
  }
}

// A primary on its way out has closed its single-instance window but still
// holds the mutex, before or after taking the later launch: the later launch
// waits for the mutex and starts as the primary, or hands the launch to a new
// primary whose window came up meanwhile. Nothing is ended.
TEST_F(SingleInstanceAcrossProcesses,
       ALaterReopenWaitsOutAnEndingPrimaryOrHandsOverToItsSuccessor) {
  struct Case {
    const char* mode;
    const char* hold_ms;
    const char* outcome;
  };
  const Case cases[] = {
      // The window gone before the launch; the mutex kept a little, and past
      // the launch's delivery deadline.
      {"quits", "1500", "primary by recovery"},
      {"quits", "12000", "primary by recovery"},
      // The launch taken, then the window gone; the mutex kept past the
      // first-receipt limit.
      {"ending", "6000", "primary by recovery"},
      // A successor's window comes up while the ending primary keeps the mutex.
      {"ending", "30000", "handed over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.hold_ms);
    std::filesystem::remove(root_.path() / "quit");
    std::filesystem::remove(root_.path() / "later.result");
    start_primary(c.mode, {std::string("VQ_PEER_HOLD_MS=") + c.hold_ms});
    const auto wait_for_route_gone = [&] {
      for (int look = 0;
           look < 600 && platform::find_window(wrm::single_instance_window_class(identifier_),
                                               wrm::single_instance_window_title(identifier_));
           ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    };
    if (std::string_view(c.mode) == "quits") {
      test_support::write_bytes(root_.path() / "quit", "");
      wait_for_route_gone();
    }
    const bool successor = std::string_view(c.outcome) == "handed over";
    const pid_t later = spawn_peer("later", {});
    pid_t next = 0;
    if (successor) {
      wait_for_route_gone();
      next = spawn_peer("successor", {});
    }
    int status = 0;
    (void)::waitpid(later, &status, 0);
    EXPECT_EQ(test_support::read_bytes(root_.path() / "later.result"), c.outcome);
    if (next > 0) {
      EXPECT_FALSE(process_ended(next)) << "the successor was ended";
      ::kill(next, SIGKILL);
      (void)::waitpid(next, nullptr, 0);
    }
    if (!successor) {
      ASSERT_EQ(::waitpid(peer_, &status, 0), peer_);
      peer_ = 0;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended by itself, with 0";
    }
    (void)end_primary();
  }
}

// A link, a package file or "--autostart" that finds the primary on its way
// out is not lost: with the window gone before the launch, or the launch
// taken and dropped by the ending primary, the later start waits for the
// mutex and starts as the primary (to handle its launch itself), or hands the
// launch to a successor whose window came up meanwhile, which handles it. The
// installer's exit request waits for the ending primary too.
TEST_F(SingleInstanceAcrossProcesses, ALaunchWithASwitchOrFileOutlivesAnEndingPrimary) {
  struct Case {
    const char* mode;
    const char* hold_ms;
    const char* args;
    const char* outcome;
  };
  const Case cases[] = {
      {"quits", "1500", "--autostart", "primary by recovery"},
      {"quits", "1500", "--velquist-installer-exit", "primary by recovery"},
      {"ending", "3000", "C:\\Downloads\\dict.velqext", "primary by recovery"},
      {"ending", "3000", "--autostart", "primary by recovery"},
      {"ending", "30000", "C:\\Downloads\\dict.velqext", "handed over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.hold_ms + " " + c.args);
    for (const char* name : {"quit", "later.result", "handled"})
      std::filesystem::remove(root_.path() / name);
    start_primary(c.mode, {std::string("VQ_PEER_HOLD_MS=") + c.hold_ms});
    const auto wait_for_route_gone = [&] {
      for (int look = 0;
           look < 600 && platform::find_window(wrm::single_instance_window_class(identifier_),
                                               wrm::single_instance_window_title(identifier_));
           ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    };
    if (std::string_view(c.mode) == "quits") {
      test_support::write_bytes(root_.path() / "quit", "");
      wait_for_route_gone();
    }
    const bool successor = std::string_view(c.outcome) == "handed over";
    const pid_t later = spawn_peer("later", {std::string("VQ_PEER_LATER_ARGS=") + c.args});
    pid_t next = 0;
    if (successor) {
      wait_for_route_gone();
      next = spawn_peer("successor", {});
    }
    int status = 0;
    (void)::waitpid(later, &status, 0);
    EXPECT_EQ(test_support::read_bytes(root_.path() / "later.result"), c.outcome);
    // Only a successor handles it; the ending primary never did.
    EXPECT_EQ(test_support::read_bytes(root_.path() / "handled"),
              successor ? "velquist " + std::string(c.args) + "\n" : "");
    if (next > 0) {
      EXPECT_FALSE(process_ended(next)) << "the successor was ended";
      ::kill(next, SIGKILL);
      (void)::waitpid(next, nullptr, 0);
    }
    if (!successor) {
      ASSERT_EQ(::waitpid(peer_, &status, 0), peer_);
      peer_ = 0;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended by itself, with 0";
    }
    (void)end_primary();
  }
}

// A start while the program's exit is under way is not handled by it: the
// start waits for it to end and starts with its own command line.
TEST_F(SingleInstanceAcrossProcesses, AStartWhileTheExitIsUnderWayIsNotTakenByTheEndingProgram) {
  for (const char* args :
       {"--autostart", "C:\\Downloads\\dict.velqext", "--velquist-installer-exit"}) {
    SCOPED_TRACE(args);
    for (const char* name : {"quit", "exit-begun", "later.result", "handled"})
      std::filesystem::remove(root_.path() / name);
    start_primary("exits", {"VQ_PEER_HOLD_MS=1500"});
    test_support::write_bytes(root_.path() / "quit", "");
    for (int look = 0; look < 600 && !std::filesystem::exists(root_.path() / "exit-begun"); ++look)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(root_.path() / "exit-begun"));
    const pid_t later = spawn_peer("later", {std::string("VQ_PEER_LATER_ARGS=") + args});
    int status = 0;
    (void)::waitpid(later, &status, 0);
    EXPECT_EQ(test_support::read_bytes(root_.path() / "later.result"), "primary by recovery");
    EXPECT_EQ(test_support::read_bytes(root_.path() / "handled"), "");
    ASSERT_EQ(::waitpid(peer_, &status, 0), peer_);
    peer_ = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended by itself, with 0";
  }
}

// A primary that takes a link, a file or "--autostart" and handles it is
// left to it: the later start ends as delivered once the receipt is settled.
TEST_F(SingleInstanceAcrossProcesses, ALaunchWithASwitchIsDoneOnceThePrimaryHandledIt) {
  start_primary("silent");
  for (const char* arg : {"--autostart", "C:\\Downloads\\dict.velqext"}) {
    SCOPED_TRACE(arg);
    auto attempt = wrm::run_launch_attempt(identifier_, {"velquist", arg}, "/");
    ASSERT_TRUE(attempt) << attempt.error();
    EXPECT_EQ(attempt->kind, wrm::AttemptEnd::Kind::delivered);
  }
  EXPECT_EQ(test_support::read_bytes(root_.path() / "handled"),
            "velquist --autostart\nvelquist C:\\Downloads\\dict.velqext\n");
  EXPECT_FALSE(process_ended(peer_));
}

// Nothing is ended that answers, or that is not this program of this session.
TEST_F(SingleInstanceAcrossProcesses, APrimaryThatAnswersOrIsAnotherProgramIsNeverEnded) {
  struct Case {
    const char* mode;
    std::vector<std::string> environment;
    std::string error;
  };
  const Case cases[] = {
      {"refuse",
       {},
       "existing instance is responding but did not accept the reopen request: existing "
       "single-instance window "
       "rejected the launch message"},
      {"hung",
       {"VELQUIST_STANDIN_SESSION_ID=2"},
       "existing single-instance process belongs to another session"},
      {"hung",
       {"VELQUIST_STANDIN_IMAGE_PATH=C:\\Tools\\other.exe"},
       "existing single-instance process has a different executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    start_primary(c.mode, c.environment);
    auto installed = wrm::install_windows_single_instance_owner(later_launch(identifier_));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_FALSE(process_ended(peer_)) << "the primary was ended";
    (void)end_primary();
  }
}

// A development launch that finds a product whose supervisor still runs (or
// that has none) hands its line over once, without waiting for a
// completion: it does not wait for that product to end.
TEST_F(SingleInstanceAcrossProcesses, ADevelopmentLaunchHandsItsLineToASupervisedProduct) {
  identifier_ = "com.velquist.dev";
  struct Case {
    const char* name;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      // This test process is the running supervisor.
      {"its supervisor runs", {"VQ_PEER_SUPERVISOR=" + std::to_string(::getpid())}},
      {"no supervisor", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root_.path() / "handled");
    start_primary("silent", c.environment);
    wrm::SingleInstanceInstallOptions later;
    later.app_identifier = identifier_;
    later.args = {"velquist", "--from-development-test"};
    later.cwd = "/";
    later.queue = [](wrm::SecondaryLaunchJob) -> core::Status { return {}; };
    auto installed = wrm::install_windows_single_instance_owner(later);
    ASSERT_TRUE(installed) << installed.error();
    // The silent primary never proves a reveal: a launch that waited for its
    // completion would have ended it and taken its place.
    EXPECT_FALSE(*installed) << "handed over, not primary";
    // The primary writes the line after it makes the file: wait for the whole line.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!test_support::read_bytes(root_.path() / "handled").ends_with('\n') &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(test_support::read_bytes(root_.path() / "handled"),
              "velquist --from-development-test\n");
    (void)end_primary();
  }
}

// A development build started twice, the earlier product's supervisor gone:
// the later start waits for that product, which ends 5 s into the wait, and
// becomes the primary in its place.
TEST_F(SingleInstanceAcrossProcesses, ADevelopmentStartWaitsOutAnOrphanedProductAndTakesItsPlace) {
  identifier_ = "com.velquist.dev";
  pid_t supervisor = 0;
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  ASSERT_EQ(::posix_spawn(&supervisor, program, nullptr, nullptr, argv, environ), 0);
  (void)::waitpid(supervisor, nullptr, 0);
  start_primary("quits", {"VQ_PEER_SUPERVISOR=" + std::to_string(supervisor)});

  // The wait's clock moves by itself; at 5 s the earlier product quits, and
  // the clock stays there until that process has ended.
  core::ManualClock clock;
  const auto started = clock.monotonic();
  bool quit = false;
  clock.advance_on_wait([&](std::chrono::nanoseconds) {
    if (quit || clock.monotonic() - started < std::chrono::seconds(5)) return;
    quit = true;
    test_support::write_bytes(root_.path() / "quit", "");
    EXPECT_TRUE(wait_until_reaped(peer_)) << "the earlier product never quit";
  });
  wrm::SingleInstanceInstallOptions later = later_launch(identifier_);
  later.clock = &clock;
  auto installed = wrm::install_windows_single_instance_owner(later);
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(*installed) << "the later start is the primary";
  EXPECT_TRUE(quit);
  EXPECT_LT(clock.monotonic() - started, std::chrono::seconds(6))
      << "taken at the first try after the product ended";
  EXPECT_FALSE(wrm::primary_by_recovery());
  EXPECT_EQ(platform::find_window(wrm::single_instance_window_class(identifier_),
                                  wrm::single_instance_window_title(identifier_)),
            (*installed)->window);

  // The new primary's window closes and its owner lets the mutex go.
  const platform::Hwnd window = (*installed)->window;
  (void)platform::post_message(window, wrm::single_instance_message::close, 0, 0);
  installed->reset();
  for (int look = 0; look < 400 && platform::is_window(window); ++look)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(platform::is_window(window));
}

}  // namespace
