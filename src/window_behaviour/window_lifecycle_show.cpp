#include "src/window_behaviour/window_lifecycle_show.h"

#include <fmt/format.h>

#include "src/application_window_runtime/windows_compat_chrome_apply.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/window_behaviour/main_thread_call.h"
#include "src/window_behaviour/show_window_by_label.h"
#include "src/window_behaviour/window_foreground_activation.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_material_state.h"

namespace velquist_lib::commands::window {

namespace awr = application_window_runtime;
namespace rl = runtime_logging;

namespace {

constexpr std::string_view lifecycle_log_target = "velquist_lib::commands::window_lifecycle";

// One step on the main thread, tried again while the native window is missing.
core::Status retried(shell::App& app, const PauseFor& pause,
                     std::function<core::Status(shell::App&)> step) {
  return retry_window_handle_operation<void>(
      [&app, &step]() -> core::Status { return call_on_main_thread<void>(app, step); }, pause);
}

}  // namespace

core::Result<std::uintptr_t> hosted_window_handle(shell::App& app, std::string_view label) {
  auto hwnd = window_handle(app, label);
  if (hwnd) return hwnd->value;
  if (app.window(label)) return core::fail(std::string(window_handle_unavailable_text));
  return core::fail(hwnd.error());
}

core::Status show_window_with_lifecycle(shell::App& app, std::string_view label,
                                        std::string_view reveal_intent, const PauseFor& pause) {
  const std::string owned(label);
  if (!app.window(owned)) return core::fail(fmt::format("Window '{}' not found", owned));

  bool minimized = false;
  auto check_minimized = [&owned, &minimized](shell::App& on) -> core::Status {
    auto hwnd = hosted_window_handle(on, owned);
    if (!hwnd) return core::fail(fmt::format("check {} minimized state: {}", owned, hwnd.error()));
    auto window = on.window(owned);
    minimized = window && window->minimized;
    return {};
  };
  auto restore = [&owned](shell::App& on) -> core::Status {
    auto hwnd = hosted_window_handle(on, owned);
    if (!hwnd) return core::fail(fmt::format("restore {} window: {}", owned, hwnd.error()));
    if (auto restored = on.set_window_minimized(owned, false); !restored)
      return core::fail(fmt::format("restore {} window: {}", owned, restored.error()));
    return {};
  };
  // The request's intent does not change how the OCR window is raised: it
  // comes to the front and leaves the topmost band again.
  (void)reveal_intent;
  auto show = [&owned](shell::App& on) -> core::Status {
    if (auto hwnd = hosted_window_handle(on, owned); !hwnd) return core::fail(hwnd.error());
    if (auto shown = show_window_by_label(on, owned, false, 0); !shown)
      return core::fail(shown.error());
    return {};
  };
  auto refresh_frame = [&owned](shell::App& on) -> core::Status {
    if (auto hwnd = hosted_window_handle(on, owned); hwnd) {
      awr::refresh_window_chrome_frame(window_material_environment(on).chrome, owned,
                                       platform::Hwnd{*hwnd});
    } else if (rl::semantic_kind_enabled(rl::SemanticLogKind::degraded)) {
      rl::log_semantic_event_for_target(
          rl::SemanticLogKind::degraded, lifecycle_log_target,
          fmt::format("[window-lifecycle] {} hwnd unavailable: {}", owned, hwnd.error()));
    }
    return {};
  };
  auto activate = [&owned](shell::App& on) -> core::Status {
    if (auto hwnd = hosted_window_handle(on, owned); !hwnd) return core::fail(hwnd.error());
    return activate_window_foreground(on, owned);
  };

  TRY(retried(app, pause, check_minimized));
  if (minimized) TRY(retried(app, pause, restore));
  TRY(retried(app, pause, show));
  TRY(call_on_main_thread<void>(app, refresh_frame));
  return retried(app, pause, activate);
}

}  // namespace velquist_lib::commands::window
