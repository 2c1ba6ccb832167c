#include "src/windows_run_mode/mutex_owner.h"

#include <optional>

#include "src/core/thread.h"
#include "src/platform/kernel_objects.h"
#include "src/platform/system_messages.h"

namespace velquist_lib::windows_run_mode {

namespace {

constexpr std::string_view owner_unavailable_text = "single-instance mutex owner is unavailable";

bool acquired(std::uint32_t wait) {
  return wait == platform::wait_result::object_0 || wait == platform::wait_result::abandoned;
}

std::uint32_t wait_for(platform::KernelHandle mutex, std::uint32_t timeout_ms) {
  auto waited = platform::wait_for_single_object(mutex, timeout_ms);
  return waited ? *waited : platform::wait_result::failed;
}

using StartReply = core::Result<std::monostate, OwnerStartError>;

class OwnerThread {
 public:
  OwnerThread(core::Receiver<MutexOwnerCommand> commands, TransportRef transport)
      : commands_(std::move(commands)), transport_(std::move(transport)) {}

  void run(core::OneshotSender<StartReply> start, const std::string& name,
           bool no_initial_ownership) {
    auto created = platform::create_mutex(name, !no_initial_ownership);
    if (!created) {
      // Where the objects cannot be kept at all, the folder and its reason say more.
      auto store = platform::check_named_object_store();
      (void)start.send(core::fail(OwnerStartError{
          false, "create single-instance mutex: " +
                     (store ? platform::win32_error_text(created.error().code) : store.error())}));
      return;
    }
    mutex_ = created->handle;
    if (!no_initial_ownership && created->already_existed) {
      (void)platform::close_handle(mutex_);
      (void)start.send(core::fail(OwnerStartError{true, {}}));
      return;
    }
    holds_ = !no_initial_ownership;
    if (!start.send(std::monostate{})) {
      end();
      return;
    }
    loop();
  }

 private:
  void end() {
    if (holds_) (void)platform::release_mutex(mutex_);
    holds_ = false;
    (void)platform::close_handle(mutex_);
  }

  core::Status restore() { return restore_single_instance_route(*transport_); }

  void expire_lease() {
    if (roll_back_single_instance_activation(*transport_) && holds_) {
      (void)platform::release_mutex(mutex_);
      holds_ = false;
    }
    lease_.reset();
  }

  void loop() {
    for (;;) {
      if (pending_) {
        if (!holds_ && acquired(wait_for(mutex_, 0))) holds_ = true;
        if (holds_ && restore()) pending_ = false;
      }
      core::Result<MutexOwnerCommand, core::RecvTimeoutError> next =
          core::fail(core::RecvTimeoutError::timed_out);
      if (lease_) {
        next = commands_.recv_until(*lease_);
      } else if (pending_) {
        next = commands_.recv_for(pending_poll_ms);
      } else {
        auto received = commands_.recv();
        if (received) {
          next = std::move(*received);
        } else {
          next = core::fail(core::RecvTimeoutError::disconnected);
        }
      }
      if (!next) {
        if (next.error() == core::RecvTimeoutError::disconnected) {
          end();
          return;
        }
        if (lease_) expire_lease();
        continue;
      }
      std::visit([this](auto& command) { handle(command); }, *next);
    }
  }

  void handle(TakeoverCommand& command) {
    (void)command.prepared.send(std::monostate{});
    if (holds_) {
      (void)command.reply.send(core::fail("single-instance mutex owner already holds ownership"));
      return;
    }
    const std::uint32_t wait =
        wait_for(mutex_, static_cast<std::uint32_t>(takeover_wait_ms.count()));
    if (acquired(wait)) {
      holds_ = true;
      lease_ = std::chrono::steady_clock::now() + takeover_lease;
      (void)command.reply.send(core::Status{});
    } else if (wait == platform::wait_result::timeout) {
      (void)command.reply.send(core::fail("single-instance mutex takeover timed out"));
    } else {
      (void)command.reply.send(
          core::fail("single-instance mutex wait failed: " + std::to_string(wait)));
    }
  }

  void handle(ReacquireCommand& command) {
    if (!holds_) {
      const std::uint32_t wait = wait_for(mutex_, command.timeout_ms);
      if (acquired(wait)) {
        holds_ = true;
      } else if (wait == platform::wait_result::timeout) {
        pending_ = command.keep_waiting;
        (void)command.reply.send(ReacquireOutcome::timed_out);
        return;
      } else {
        (void)command.reply.send(
            core::fail("reacquire single-instance mutex: " + std::to_string(wait)));
        return;
      }
    }
    if (auto restored = restore(); !restored) {
      pending_ = true;
      (void)command.reply.send(core::fail(restored.error()));
      return;
    }
    pending_ = false;
    (void)command.reply.send(ReacquireOutcome::acquired);
  }

  void handle(CommitTakeoverCommand& command) {
    if (!lease_) {
      (void)command.reply.send(core::fail("single-instance takeover lease is not active"));
      return;
    }
    if (!holds_ || std::chrono::steady_clock::now() >= *lease_) {
      expire_lease();
      (void)command.reply.send(core::fail("single-instance takeover lease expired"));
      return;
    }
    auto fields = transport_->fields.lock();
    if (fields.poisoned()) {
      (void)command.reply.send(core::fail(std::string(transport_unavailable_text)));
      return;
    }
    if (fields->activation != RouteActivation::awaiting_commit || !fields->route_token ||
        *fields->route_token != command.route_token) {
      (void)command.reply.send(core::fail("single-instance transition activation is not current"));
      return;
    }
    fields->activation = RouteActivation::active;
    lease_.reset();
    (void)command.reply.send(core::Status{});
  }

  void handle(ReleaseCommand& command) {
    if (!holds_) {
      (void)command.reply.send(core::fail("single-instance mutex owner does not hold ownership"));
      return;
    }
    if (auto released = platform::release_mutex(mutex_); !released) {
      (void)command.reply.send(core::fail("release single-instance mutex: " +
                                          platform::win32_error_text(released.error().code)));
      return;
    }
    holds_ = false;
    pending_ = false;
    lease_.reset();
    (void)command.reply.send(core::Status{});
  }

  core::Receiver<MutexOwnerCommand> commands_;
  TransportRef transport_;
  platform::KernelHandle mutex_;
  bool holds_ = false;
  bool pending_ = false;
  std::optional<std::chrono::steady_clock::time_point> lease_;
};

template <class Reply>
core::Result<Reply> send_and_wait(const OwnerCommandSender& owner, MutexOwnerCommand command,
                                  core::Receiver<core::Result<Reply>>& replies,
                                  std::optional<std::chrono::milliseconds> limit,
                                  std::string_view silent_text) {
  if (!owner.send(std::move(command))) return core::fail(std::string(owner_unavailable_text));
  if (limit) {
    auto reply = replies.recv_for(*limit);
    if (!reply) return core::fail(std::string(silent_text));
    return std::move(*reply);
  }
  auto reply = replies.recv();
  if (!reply) return core::fail(std::string(silent_text));
  return std::move(*reply);
}

}  // namespace

std::string OwnerStartError::debug_form() const {
  if (already_exists) return "AlreadyExists";
  return "Failed(\"" + text + "\")";
}

core::Result<OwnerCommandSender, OwnerStartError> start_single_instance_mutex_owner(
    const std::string& mutex_name, bool no_initial_ownership, TransportRef transport) {
  auto [sender, receiver] = core::bounded_channel<MutexOwnerCommand>(owner_command_capacity,
                                                                     core::Overflow::reject_newest);
  auto [start_sender, start_receiver] = core::oneshot<StartReply>();
  auto owner = std::make_shared<OwnerThread>(std::move(receiver), std::move(transport));
  auto start = std::make_shared<core::OneshotSender<StartReply>>(std::move(start_sender));
  auto spawned = core::spawn_named_thread(
      "vq-single-instance-mutex", [owner, start, mutex_name, no_initial_ownership] {
        owner->run(std::move(*start), mutex_name, no_initial_ownership);
      });
  if (!spawned)
    return core::fail(
        OwnerStartError{false, "start single-instance mutex owner: " + spawned.error().text()});
  auto reply = start_receiver.recv_for(owner_start_limit);
  if (!reply)
    return core::fail(OwnerStartError{false, "single-instance mutex owner did not start"});
  if (!*reply) return core::fail(reply->error());
  return std::move(sender);
}

core::Result<ReacquireOutcome> await_single_instance_mutex_worker(const OwnerCommandSender& owner,
                                                                  std::uint32_t timeout_ms,
                                                                  bool keep_waiting) {
  auto [reply, replies] = core::oneshot<core::Result<ReacquireOutcome>>();
  return send_and_wait<ReacquireOutcome>(
      owner, ReacquireCommand{std::move(reply), timeout_ms, keep_waiting}, replies,
      std::chrono::milliseconds(timeout_ms) + std::chrono::milliseconds(1000),
      "single-instance mutex recovery did not finish");
}

core::Result<TakeoverOutcome> prepare_single_instance_takeover(const OwnerCommandSender& owner) {
  auto [prepared, prepared_signal] = core::oneshot<std::monostate>();
  auto [reply, outcome] = core::oneshot<core::Status>();
  if (!owner.send(TakeoverCommand{std::move(prepared), std::move(reply)}))
    return core::fail(std::string(owner_unavailable_text));
  if (!prepared_signal.recv_for(takeover_prepare_limit))
    return core::fail("single-instance takeover worker did not prepare");
  return std::move(outcome);
}

core::Status await_single_instance_takeover_worker(TakeoverOutcome outcome) {
  auto answer = outcome.recv_for(takeover_worker_limit);
  if (!answer) return core::fail("single-instance takeover worker did not finish");
  return std::move(*answer);
}

core::Status request_single_instance_mutex_release(const OwnerCommandSender& owner) {
  auto [reply, replies] = core::oneshot<core::Status>();
  return send_and_wait<void>(owner, ReleaseCommand{std::move(reply)}, replies, mutex_release_limit,
                             "single-instance mutex release did not finish");
}

core::Status commit_single_instance_takeover(const OwnerCommandSender& owner,
                                             std::string route_token) {
  auto [reply, replies] = core::oneshot<core::Status>();
  return send_and_wait<void>(owner, CommitTakeoverCommand{std::move(reply), std::move(route_token)},
                             replies, takeover_commit_limit,
                             "single-instance takeover commit did not finish");
}

}  // namespace velquist_lib::windows_run_mode
