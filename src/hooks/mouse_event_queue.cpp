#include "src/hooks/mouse_event_queue.h"

#include <string>

#include "src/hooks/hook_log.h"
#include "src/shell/log.h"

namespace velquist_lib::hooks {

namespace {

constexpr std::string_view dismiss_event = "light-window-dismiss";

std::string text_field(const core::Json& payload, const char* key, std::string_view fallback) {
  if (auto it = payload.find(key); it != payload.end() && it->is_string())
    return it->get<std::string>();
  return std::string(fallback);
}

std::string number_field(const core::Json& payload, const char* key) {
  if (auto it = payload.find(key); it != payload.end() && it->is_number()) return it->dump();
  return "0";
}

}  // namespace

MouseEventQueue::MouseEventQueue(InputContinuity& continuity) : continuity_(continuity) {}

core::Receiver<MouseEventMessage> MouseEventQueue::open() {
  auto ends = core::bounded_channel<MouseEventMessage>(mouse_event_queue_capacity,
                                                       core::Overflow::reject_newest);
  std::lock_guard lock(sender_mutex_);
  sender_ = std::move(ends.sender);
  return std::move(ends.receiver);
}

void MouseEventQueue::close() {
  core::Sender<MouseEventMessage> sender;
  {
    std::lock_guard lock(sender_mutex_);
    sender = std::move(sender_);
    sender_ = core::Sender<MouseEventMessage>{};
  }
  if (sender) sender.close();
}

void MouseEventQueue::queue_mouse_event(std::uint64_t epoch, std::string_view event,
                                        core::Json payload) {
  if (!continuity_.is_current(epoch)) return;
  auto stamped = continuity_.stamp_native_input_event(epoch, std::move(payload));
  if (!stamped) return;
  std::lock_guard lock(sender_mutex_);
  if (!sender_) return;
  // Full or closed: the event is lost, the hook never waits.
  (void)sender_.send(MouseEventMessage{epoch, std::string(event), std::move(*stamped)});
}

void MouseEventQueue::deliver(const MouseEventMessage& message, const Emit& emit) const {
  if (!continuity_.is_current(message.input_epoch)) return;
  const bool dismiss = message.name == dismiss_event;
  if (!emit) {
    if (dismiss) {
      shell::log(
          shell::LogLevel::error, mouse_log_target,
          "[light-window-dismiss] component=native phase=terminal platform=windows source=mouse "
          "reason=missing-app-handle inputEpoch=" +
              std::to_string(message.input_epoch));
    }
    return;
  }
  const core::Status emitted = emit(message.name, message.payload);
  if (!dismiss) return;
  if (!emitted) {
    shell::log(
        shell::LogLevel::error, mouse_log_target,
        "[light-window-dismiss] component=native phase=terminal platform=windows source=mouse "
        "reason=emit-failed inputEpoch=" +
            std::to_string(message.input_epoch) + " error=" + emitted.error());
    return;
  }
  {
    const auto& p = message.payload;
    shell::log(shell::LogLevel::debug, mouse_log_target,
               "[light-window-dismiss] component=native phase=emitted platform=windows source=" +
                   text_field(p, "source", "unknown") +
                   " reason=" + text_field(p, "reason", "unknown") +
                   " inputEpoch=" + std::to_string(message.input_epoch) + " emittedAtMs=" +
                   number_field(p, "emitted_at_ms") + " mouseSeq=" + number_field(p, "mouse_seq") +
                   " latestMouseSeq=" + number_field(p, "latest_mouse_seq") +
                   " point=" + number_field(p, "x") + "," + number_field(p, "y"));
  }
}

void MouseEventQueue::run_emitter(core::Receiver<MouseEventMessage> receiver,
                                  const Emit& emit) const {
  while (true) {
    auto message = receiver.recv();
    if (!message) return;
    deliver(*message, emit);
  }
}

}  // namespace velquist_lib::hooks
