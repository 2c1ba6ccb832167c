#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

#include "src/core/channel.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"
#include "src/region_translation/overlay_snapshot.h"
#include "src/region_translation/region_translation_error.h"

// The control side of the one overlay thread: the first update starts it
// and waits for its readiness, every update queues the snapshot with a reply
// channel of its own and waits for the answer, and a stop asks it to end.
// While the thread runs, the control holds a sender of its command channel.
namespace velquist_lib::region_translation {

inline constexpr const char* overlay_thread_name = "region-translation-overlay";

template <class T>
using OverlayReply = core::Result<T, RegionTranslationError>;

struct OverlayUpdateCommand {
  RegionTranslationOverlaySnapshot snapshot;
  core::Sender<OverlayReply<RegionTranslationOverlayUpdateResult>> reply;
};
struct OverlayShutdownCommand {
  core::Sender<OverlayReply<void>> reply;
};
using RegionTranslationOverlayCommand = std::variant<OverlayUpdateCommand, OverlayShutdownCommand>;

// What the overlay thread gets: its commands, and where it reports that it
// is ready (or why it cannot be).
struct OverlayThreadStart {
  core::Receiver<RegionTranslationOverlayCommand> commands;
  core::Sender<OverlayReply<void>> ready;
};

// The overlay thread's whole life, run on the thread the control starts.
using OverlayThreadBody = std::function<void(OverlayThreadStart)>;

class RegionTranslationOverlayControl {
 public:
  explicit RegionTranslationOverlayControl(
      OverlayThreadBody body, std::chrono::milliseconds wait = std::chrono::seconds(3));

  // Starts the thread when none is known to run, then sends the snapshot
  // and waits for its result. A thread found gone is forgotten (the next
  // update starts a new one); a reply that does not come in time leaves the
  // thread counted as running.
  OverlayReply<RegionTranslationOverlayUpdateResult> update(
      RegionTranslationOverlaySnapshot snapshot);

  // Takes the sender out, asks the thread to end and waits for its answer;
  // succeeds at once when no thread runs.
  OverlayReply<void> stop();

 private:
  using CommandSender = core::Sender<RegionTranslationOverlayCommand>;
  OverlayReply<CommandSender> running_or_started();

  OverlayThreadBody body_;
  std::chrono::milliseconds wait_;
  core::PoisonMutex<std::optional<CommandSender>> sender_;
};

// "window capture exclusion requires Windows 10 build 19041 or newer".
bool overlay_platform_supported(std::optional<std::uint32_t> major,
                                std::optional<std::uint32_t> build);
RegionTranslationError overlay_platform_unavailable();

// "{step}: overlay thread unavailable", kind overlay-failed, stage
// overlay-thread.
RegionTranslationError overlay_thread_unavailable(std::string_view step);

}  // namespace velquist_lib::region_translation
