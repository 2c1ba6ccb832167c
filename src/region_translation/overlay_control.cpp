/*
 * Runs the overlay on a thread of its own and talks to it through a command channel. The first
 * update starts the thread and waits until it reports ready; later ones reuse the stored sender.
 * Each command carries a one-slot reply channel, and each wait for an answer is bounded by wait_.
 * The lock guards only the stored sender: it is held during a start, but not while an update or a
 * shutdown is awaited.
 */
#include "src/region_translation/overlay_control.h"

#include <string>
#include <utility>

#include "src/core/thread.h"

namespace velquist_lib::region_translation {

namespace {

constexpr std::uint32_t capture_exclusion_first_build = 19041;

RegionTranslationError overlay_error(std::string diagnostic) {
  return RegionTranslationError{RegionTranslationErrorKind::overlay_failed, "overlay-thread",
                                std::move(diagnostic), std::nullopt};
}

}  // namespace

// Both numbers must be known: 10 with 19041 passes, 10 with 19040 or a missing build does not.
bool overlay_platform_supported(std::optional<std::uint32_t> major,
                                std::optional<std::uint32_t> build) {
  return major && build && *major >= 10 && *build >= capture_exclusion_first_build;
}

RegionTranslationError overlay_platform_unavailable() {
  return RegionTranslationError{
      RegionTranslationErrorKind::capture_exclusion_unavailable, "overlay-availability",
      "window capture exclusion requires Windows 10 build 19041 or newer", std::nullopt};
}

RegionTranslationError overlay_thread_unavailable(std::string_view step) {
  return overlay_error(std::string(step) + ": overlay thread unavailable");
}

RegionTranslationOverlayControl::RegionTranslationOverlayControl(OverlayThreadBody body,
                                                                 std::chrono::milliseconds wait)
    : body_(std::move(body)), wait_(wait) {}

OverlayReply<RegionTranslationOverlayControl::CommandSender>
RegionTranslationOverlayControl::running_or_started() {
  auto held = sender_.lock();
  if (held.poisoned()) return std::unexpected(overlay_thread_unavailable("lock overlay control"));
  if (*held) return CommandSender(**held);
  // The lock stays held while the thread starts, so a second update waits
  // for it and then finds the sender.
  auto [commands, receiver] = core::channel<RegionTranslationOverlayCommand>();
  auto [ready, ready_receiver] =
      core::bounded_channel<OverlayReply<void>>(1, core::Overflow::reject_newest);
  // The body is copied into the lambda, so the thread does not refer to this object. The shared
  // pointer keeps the lambda copyable even if the channel ends inside are not.
  auto thread = core::spawn_named_thread(
      overlay_thread_name,
      [body = body_, start = std::make_shared<OverlayThreadStart>(
                         OverlayThreadStart{std::move(receiver), std::move(ready)})]() mutable {
        body(std::move(*start));
      });
  if (!thread) {
    return std::unexpected(overlay_error("start overlay thread: " + thread.error().message));
  }
  // Nothing joins the thread: it ends on a shutdown or when every sender is gone.
  *thread = core::NamedThread();
  // The sender is stored only after a good answer. On a timeout or a reported error the local one
  // is dropped, so a late thread finds its channel closed and the next update starts a new thread.
  auto answered = ready_receiver.recv_for(wait_);
  if (!answered) return std::unexpected(overlay_thread_unavailable("wait for overlay thread"));
  if (!*answered) return std::unexpected(std::move(*answered).error());
  *held = CommandSender(commands);
  return std::move(commands);
}

OverlayReply<RegionTranslationOverlayUpdateResult> RegionTranslationOverlayControl::update(
    RegionTranslationOverlaySnapshot snapshot) {
  CommandSender commands = TRY(running_or_started());
  auto [reply, reply_receiver] =
      core::bounded_channel<OverlayReply<RegionTranslationOverlayUpdateResult>>(
          1, core::Overflow::reject_newest);
  // A failed send means that the thread no longer receives. Forgetting the sender lets the next
  // update start another thread; this one is not repeated.
  if (!commands.send(OverlayUpdateCommand{std::move(snapshot), std::move(reply)})) {
    auto held = sender_.lock();
    if (!held.poisoned()) held->reset();
    return std::unexpected(overlay_thread_unavailable("send overlay update"));
  }
  // A timeout here keeps the sender, so the next update goes to the same thread.
  auto answered = reply_receiver.recv_for(wait_);
  if (!answered) return std::unexpected(overlay_thread_unavailable("wait for overlay update"));
  return std::move(*answered);
}

OverlayReply<void> RegionTranslationOverlayControl::stop() {
  std::optional<CommandSender> taken;
  {
    auto held = sender_.lock();
    if (held.poisoned()) return std::unexpected(overlay_thread_unavailable("lock overlay control"));
    // The sender is taken out before the wait, so an update that arrives meanwhile starts a new
    // thread and does not queue behind the shutdown.
    taken = std::exchange(*held, std::nullopt);
  }
  // Stopping an overlay that is not running succeeds and starts no thread.
  if (!taken) return {};
  auto [reply, reply_receiver] =
      core::bounded_channel<OverlayReply<void>>(1, core::Overflow::reject_newest);
  if (!taken->send(OverlayShutdownCommand{std::move(reply)}))
    return std::unexpected(overlay_thread_unavailable("send overlay shutdown"));
  auto answered = reply_receiver.recv_for(wait_);
  // Dropping the taken sender afterwards closes the channel, so a late
  // thread still ends when it sees it closed.
  if (!answered) return std::unexpected(overlay_thread_unavailable("wait for overlay shutdown"));
  return std::move(*answered);
}

}  // namespace velquist_lib::region_translation
