#include "src/window_behaviour/window_foreground_activation.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "src/application_window_runtime/capsule_focus_boundary.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/window_behaviour/light_window_geometry.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::window {

namespace awr = application_window_runtime;

core::Status activate_window_foreground(shell::App& app, std::string_view label) {
  if (!app.window(label) && !app.webview_window(label))
    return core::fail(fmt::format("Window '{}' not found", label));
  const platform::Hwnd hwnd = TRY(window_handle(app, label));
  const bool capsule = label == "capsule";
  awr::CapsuleFocusBoundary* boundary = capsule ? &app.state<awr::CapsuleFocusBoundary>() : nullptr;
  if (boundary) {
    if (auto installed = boundary->install(hwnd); !installed) {
      boundary->set_keyboard_activation_allowed(false);
      return core::fail(installed.error());
    }
    boundary->set_keyboard_activation_allowed(true);
  }

  const platform::Hwnd foreground = platform::get_foreground_window();
  const platform::ThreadId own_thread = platform::get_current_thread_id();
  const platform::ThreadId foreground_thread =
      foreground ? platform::get_window_thread_process_id(foreground, nullptr)
                 : platform::ThreadId{0};
  bool attached = false;
  if (foreground_thread != 0 && foreground_thread != own_thread) {
    attached = platform::attach_thread_input(own_thread, foreground_thread, true).has_value();
  }
  std::optional<std::string> bring_error;
  if (auto brought = platform::bring_window_to_top(hwnd); !brought)
    bring_error = windows_error_text(brought.error());
  const bool foreground_requested = platform::set_foreground_window(hwnd);
  const platform::Hwnd after = platform::get_foreground_window();
  if (attached) (void)platform::attach_thread_input(own_thread, foreground_thread, false);

  if (!capsule || after == hwnd) return {};
  std::string error = !foreground_requested ? "SetForegroundWindow was rejected by Windows"
                      : bring_error         ? *bring_error
                                    : "window did not become foreground after activation request";
  boundary->set_keyboard_activation_allowed(false);
  if (auto reinstalled = boundary->install(hwnd); !reinstalled) {
    runtime_logging::log_semantic_event(
        runtime_logging::SemanticLogKind::terminal_failure,
        fmt::format("[capsule-focus-boundary] event=keyboard-activation-completed mode=passive "
                    "outcome=rollback-failed error={}",
                    reinstalled.error()));
  }
  return core::fail(std::move(error));
}

}  // namespace velquist_lib::commands::window
