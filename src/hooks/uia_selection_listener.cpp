#include "src/hooks/uia_selection_listener.h"

#include <fmt/format.h>

#include "src/platform/hresult_error_text.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::hooks {

namespace {

namespace rl = runtime_logging;

void log_uia(rl::SemanticLogKind kind, std::string_view message) {
  if (!rl::semantic_kind_enabled(kind)) return;
  rl::log_semantic_event_for_target(kind, uia_log_target, message);
}

void log_setup_failure(UiaListenerControl& control, std::string_view step,
                       platform::HResult result) {
  log_uia(rl::SemanticLogKind::terminal_failure,
          fmt::format("UIA: {} failed: {}", step, platform::hresult_error_text(result)));
  control.enabled().store(false);
}

// Steps 1 to 8 of the listener; returns when it stops or could not start.
void listen(UiaListenerControl& control, std::uint64_t stops_at_start,
            const platform::UiaEventHandler& handler) {
  const platform::HResult entered = platform::co_initialize_ex(platform::coinit::multithreaded);
  if (entered < 0) return log_setup_failure(control, "CoInitializeEx", entered);
  struct Apartment {
    ~Apartment() { platform::co_uninitialize(); }
  } apartment;

  auto automation = platform::create_uia_automation();
  if (!automation || !*automation) {
    return log_setup_failure(control, "CoCreateInstance",
                             automation ? platform::hresult::e_pointer : automation.error());
  }
  auto root = (*automation)->get_root_element();
  if (!root || !*root) {
    return log_setup_failure(control, "GetRootElement",
                             root ? platform::hresult::e_pointer : root.error());
  }
  auto token = (*automation)
                   ->add_automation_event_handler(platform::uia_event::text_selection_changed,
                                                  **root, handler);
  if (!token) return log_setup_failure(control, "AddAutomationEventHandler", token.error());
  control.set_registered(true);
  log_uia(rl::SemanticLogKind::step, "UIA: TextSelectionChanged handler registered");

  while (control.enabled().load() && control.stops() == stops_at_start)
    control.park(uia_listener_park_limit_ms);

  control.set_registered(false);
  (void)(*automation)->remove_event_handler(*token);
  log_uia(rl::SemanticLogKind::lifecycle, "UIA: handler unregistered");
}

}  // namespace

void UiaHandlerSlot::set(platform::UiaEventHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void UiaHandlerSlot::deliver(std::shared_ptr<platform::UiaElement> sender, std::int32_t event_id) {
  platform::UiaEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) handler(std::move(sender), event_id);
}

void UiaListenerControl::request_stop() {
  enabled_.store(false);
  stops_.fetch_add(1);
  unpark();
}

void UiaListenerControl::park(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  woken_.wait_for(lock, limit, [this] { return unparked_; });
  unparked_ = false;
}

void UiaListenerControl::unpark() {
  {
    std::lock_guard lock(mutex_);
    unparked_ = true;
  }
  woken_.notify_all();
}

void run_uia_selection_listener_thread(UiaListenerControl& control, std::uint64_t stops_at_start,
                                       platform::UiaEventHandler handler) {
  listen(control, stops_at_start, handler);
  control.alive().store(false);
}

}  // namespace velquist_lib::hooks
