#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"
#include "src/hooks/input_continuity.h"

// The one-slot mailbox between the keyboard hook and its emitter: the latest
// event wins, closing drops a pending one and ends the emitter.
namespace velquist_lib::hooks {

inline constexpr std::string_view light_window_dismiss_event = "light-window-dismiss";

// {"source": "keyboard", "reason": "physical-key", "emitted_at_ms"}
core::Json keyboard_light_window_dismiss(std::int64_t emitted_at_ms);

class KeyboardEmitterMailbox {
 public:
  using EventSink = std::function<core::Status(std::string_view event, const core::Json& payload)>;

  KeyboardEmitterMailbox(InputContinuity& continuity, EventSink sink);

  // From the hook: stamps the epoch and replaces a pending event.
  void queue_light_window_dismiss(std::uint64_t input_epoch, core::Json payload);
  // Emits what is pending; false once closed and empty. Emitter thread or tests.
  bool pump();
  void run();
  void close();
  bool has_pending() const;

 private:
  struct Pending {
    std::string event;
    std::uint64_t input_epoch = 0;
    core::Json payload;
  };

  InputContinuity& continuity_;
  EventSink sink_;
  // Guards pending_ and closed_.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Pending> pending_;
  bool closed_ = false;
};

}  // namespace velquist_lib::hooks
