#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "src/core/channel.h"
#include "src/core/result.h"
#include "src/windows_run_mode/single_instance_transport.h"

// The single-instance mutex lives on one thread, "vq-single-instance-mutex",
// since a mutex is released only by the thread that acquired it. Everything
// else talks to that thread through its command channel; each command brings
// a reply channel of one message.
namespace velquist_lib::windows_run_mode {

inline constexpr std::chrono::seconds takeover_lease{8};
inline constexpr std::chrono::milliseconds takeover_wait_ms{5000};
inline constexpr std::chrono::milliseconds pending_poll_ms{50};
inline constexpr std::chrono::seconds owner_start_limit{2};
inline constexpr std::size_t owner_command_capacity = 4;

enum class ReacquireOutcome { acquired, timed_out };

struct TakeoverCommand {
  core::OneshotSender<std::monostate> prepared;
  core::OneshotSender<core::Status> reply;
};
struct ReacquireCommand {
  core::OneshotSender<core::Result<ReacquireOutcome>> reply;
  std::uint32_t timeout_ms = 0;
  bool keep_waiting = false;
};
struct CommitTakeoverCommand {
  core::OneshotSender<core::Status> reply;
  std::string route_token;
};
struct ReleaseCommand {
  core::OneshotSender<core::Status> reply;
};
using MutexOwnerCommand =
    std::variant<TakeoverCommand, ReacquireCommand, CommitTakeoverCommand, ReleaseCommand>;

using OwnerCommandSender = core::Sender<MutexOwnerCommand>;

// The start's two failures; the debug form is `AlreadyExists` or
// `Failed("text")`.
struct OwnerStartError {
  bool already_exists = false;
  std::string text;
  std::string debug_form() const;
};

// Starts an owner of the named mutex; with no_initial_ownership it opens the
// mutex (or creates it) without taking it. Waits at most 2 s for the start.
core::Result<OwnerCommandSender, OwnerStartError> start_single_instance_mutex_owner(
    const std::string& mutex_name, bool no_initial_ownership, TransportRef transport);

// Sends Reacquire and waits until the time-out plus 1000 ms for the answer.
core::Result<ReacquireOutcome> await_single_instance_mutex_worker(const OwnerCommandSender& owner,
                                                                  std::uint32_t timeout_ms,
                                                                  bool keep_waiting);

// The transition's lease commands. Each waits a bounded time for its reply, so
// that an owner thread that stopped answering cannot hold the caller for ever.
inline constexpr std::chrono::seconds takeover_prepare_limit{2};
inline constexpr std::chrono::seconds takeover_worker_limit{6};
inline constexpr std::chrono::seconds mutex_release_limit{2};
// The commit itself never waits on the mutex; the limit only covers an owner
// stuck behind queued commands, and outlasts the lease it commits.
inline constexpr std::chrono::seconds takeover_commit_limit{10};

using TakeoverOutcome = core::Receiver<core::Status>;

// Sends Takeover and waits up to 2 s for the owner to say it is prepared;
// answers the channel on which the takeover's outcome will come.
core::Result<TakeoverOutcome> prepare_single_instance_takeover(const OwnerCommandSender& owner);
// Waits up to 6 s for the takeover's outcome; the channel is used up.
core::Status await_single_instance_takeover_worker(TakeoverOutcome outcome);
// Release, waiting up to 2 s.
core::Status request_single_instance_mutex_release(const OwnerCommandSender& owner);
// CommitTakeover with the route token, waiting up to takeover_commit_limit.
core::Status commit_single_instance_takeover(const OwnerCommandSender& owner,
                                             std::string route_token);

}  // namespace velquist_lib::windows_run_mode
