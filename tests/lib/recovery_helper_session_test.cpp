// The elevated recovery helper against a requester played by the test, with
// real processes: a requester or a routed target of another program, user or
// session is refused with its reason and nothing is ended; a granted recovery
// ends the one unrouted primary and reports success; a primary too young, one
// of two, one whose single-instance window comes up, or one started in a
// helper role, as another user or in another session is not ended.
#include "src/lib/recovery_helper_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/platform/loopback_socket.h"
#include "src/platform/processes.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/process_identity.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "src/windows_run_mode/run_mode_protocol.h"
#include "src/windows_run_mode/single_instance_window.h"
#include "tests/support/eventually.h"
#include "tests/support/route_window.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using namespace std::chrono_literals;

constexpr const char* our_image = "C:\\Program Files\\Vel Quist\\velquist.exe";

// How a peer is started: its user, its session, and an argument a helper role
// carries ("" for none).
struct PeerStart {
  uid_t uid = ::getuid();
  std::uint32_t session = 1;
  std::string role_argument{};
};

// A sleeping real process, in a process group of its own, that the model knows
// by the image it stands for.
class Peer {
 public:
  Peer(platform::standin::Desktop& desktop, const char* image, PeerStart start = {}) {
    std::vector<std::string> arguments = {"/bin/sleep", "60"};
    // A shell that waits on the sleep keeps the role argument on its own command line.
    if (!start.role_argument.empty())
      arguments = {"/bin/sh", "-c", "sleep 60; exit 0", "sh", start.role_argument};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (!std::string_view(*entry).starts_with("VELQUIST_STANDIN_SESSION_ID="))
        environment.emplace_back(*entry);
    environment.push_back("VELQUIST_STANDIN_SESSION_ID=" + std::to_string(start.session));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      (void)::setpgid(0, 0);
      if (start.uid != ::getuid() && ::setuid(start.uid) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // The child is the one it is meant to be once it runs its program as its user.
    const std::string proc = "/proc/" + std::to_string(pid_);
    for (int tries = 0; tries < 1000; ++tries) {
      struct stat folder {};
      const bool as_user = ::stat(proc.c_str(), &folder) == 0 && folder.st_uid == start.uid;
      const std::string command = test_support::read_bytes(proc + "/cmdline");
      if (as_user && command.starts_with(arguments.front() + '\0')) break;
      std::this_thread::sleep_for(10ms);
    }
    platform::standin::ProcessSpec spec;
    spec.image_path = image;
    desktop.add_peer_process(id(), spec);
  }
  ~Peer() {
    ::kill(-pid_, SIGKILL);
    if (!reaped_) (void)::waitpid(pid_, nullptr, 0);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  platform::ProcessId id() const { return static_cast<platform::ProcessId>(pid_); }
  std::uint64_t creation_time() const {
    auto process =
        platform::open_process(platform::process_access::query_limited_information, id());
    EXPECT_TRUE(process);
    return process ? wrm::read_process_creation_time(*process).value_or(0) : 0;
  }
  // Whether it has not ended (a process ended but not yet waited for has).
  bool running() {
    if (reaped_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    reaped_ = true;
    return false;
  }
  // Whether it was ended by a signal (looked at for up to 20 s, so a process
  // left running fails the check instead of holding the test).
  bool ended() {
    int status = 0;
    for (int tries = 0; tries < 2000; ++tries) {
      const pid_t waited = ::waitpid(pid_, &status, WNOHANG);
      if (waited == pid_) {
        reaped_ = true;
        return WIFSIGNALED(status);
      }
      if (waited != 0) return false;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  pid_t pid_ = 0;
  bool reaped_ = false;
};

std::int64_t real_unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class RecoveryHelperSession : public ::testing::Test {
 protected:
  // Runs the helper and plays the requester until the helper's last word.
  struct Played {
    velquist_lib::RecoveryHelperExit exit;
    core::Json hello;
    std::optional<wrm::RecoveryHelperFinished> finished;
    bool ready_seen = false;
  };

  // The requester grants with `grant_token` (the session's own when empty).
  // `on_ready` runs when the helper is ready, before the grant.
  Played play(velquist_lib::RecoveryHelperArgument argument, std::string grant_token = {},
              const std::function<void()>& on_ready = {}) {
    if (grant_token.empty()) grant_token = token_;
    auto listener = platform::LoopbackListener::listen();
    EXPECT_TRUE(listener);
    argument.result_port = listener->port();
    argument.token = token_;
    auto helper = std::async(std::launch::async, [this, argument] {
      return velquist_lib::run_recovery_helper(argument, "com.velquist", clock_);
    });
    Played played;
    std::optional<platform::LoopbackSocket> connection;
    (void)test_support::eventually([&] {
      auto accepted = listener->try_accept();
      if (accepted && *accepted) connection = std::move(**accepted);
      return connection.has_value();
    });
    EXPECT_TRUE(connection);
    if (connection) {
      EXPECT_TRUE(connection->set_receive_timeout(20s));
      played.hello = wrm::read_run_mode_protocol_object(*connection).value_or(core::Json());
      for (int events = 0; events < 2; ++events) {
        auto event = wrm::read_recovery_helper_event(*connection);
        if (!event) break;
        if (std::holds_alternative<wrm::RecoveryHelperReady>(*event)) {
          played.ready_seen = true;
          if (on_ready) on_ready();
          EXPECT_TRUE(wrm::write_run_mode_token_message(*connection, grant_token));
        } else {
          played.finished = std::get<wrm::RecoveryHelperFinished>(*event);
          break;
        }
      }
    }
    played.exit = helper.get();
    return played;
  }

  // The helper's clock `age` after the target's start: a target's age counts
  // from its own start, which a loaded machine may reach seconds after the
  // test's (from the test's, a start 5 s late made the target too young).
  void set_target_age(const Peer& target, std::chrono::milliseconds age) {
    constexpr std::uint64_t filetime_unix_epoch = 116'444'736'000'000'000ULL;
    constexpr std::uint64_t filetime_units_per_ms = 10'000;
    const std::uint64_t created = target.creation_time();
    ASSERT_GT(created, filetime_unix_epoch);
    clock_.set_unix_ms(
        static_cast<std::int64_t>((created - filetime_unix_epoch) / filetime_units_per_ms) +
        age.count());
  }

  static constexpr std::chrono::milliseconds old_enough = 30s;

  core::ManualClock clock_{real_unix_ms()};
  platform::standin::DesktopScope desktop_{clock_};
  std::string token_ = core::new_uuid_v4_text();
};

TEST_F(RecoveryHelperSession, ARequesterThatIsNotThisProgramOfThisUserIsRefused) {
  struct Case {
    const char* name;
    const char* image;
    uid_t uid;
    std::string error;
  };
  const Case cases[] = {
      {"another program", "C:\\Program Files\\Notes\\notes.exe", ::getuid(),
       "existing single-instance process has a different executable"},
      {"another user", our_image, 65534,
       "existing single-instance process belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.uid != ::getuid() && ::getuid() != 0) {
      std::cout << "skipped: starting another user's process needs root\n";
      continue;
    }
    Peer requester(desktop_.desktop(), c.image, {.uid = c.uid});
    Peer target(desktop_.desktop(), our_image);
    set_target_age(target, old_enough);
    velquist_lib::RecoveryHelperArgument argument;
    argument.target_process_id = target.id();
    argument.target_creation_time = target.creation_time();
    argument.target_mode = "unrouted";
    argument.route_detail = "none";
    argument.requester_process_id = requester.id();
    argument.requester_creation_time = requester.creation_time();
    const Played played = play(argument);
    EXPECT_EQ(played.hello.value("token", ""), token_);
    EXPECT_EQ(played.hello.value("process_id", 0u), target.id());
    EXPECT_FALSE(played.ready_seen);
    ASSERT_TRUE(played.finished);
    EXPECT_EQ(played.finished->error, c.error);
    EXPECT_EQ(played.exit.exit_code, 2);
    EXPECT_EQ(played.exit.error, c.error);
  }
}

TEST_F(RecoveryHelperSession, AGrantedRecoveryEndsTheOneUnroutedPrimary) {
  Peer requester(desktop_.desktop(), our_image);
  Peer target(desktop_.desktop(), our_image);
  set_target_age(target, old_enough);
  velquist_lib::RecoveryHelperArgument argument;
  argument.target_process_id = target.id();
  argument.target_creation_time = target.creation_time();
  argument.target_mode = "unrouted";
  argument.route_detail = "none";
  argument.requester_process_id = requester.id();
  argument.requester_creation_time = requester.creation_time();
  const Played played = play(argument);
  EXPECT_TRUE(played.ready_seen);
  ASSERT_TRUE(played.finished);
  EXPECT_EQ(played.finished->error, std::nullopt);
  EXPECT_EQ(played.exit.exit_code, 0) << played.exit.error;
  EXPECT_TRUE(target.ended());
}

TEST_F(RecoveryHelperSession, ATargetThatChangedOrAWrongModeIsNeverEnded) {
  Peer requester(desktop_.desktop(), our_image);
  Peer target(desktop_.desktop(), our_image);
  set_target_age(target, old_enough);
  velquist_lib::RecoveryHelperArgument argument;
  argument.target_process_id = target.id();
  argument.target_creation_time = target.creation_time() + 1;
  argument.target_mode = "unrouted";
  argument.route_detail = "none";
  argument.requester_process_id = requester.id();
  argument.requester_creation_time = requester.creation_time();
  Played played = play(argument);
  ASSERT_TRUE(played.finished);
  EXPECT_EQ(played.finished->error, "recovery target changed");
  argument.target_creation_time -= 1;
  argument.route_detail = "window";
  played = play(argument);
  ASSERT_TRUE(played.finished);
  EXPECT_EQ(played.finished->error, "invalid recovery helper target mode");
  // No routed target: no single-instance window of the program.
  argument.target_mode = "routed";
  played = play(argument);
  ASSERT_TRUE(played.finished);
  EXPECT_EQ(played.finished->error, "recovery target no longer owns the app");
  // A grant with another token ends nothing.
  argument.target_mode = "unrouted";
  argument.route_detail = "none";
  played = play(argument, core::new_uuid_v4_text());
  EXPECT_TRUE(played.ready_seen);
  ASSERT_TRUE(played.finished);
  EXPECT_EQ(played.finished->error, "elevated recovery grant token did not match");
  EXPECT_EQ(::kill(static_cast<pid_t>(target.id()), 0), 0);
}

TEST_F(RecoveryHelperSession, ATerminationTheSystemRefusesIsReportedInTheProgramsWords) {
  Peer requester(desktop_.desktop(), our_image);
  Peer target(desktop_.desktop(), our_image);
  set_target_age(target, old_enough);
  velquist_lib::RecoveryHelperArgument argument;
  argument.target_process_id = target.id();
  argument.target_creation_time = target.creation_time();
  argument.target_mode = "unrouted";
  argument.route_detail = "none";
  argument.requester_process_id = requester.id();
  argument.requester_creation_time = requester.creation_time();
  desktop_->faults().fail_next("TerminateProcess", platform::error_code::access_denied);
  const Played played = play(argument);
  EXPECT_TRUE(played.ready_seen);
  ASSERT_TRUE(played.finished);
  EXPECT_EQ(played.finished->error, "access to the existing process was denied");
  EXPECT_EQ(played.exit.exit_code, 2);
  EXPECT_EQ(::kill(static_cast<pid_t>(target.id()), 0), 0);
}

TEST_F(RecoveryHelperSession, OnlyTheOneOldEnoughUnroutedPrimaryWithoutAWindowIsEnded) {
  struct Case {
    const char* name;
    bool young = false;            // the clock says the target started just now
    bool second_primary = false;   // another matching process runs too
    bool window_first = false;     // the single-instance window is up from the start
    bool window_at_grant = false;  // it comes up between the helper's ready and the grant
    std::optional<std::string> error;
    // It comes up after the helper's first look for it and before its second.
    bool window_between_looks = false;
  };
  const Case cases[] = {
      {"one old enough", false, false, false, false, std::nullopt},
      {"too young", true, false, false, false,
       std::string("unrouted recovery target is no longer unique")},
      {"two matching", false, true, false, false,
       std::string("multiple matching Velquist processes prevent safe recovery (2)")},
      {"a window from the start", false, false, true, false,
       std::string("unrouted recovery target is no longer unique")},
      {"a window before the grant", false, false, false, true,
       std::string("recovery target changed after granting termination")},
      {"a window between the two looks", false, false, false, false,
       std::string("unrouted recovery target is no longer unique"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer requester(desktop_.desktop(), our_image);
    Peer target(desktop_.desktop(), our_image);
    std::optional<Peer> second;
    if (c.second_primary) second.emplace(desktop_.desktop(), our_image);
    set_target_age(second ? *second : target, c.young ? 0s : old_enough);
    Peer window_owner(desktop_.desktop(), "C:\\Program Files\\Notes\\notes.exe");
    std::optional<test_support::RouteWindow> window;
    if (c.window_first) window.emplace(desktop_.desktop(), window_owner.id(), "com.velquist");
    velquist_lib::RecoveryHelperArgument argument;
    argument.target_process_id = target.id();
    argument.target_creation_time = target.creation_time();
    argument.target_mode = "unrouted";
    argument.route_detail = "none";
    argument.requester_process_id = requester.id();
    argument.requester_creation_time = requester.creation_time();
    std::thread between_looks;
    if (c.window_between_looks) {
      // The second look waits until the window is up.
      desktop_->faults().block("FindWindowW", 1);
      between_looks = std::thread([&] {
        (void)test_support::eventually(
            [&] { return desktop_->faults().blocked_waiting("FindWindowW"); });
        window.emplace(desktop_.desktop(), window_owner.id(), "com.velquist");
        desktop_->faults().release("FindWindowW");
      });
    }
    const Played played = play(argument, {}, [&] {
      if (c.window_at_grant) window.emplace(desktop_.desktop(), window_owner.id(), "com.velquist");
    });
    if (between_looks.joinable()) between_looks.join();
    ASSERT_TRUE(played.finished);
    EXPECT_EQ(played.finished->error, c.error);
    EXPECT_EQ(played.exit.exit_code, c.error ? 2 : 0) << played.exit.error;
    if (c.error) {
      EXPECT_EQ(::kill(static_cast<pid_t>(target.id()), 0), 0) << "the target still runs";
    } else {
      EXPECT_TRUE(target.ended());
    }
    if (second) {
      EXPECT_EQ(::kill(static_cast<pid_t>(second->id()), 0), 0);
    }
  }
}

// Only a process of this program, user and session that was not started in
// a helper role counts: beside the target such a process changes nothing, and
// as the only one it is no target.
TEST_F(RecoveryHelperSession, AProcessInAHelperRoleOrOfAnotherUserOrSessionIsNoUnroutedTarget) {
  struct Case {
    const char* name;
    PeerStart start;
  };
  const Case cases[] = {
      {"a recovery helper",
       {.role_argument = "--vq-recover-hung-primary=1:2:unrouted:none:3:x:4:5"}},
      {"a transition child", {.role_argument = "--vq-run-mode-transition-child=1"}},
      {"the task's entry", {.role_argument = "--vq-run-mode-task-entry=1"}},
      {"another session", {.session = 2}},
      {"another user", {.uid = 65534}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.start.uid != ::getuid() && ::getuid() != 0) {
      std::cout << "skipped: starting another user's process needs root\n";
      continue;
    }
    for (const bool beside_the_target : {true, false}) {
      SCOPED_TRACE(beside_the_target ? "beside the target" : "as the target");
      Peer requester(desktop_.desktop(), our_image);
      std::optional<Peer> plain;
      if (beside_the_target) plain.emplace(desktop_.desktop(), our_image);
      Peer other(desktop_.desktop(), our_image, c.start);
      Peer& target = beside_the_target ? *plain : other;
      set_target_age(other, old_enough);
      velquist_lib::RecoveryHelperArgument argument;
      argument.target_process_id = target.id();
      argument.target_creation_time = target.creation_time();
      argument.target_mode = "unrouted";
      argument.route_detail = "none";
      argument.requester_process_id = requester.id();
      argument.requester_creation_time = requester.creation_time();
      const Played played = play(argument);
      ASSERT_TRUE(played.finished);
      if (beside_the_target) {
        EXPECT_EQ(played.finished->error, std::nullopt);
        EXPECT_EQ(played.exit.exit_code, 0) << played.exit.error;
        EXPECT_TRUE(target.ended());
      } else {
        EXPECT_FALSE(played.ready_seen);
        EXPECT_EQ(played.finished->error, "unrouted recovery target is no longer unique");
        EXPECT_EQ(played.exit.exit_code, 2);
      }
      EXPECT_TRUE(other.running()) << "a process that is no target was ended";
    }
  }
}

// A single-instance window of another program, user or session is no target:
// the helper refuses it with the identity check's reason and ends nothing.
TEST_F(RecoveryHelperSession, ARoutedTargetThatIsNotThisProgramOfThisUserAndSessionIsRefused) {
  struct Case {
    const char* name;
    const char* image;
    PeerStart start;
    const char* error;
  };
  const Case cases[] = {
      {"another program",
       "C:\\Program Files\\Notes\\notes.exe",
       {},
       "existing single-instance process has a different executable"},
      {"another user",
       our_image,
       {.uid = 65534},
       "existing single-instance process belongs to another user"},
      {"another session",
       our_image,
       {.session = 2},
       "existing single-instance process belongs to another session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.start.uid != ::getuid() && ::getuid() != 0) {
      std::cout << "skipped: starting another user's process needs root\n";
      continue;
    }
    Peer requester(desktop_.desktop(), our_image);
    Peer target(desktop_.desktop(), c.image, c.start);
    const test_support::RouteWindow window(desktop_.desktop(), target.id(), "com.velquist");
    velquist_lib::RecoveryHelperArgument argument;
    argument.target_process_id = target.id();
    argument.target_creation_time = target.creation_time();
    argument.target_mode = "routed";
    argument.route_detail = "none";
    argument.requester_process_id = requester.id();
    argument.requester_creation_time = requester.creation_time();
    const Played played = play(argument);
    EXPECT_FALSE(played.ready_seen);
    ASSERT_TRUE(played.finished);
    EXPECT_EQ(played.finished->error, c.error);
    EXPECT_EQ(played.exit.exit_code, 2);
    EXPECT_TRUE(target.running());
  }
}

}  // namespace
