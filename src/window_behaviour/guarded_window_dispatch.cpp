#include "src/window_behaviour/guarded_window_dispatch.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "src/diagnostic_logging/main_thread_dispatch_observation.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::window {

namespace dl = diagnostic_logging;

namespace {

enum StartState : std::uint8_t { pending = 0, started = 1, abandoned = 2 };

// The one-answer channel and the start flag, shared by both sides.
struct GuardedChannel {
  std::atomic<std::uint8_t> start{pending};
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex.
  bool answered = false;
  bool closed = false;
};

// Closes the channel when the package goes away unanswered (dropped unrun,
// or a body that returned without answering).
struct ChannelSender {
  std::shared_ptr<GuardedChannel> channel;
  ~ChannelSender() {
    if (!channel) return;
    {
      std::lock_guard lock(channel->mutex);
      channel->closed = true;
    }
    channel->changed.notify_all();
  }
  void send() const {
    {
      std::lock_guard lock(channel->mutex);
      channel->answered = true;
    }
    channel->changed.notify_all();
  }
};

bool claim(GuardedChannel& channel, StartState to) {
  std::uint8_t expected = pending;
  return channel.start.compare_exchange_strong(expected, to);
}

// Waits for an answer or a closed channel; with a deadline, false when it passed first.
bool wait_for_answer(GuardedChannel& channel,
                     std::optional<std::chrono::steady_clock::time_point> deadline,
                     const core::Clock& clock) {
  std::unique_lock lock(channel.mutex);
  auto done = [&] { return channel.answered || channel.closed; };
  if (!deadline) {
    channel.changed.wait(lock, done);
    return true;
  }
  if (&clock == &core::system_clock()) return channel.changed.wait_until(lock, *deadline, done);
  // Another clock moves by hand: look at it between short waits.
  while (!done()) {
    if (clock.monotonic() >= *deadline) return false;
    channel.changed.wait_for(lock, std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

core::Status dispatch_guarded_body(shell::App& app, const GuardedOperation& operation,
                                   std::function<void(shell::App&)> body,
                                   const core::Clock& clock) {
  const std::string name(operation.name);
  dl::MainThreadDispatchGuard observation =
      dl::begin_main_thread_dispatch_observation(name, std::nullopt, operation.phase_lines, clock);
  auto channel = std::make_shared<GuardedChannel>();
  auto sender = std::make_shared<ChannelSender>();
  sender->channel = channel;
  std::shared_ptr<dl::MainThreadDispatchObservation> observed = observation.observation();
  auto package = [sender = std::move(sender), observed,
                  body = std::move(body)](shell::App& on) mutable {
    if (!claim(*sender->channel, started)) return;  // the requester gave up: touch nothing
    observed->mark_callback_started();
    body(on);
    observed->mark_callback_completed();
    observed.reset();
    sender->send();
  };
  if (app.is_main_thread()) observed->mark_direct();
  auto posted = app.run_on_main_thread_checked(
      [&app, package = std::move(package)]() mutable { package(app); });
  observation.mark_dispatch_returned();

  auto wait_started = [&]() -> core::Status {
    wait_for_answer(*channel, std::nullopt, clock);
    std::lock_guard lock(channel->mutex);
    if (channel->answered) return {};
    return core::fail(
        fmt::format("receive started {} result: receiving on a closed channel", name));
  };
  if (!posted) {
    if (claim(*channel, abandoned)) {
      return core::fail(fmt::format("dispatch {} to the window thread: {}", name, posted.error()));
    }
    return wait_started();
  }
  const auto deadline = clock.monotonic() + guarded_start_timeout;
  if (wait_for_answer(*channel, deadline, clock)) {
    std::lock_guard lock(channel->mutex);
    if (channel->answered) return {};
    return core::fail(fmt::format("{} window disappeared before the operation started", name));
  }
  if (claim(*channel, abandoned))
    return core::fail(fmt::format("{} did not start before timeout", name));
  return wait_started();
}

}  // namespace velquist_lib::commands::window
