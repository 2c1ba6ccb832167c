#include "src/hooks/keyboard_emitter.h"

#include <exception>
#include <string>

#include "src/hooks/hook_log.h"
#include "src/shell/log.h"

namespace velquist_lib::hooks {

namespace {

std::string emitted_at_text(const core::Json& payload) {
  const auto found = payload.find("emitted_at_ms");
  return found != payload.end() && found->is_number_unsigned()
             ? std::to_string(found->get<std::uint64_t>())
             : "0";
}

}  // namespace

core::Json keyboard_light_window_dismiss(std::int64_t emitted_at_ms) {
  core::Json out = core::Json::object();
  out["source"] = "keyboard";
  out["reason"] = "physical-key";
  out["emitted_at_ms"] = static_cast<std::uint64_t>(emitted_at_ms < 0 ? 0 : emitted_at_ms);
  return out;
}

KeyboardEmitterMailbox::KeyboardEmitterMailbox(InputContinuity& continuity, EventSink sink)
    : continuity_(continuity), sink_(std::move(sink)) {}

void KeyboardEmitterMailbox::queue_light_window_dismiss(std::uint64_t input_epoch,
                                                        core::Json payload) {
  auto stamped = continuity_.stamp_native_input_event(input_epoch, std::move(payload));
  if (!stamped) return;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_ = Pending{std::string(light_window_dismiss_event), input_epoch, std::move(*stamped)};
  }
  changed_.notify_one();
}

bool KeyboardEmitterMailbox::pump() {
  std::optional<Pending> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(pending_);
    if (!taken) return !closed_;
  }
  if (!continuity_.is_current(taken->input_epoch)) return true;
  const std::string epoch = std::to_string(taken->input_epoch);
  if (!sink_) {
    shell::log(
        shell::LogLevel::error, keyboard_log_target,
        "[light-window-dismiss] component=native phase=terminal platform=windows source=keyboard "
        "reason=missing-app-handle inputEpoch=" +
            epoch);
    return true;
  }
  core::Status emitted;
  try {
    emitted = sink_(taken->event, taken->payload);
  } catch (const std::exception& fault) {
    // One event lost; the emitter keeps serving the hook.
    shell::log(shell::LogLevel::error, keyboard_log_target,
               std::string("[thread-panic] keyboard-emitter.emit panicked; panic hook should have "
                           "written panic.log: ") +
                   fault.what());
    return true;
  }
  if (!emitted) {
    shell::log(
        shell::LogLevel::error, keyboard_log_target,
        "[light-window-dismiss] component=native phase=terminal platform=windows source=keyboard "
        "reason=emit-failed inputEpoch=" +
            epoch + " error=" + emitted.error());
    return true;
  }
  shell::log(
      shell::LogLevel::debug, keyboard_log_target,
      "[light-window-dismiss] component=native phase=emitted platform=windows source=keyboard "
      "reason=physical-key inputEpoch=" +
          epoch + " emittedAtMs=" + emitted_at_text(taken->payload));
  return true;
}

void KeyboardEmitterMailbox::run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return pending_.has_value() || closed_; });
      if (!pending_ && closed_) return;
    }
    pump();
  }
}

void KeyboardEmitterMailbox::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_.reset();
  }
  changed_.notify_all();
}

bool KeyboardEmitterMailbox::has_pending() const {
  std::lock_guard lock(mutex_);
  return pending_.has_value();
}

}  // namespace velquist_lib::hooks
