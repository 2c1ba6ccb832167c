#include "src/webview_liveness/main_window_event_log.h"

#include <fmt/format.h>

#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/webview_liveness/native_liveness_collector.h"

namespace velquist_lib::commands::webview_liveness {

namespace {

namespace rl = runtime_logging;

void log_step(const std::string& text) {
  rl::log_semantic_event_for_target(rl::SemanticLogKind::step, liveness_log_target, text);
}

}  // namespace

bool throttle_native_window_log(NativeWindowLogThrottle& throttle, std::int64_t now_ms) {
  auto last = throttle.last_logged_ms.lock();
  const std::int64_t since = now_ms > *last ? now_ms - *last : 0;
  if (since < native_window_log_throttle_ms) return false;
  *last = now_ms;
  return true;
}

void register_main_window_event_log(shell::App& app) {
  if (app.try_state<NativeWindowEventLog>() == nullptr) app.manage<NativeWindowEventLog>("main");
}

void observe_native_window_on_main_thread(shell::App& app, const shell::WindowEvent& event) {
  auto* log = app.try_state<NativeWindowEventLog>();
  if (log == nullptr || event.window_label != log->label) return;
  switch (event.kind) {
    case shell::WindowEventKind::resized: {
      const std::uint64_t count = ++log->resize_count;
      // The throttle moves on even when debug lines are off.
      if (throttle_native_window_log(log->resize_throttle, log->clock->unix_ms())) {
        log_step(fmt::format("[native-window:{}] resized count={} physical={}x{}", log->label,
                             count, event.size.width, event.size.height));
      }
      break;
    }
    case shell::WindowEventKind::moved: {
      const std::uint64_t count = ++log->move_count;
      if (throttle_native_window_log(log->move_throttle, log->clock->unix_ms())) {
        log_step(fmt::format("[native-window:{}] moved count={} physical=({}, {})", log->label,
                             count, event.position.x, event.position.y));
      }
      break;
    }
    case shell::WindowEventKind::focused:
    case shell::WindowEventKind::focus_lost:
      log_step(fmt::format("[native-window:{}] focused={}", log->label,
                           event.kind == shell::WindowEventKind::focused));
      break;
    case shell::WindowEventKind::scale_changed:
      log_step(fmt::format("[native-window:{}] scale_factor_changed={}", log->label,
                           event.scale_factor));
      break;
    case shell::WindowEventKind::theme_changed:
      log_step(fmt::format("[native-window:{}] theme_changed={}", log->label,
                           shell::window_theme_text(event.theme)));
      break;
    default:
      break;
  }
}

}  // namespace velquist_lib::commands::webview_liveness
