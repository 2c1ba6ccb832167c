// The single-instance mutex moving between two owners as a run-mode
// transition moves it: the child's takeover waits for the parent's release and
// holds the mutex under a lease until it commits; every command's wait is
// bounded, so an owner that no longer answers fails its caller in time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "src/core/channel.h"
#include "src/core/clock.h"
#include "src/core/thread.h"
#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/windows_run_mode/mutex_owner.h"
#include "src/windows_run_mode/single_instance_transport.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using namespace std::chrono_literals;

using test_support::ScopedVariable;

// A parent owner holding the mutex (its route active) and a child owner
// started without ownership (no route yet), on one named mutex.
class MutexLease : public ::testing::Test {
 protected:
  void SetUp() override {
    // Threads carry their names to the system, as in the program, so the
    // owners' can be counted.
    core::set_thread_name_setter(&platform::set_current_thread_name);
    threads_before_ = thread_count();
    parent_transport_ = std::make_shared<wrm::SingleInstanceTransportState>();
    child_transport_ =
        std::make_shared<wrm::SingleInstanceTransportState>(wrm::RouteActivation::none);
    auto parent = wrm::start_single_instance_mutex_owner(name_, false, parent_transport_);
    ASSERT_TRUE(parent) << parent.error().debug_form();
    parent_ = std::move(*parent);
    auto child = wrm::start_single_instance_mutex_owner(name_, true, child_transport_);
    ASSERT_TRUE(child) << child.error().debug_form();
    child_ = std::move(*child);
    // The count below sees the two owners, or it would prove nothing.
    ASSERT_EQ(thread_count(), threads_before_ + 2);
  }

  // The owners' threads end on their own once their senders are gone, and they
  // release the mutex through the desktop and the process's kernel object table
  // as they go: the test ends once the process is back to the threads it had.
  void TearDown() override {
    { const auto parent = std::move(parent_); }
    { const auto child = std::move(child_); }
    // The count the wait ended on is the one judged: a second look could
    // catch an owner whose start was given up on a loaded machine, only now
    // taking its thread's name on its way to end.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::size_t left = thread_count();
    while (left > threads_before_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      left = thread_count();
    }
    EXPECT_LE(left, threads_before_) << "an owner's thread outlived its senders";
  }

  // The owners' threads ("vq-single-instance-mutex", cut to the system's 15
  // characters), not every thread: the desktop's own may start meanwhile.
  static std::size_t thread_count() {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name.starts_with("vq-single-inst")) ++count;
    }
    return count;
  }

  // Whether a third owner could take the mutex right now.
  bool mutex_free() {
    auto third = std::make_shared<wrm::SingleInstanceTransportState>();
    auto owner = wrm::start_single_instance_mutex_owner(name_, true, third);
    if (!owner) return false;
    auto taken = wrm::await_single_instance_mutex_worker(*owner, 0, false);
    return taken && *taken == wrm::ReacquireOutcome::acquired;
  }

  // The child's side up to the lease: prepared, the parent releases, acquired.
  void take_over() {
    auto outcome = wrm::prepare_single_instance_takeover(child_);
    ASSERT_TRUE(outcome) << outcome.error();
    auto released = wrm::request_single_instance_mutex_release(parent_);
    ASSERT_TRUE(released) << released.error();
    auto acquired = wrm::await_single_instance_takeover_worker(std::move(*outcome));
    ASSERT_TRUE(acquired) << acquired.error();
  }

  void begin_child_activation() {
    auto begun = wrm::preactivate_single_instance_route(*child_transport_, token_);
    ASSERT_TRUE(begun) << begun.error();
  }

  wrm::RouteActivation child_activation() { return child_transport_->fields.lock()->activation; }

  test_support::TempFolder root_{"velquist-mutex-lease-"};
  ScopedVariable standin_root_{"VELQUIST_STANDIN_ROOT", root_.path().string()};
  core::ManualClock clock_;
  platform::standin::DesktopScope desktop_{clock_};
  const std::string name_ = "com.velquist.lease-" + core::new_uuid_v4_text().substr(0, 8) + "-sim";
  const std::string token_ = core::new_uuid_v4_text();
  wrm::TransportRef parent_transport_;
  wrm::TransportRef child_transport_;
  wrm::OwnerCommandSender parent_;
  wrm::OwnerCommandSender child_;
  std::size_t threads_before_ = 0;
};

TEST_F(MutexLease, TheChildTakesOverAndKeepsTheMutexOnceCommitted) {
  take_over();
  begin_child_activation();
  auto committed = wrm::commit_single_instance_takeover(child_, token_);
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(child_activation(), wrm::RouteActivation::active);
  // Past the lease the committed child still holds it.
  std::this_thread::sleep_for(wrm::takeover_lease + 500ms);
  EXPECT_FALSE(mutex_free());
  auto again = wrm::commit_single_instance_takeover(child_, token_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "single-instance takeover lease is not active");
}

TEST_F(MutexLease, AnUncommittedLeaseRollsBackAndReleasesTheMutex) {
  take_over();
  begin_child_activation();
  std::this_thread::sleep_for(wrm::takeover_lease + 500ms);
  EXPECT_EQ(child_activation(), wrm::RouteActivation::none);
  auto late = wrm::commit_single_instance_takeover(child_, token_);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "single-instance takeover lease is not active");
  // The parent takes its mutex back and routes again.
  auto back = wrm::await_single_instance_mutex_worker(parent_, 2000, false);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, wrm::ReacquireOutcome::acquired);
}

TEST_F(MutexLease, TheCommandsRefuseWhatTheOwnerCannotDo) {
  struct Case {
    const char* name;
    std::function<core::Status()> command;
    std::string_view error;
  };
  const Case cases[] = {
      {"commit without a lease",
       [&] { return wrm::commit_single_instance_takeover(child_, token_); },
       "single-instance takeover lease is not active"},
      {"release by the owner that does not hold it",
       [&] { return wrm::request_single_instance_mutex_release(child_); },
       "single-instance mutex owner does not hold ownership"},
      {"takeover by the owner that holds it",
       [&]() -> core::Status {
         auto outcome = wrm::prepare_single_instance_takeover(parent_);
         if (!outcome) return core::fail(outcome.error());
         return wrm::await_single_instance_takeover_worker(std::move(*outcome));
       },
       "single-instance mutex owner already holds ownership"},
  };
  for (const Case& c : cases) {
    auto result = c.command();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST_F(MutexLease, ACommitWithAnotherTokenLeavesTheLeaseRunning) {
  take_over();
  begin_child_activation();
  for (const std::string& other : {token_.substr(1), core::new_uuid_v4_text()}) {
    auto refused = wrm::commit_single_instance_takeover(child_, other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "single-instance transition activation is not current");
  }
  auto committed = wrm::commit_single_instance_takeover(child_, token_);
  EXPECT_TRUE(committed) << committed.error();
}

TEST_F(MutexLease, ATakeoverWhileTheParentKeepsTheMutexTimesOut) {
  auto outcome = wrm::prepare_single_instance_takeover(child_);
  ASSERT_TRUE(outcome) << outcome.error();
  auto acquired = wrm::await_single_instance_takeover_worker(std::move(*outcome));
  ASSERT_FALSE(acquired);
  EXPECT_EQ(acquired.error(), "single-instance mutex takeover timed out");
  EXPECT_FALSE(mutex_free());
}

// An owner whose thread takes no command: each wait ends at its limit with
// the text that says which step did not finish.
TEST(MutexLeaseWaits, AnOwnerThatDoesNotAnswerFailsEachWaitInTime) {
  auto [sender, receiver] = core::bounded_channel<wrm::MutexOwnerCommand>(
      wrm::owner_command_capacity, core::Overflow::reject_newest);
  struct Case {
    const char* name;
    std::function<core::Status()> command;
    std::chrono::milliseconds limit;
    std::string_view error;
  };
  const Case cases[] = {
      {"prepare",
       [&]() -> core::Status {
         auto outcome = wrm::prepare_single_instance_takeover(sender);
         return outcome ? core::Status{} : core::fail(outcome.error());
       },
       wrm::takeover_prepare_limit, "single-instance takeover worker did not prepare"},
      {"release", [&] { return wrm::request_single_instance_mutex_release(sender); },
       wrm::mutex_release_limit, "single-instance mutex release did not finish"},
      {"commit", [&] { return wrm::commit_single_instance_takeover(sender, "token"); },
       wrm::takeover_commit_limit, "single-instance takeover commit did not finish"},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto result = c.command();
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_GE(waited, c.limit) << c.name;
    // Take the unanswered command out, so the next case finds room.
    (void)receiver.try_recv();
  }
  // A worker that was prepared but never reports its outcome.
  auto [reply, outcome] = core::oneshot<core::Status>();
  const auto started = std::chrono::steady_clock::now();
  auto finished = wrm::await_single_instance_takeover_worker(std::move(outcome));
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), "single-instance takeover worker did not finish");
  EXPECT_GE(std::chrono::steady_clock::now() - started, wrm::takeover_worker_limit);
  (void)reply;
  // With the owner gone the commands fail at once.
  receiver.close();
  auto gone = wrm::request_single_instance_mutex_release(sender);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "single-instance mutex owner is unavailable");
}

}  // namespace
