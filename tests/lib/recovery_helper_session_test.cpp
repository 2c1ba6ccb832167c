// The elevated recovery helper against a requester played by the test, with
// real processes: a requester of another program or another user is refused
// with its reason and nothing is ended; a granted recovery ends the one
// unrouted primary and reports success.
#include "src/lib/recovery_helper_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "src/core/clock.h"
#include "src/core/uuid.h"
#include "src/platform/loopback_socket.h"
#include "src/platform/processes.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/windows_run_mode/process_identity.h"
#include "src/windows_run_mode/run_mode_messages.h"
#include "src/windows_run_mode/run_mode_protocol.h"

extern char** environ;

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using namespace std::chrono_literals;

constexpr const char* our_image = "C:\\Program Files\\Vel Quist\\velquist.exe";

// A sleeping real process that the model knows by the image it stands for;
// `uid` other than ours makes it another user's.
class Peer {
 public:
  Peer(platform::standin::Desktop& desktop, const char* image, uid_t uid = ::getuid()) {
    if (uid == ::getuid()) {
      char program[] = "/bin/sleep";
      char seconds[] = "60";
      char* argv[] = {program, seconds, nullptr};
      EXPECT_EQ(::posix_spawn(&pid_, program, nullptr, nullptr, argv, environ), 0);
    } else {
      pid_ = ::fork();
      if (pid_ == 0) {
        if (::setuid(uid) != 0) ::_exit(126);
        char program[] = "/bin/sleep";
        char seconds[] = "60";
        char* argv[] = {program, seconds, nullptr};
        ::execve(program, argv, environ);
        ::_exit(127);
      }
      // The child is another user's only once it has changed its user.
      struct stat folder {};
      const std::string proc = "/proc/" + std::to_string(pid_);
      for (int tries = 0; tries < 500; ++tries) {
        if (::stat(proc.c_str(), &folder) == 0 && folder.st_uid == uid) break;
        std::this_thread::sleep_for(10ms);
      }
    }
    platform::standin::ProcessSpec spec;
    spec.image_path = image;
    desktop.add_peer_process(id(), spec);
  }
  ~Peer() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      (void)::waitpid(pid_, nullptr, 0);
    }
  }
  platform::ProcessId id() const { return static_cast<platform::ProcessId>(pid_); }
  std::uint64_t creation_time() const {
    auto process =
        platform::open_process(platform::process_access::query_limited_information, id());
    EXPECT_TRUE(process);
    return process ? wrm::read_process_creation_time(*process).value_or(0) : 0;
  }
  // Whether it was ended by a signal.
  bool ended() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return false;
    reaped_ = true;
    return WIFSIGNALED(status);
  }

 private:
  pid_t pid_ = 0;
  bool reaped_ = false;
};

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
  Played play(velquist_lib::RecoveryHelperArgument argument, std::string grant_token = {}) {
    if (grant_token.empty()) grant_token = token_;
    auto listener = platform::LoopbackListener::listen();
    EXPECT_TRUE(listener);
    argument.result_port = listener->port();
    argument.token = token_;
    auto helper = std::async(std::launch::async, [argument] {
      return velquist_lib::run_recovery_helper(argument, "com.velquist");
    });
    Played played;
    std::optional<platform::LoopbackSocket> connection;
    for (int tries = 0; tries < 1000 && !connection; ++tries) {
      auto accepted = listener->try_accept();
      if (accepted && *accepted)
        connection = std::move(**accepted);
      else
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(connection);
    if (connection) {
      EXPECT_TRUE(connection->set_receive_timeout(20s));
      played.hello = wrm::read_run_mode_protocol_object(*connection).value_or(core::Json());
      for (int events = 0; events < 2; ++events) {
        auto event = wrm::read_recovery_helper_event(*connection);
        if (!event) break;
        if (std::holds_alternative<wrm::RecoveryHelperReady>(*event)) {
          played.ready_seen = true;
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

  core::ManualClock clock_;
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
    Peer requester(desktop_.desktop(), c.image, c.uid);
    Peer target(desktop_.desktop(), our_image);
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

}  // namespace
