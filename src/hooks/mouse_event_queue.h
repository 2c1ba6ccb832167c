#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "src/core/channel.h"
#include "src/core/json.h"
#include "src/core/result.h"
#include "src/hooks/input_continuity.h"

// The road every mouse-side event takes to the pages: the hook thread puts
// it into a small bounded queue without waiting, and the "mouse-emitter"
// thread does the slow part (serialising, emitting to every webview). A
// stalled renderer costs lost events, never a slow hook.
namespace velquist_lib::hooks {

inline constexpr std::size_t mouse_event_queue_capacity = 64;

struct MouseEventMessage {
  std::uint64_t input_epoch = 0;
  std::string name;
  core::Json payload;
};

class MouseEventQueue {
 public:
  // To every webview; fails with why it was not sent.
  using Emit = std::function<core::Status(std::string_view event, const core::Json& payload)>;

  explicit MouseEventQueue(InputContinuity& continuity);

  // The hooks start: a fresh channel; the receiving end is returned for the emitter.
  core::Receiver<MouseEventMessage> open();
  // The hooks stop: the sender slot is emptied, the emitter ends once drained.
  void close();

  // Any thread, never blocks: stamps the payload with the epoch and queues
  // it; a closed continuity, a stale epoch, a full or missing queue drop it.
  void queue_mouse_event(std::uint64_t epoch, std::string_view event, core::Json payload);

  // Delivers one received message (the emitter's step); stale ones are dropped.
  void deliver(const MouseEventMessage& message, const Emit& emit) const;
  // The body of the "mouse-emitter" thread: until the channel closes.
  void run_emitter(core::Receiver<MouseEventMessage> receiver, const Emit& emit) const;

 private:
  InputContinuity& continuity_;
  // Guards sender_.
  std::mutex sender_mutex_;
  core::Sender<MouseEventMessage> sender_;
};

}  // namespace velquist_lib::hooks
