#include "src/hooks/input_continuity.h"

#include <string>

#include "src/platform/input.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/shell/log.h"

namespace velquist_lib::hooks {

namespace {
constexpr std::string_view input_continuity_log_target = "velquist_lib::hooks::input_continuity";
}

std::optional<std::uint64_t> InputContinuity::stable_open_epoch() const {
  const std::uint64_t first = epoch_.load();
  if (!open_.load()) return std::nullopt;
  const std::uint64_t second = epoch_.load();
  if (!open_.load() || first != second) return std::nullopt;
  return first;
}

bool InputContinuity::is_current(std::uint64_t captured_epoch) const {
  return open_.load() && epoch_.load() == captured_epoch;
}

void InputContinuity::add_participant(ContinuityParticipant* participant) {
  participants_.push_back(participant);
}

void InputContinuity::set_event_sink(EventSink sink) {
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

void InputContinuity::record_session_lock_transition(bool locked, std::string_view reason) {
  ContinuityTransition transition = ContinuityTransition::none;
  {
    std::lock_guard lock(state_mutex_);
    const bool was_locked = session_locked_;
    session_locked_ = locked;
    if (was_locked && !locked && !power_suspended_) transition = ContinuityTransition::reopen;
    if (!was_locked && locked && !power_suspended_) transition = ContinuityTransition::close;
  }
  apply_transition(transition, reason);
}

void InputContinuity::record_power_suspend_transition(bool suspended, std::string_view reason) {
  ContinuityTransition transition = ContinuityTransition::none;
  {
    std::lock_guard lock(state_mutex_);
    if (!session_locked_) {
      if (power_suspended_ && !suspended) transition = ContinuityTransition::reopen;
      if (!power_suspended_ && suspended) transition = ContinuityTransition::close;
    }
    power_suspended_ = suspended;
  }
  apply_transition(transition, reason);
}

void InputContinuity::apply_transition(ContinuityTransition transition, std::string_view reason) {
  switch (transition) {
    case ContinuityTransition::none:
      return;
    case ContinuityTransition::close: {
      // The flag falls before the epoch rises, so a reader that sees it open
      // also sees the epoch of that open period.
      open_.store(false);
      const std::uint64_t epoch = epoch_.fetch_add(1) + 1;
      emit_barrier(epoch, reason);
      for (auto* participant : participants_) participant->on_continuity_closed();
      shell::log(shell::LogLevel::info, input_continuity_log_target,
                 "[input-continuity] closed reason=" + std::string(reason));
      return;
    }
    case ContinuityTransition::reopen:
      for (auto* participant : participants_) participant->on_continuity_reopened();
      emit_barrier(epoch_.load(), reason);
      open_.store(true);
      shell::log(shell::LogLevel::info, input_continuity_log_target,
                 "[input-continuity] reopened reason=" + std::string(reason));
      return;
  }
}

void InputContinuity::observe_window_message(std::uint32_t message, platform::WParam wparam) {
  if (message == platform::wm::wtssession_change) {
    if (wparam == platform::wts::session_lock) record_session_lock_transition(true, "session-lock");
    if (wparam == platform::wts::session_unlock)
      record_session_lock_transition(false, "session-unlock");
  } else if (message == platform::wm::powerbroadcast) {
    if (wparam == platform::pbt::apmsuspend) record_power_suspend_transition(true, "power-suspend");
    if (wparam == platform::pbt::apmresumeautomatic)
      record_power_suspend_transition(false, "power-resume");
  }
}

std::optional<core::Json> InputContinuity::stamp_native_input_event(std::uint64_t captured_epoch,
                                                                    core::Json payload) const {
  if (!is_current(captured_epoch)) return std::nullopt;
  if (!payload.is_object()) {
    shell::log(shell::LogLevel::error, input_continuity_log_target,
               "[input-continuity] native input event payload must be an object");
    return std::nullopt;
  }
  payload["input_epoch"] = captured_epoch;
  return payload;
}

void InputContinuity::register_session_notifications(platform::Hwnd main_window) {
  std::uintptr_t empty = 0;
  if (!session_window_.compare_exchange_strong(empty, main_window.value)) {
    shell::log(shell::LogLevel::warn, input_continuity_log_target,
               "[input-continuity] session notifications already registered");
    return;
  }
  auto registered = platform::wts_register_session_notification(
      main_window, platform::wts::notify_for_this_session);
  if (registered) {
    shell::log(shell::LogLevel::info, input_continuity_log_target,
               "[input-continuity] Windows session notifications registered");
    return;
  }
  session_window_.store(0);
  shell::log(shell::LogLevel::error, input_continuity_log_target,
             "[input-continuity] WTS registration failed: " +
                 platform::win32_error_text(registered.error().code));
}

void InputContinuity::unregister_session_notifications(platform::Hwnd window) {
  std::uintptr_t held = window.value;
  if (window.value == 0 || !session_window_.compare_exchange_strong(held, 0)) return;
  auto unregistered = platform::wts_unregister_session_notification(window);
  if (!unregistered) {
    shell::log(shell::LogLevel::warn, input_continuity_log_target,
               "[input-continuity] WTS unregister failed: " +
                   platform::win32_error_text(unregistered.error().code));
  }
}

void InputContinuity::emit_barrier(std::uint64_t epoch, std::string_view reason) {
  EventSink sink;
  {
    std::lock_guard lock(sink_mutex_);
    sink = sink_;
  }
  if (!sink) {
    shell::log(
        shell::LogLevel::error, input_continuity_log_target,
        "[input-continuity] barrier skipped without app handle reason=" + std::string(reason));
    return;
  }
  if (auto sent = sink(input_continuity_event, core::Json{{"input_epoch", epoch}}); !sent) {
    shell::log(shell::LogLevel::error, input_continuity_log_target,
               "[input-continuity] barrier emit failed reason=" + std::string(reason) + ": " +
                   sent.error());
  }
}

}  // namespace velquist_lib::hooks
