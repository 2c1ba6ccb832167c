#include "src/window_behaviour/native_hosted_webview.h"

#include <fmt/format.h>

#include "src/application_window_runtime/application_window_builder.h"
#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_log.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/window_chrome.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"

namespace velquist_lib::commands::window {

namespace awr = application_window_runtime;
namespace rl = runtime_logging;

namespace {

constexpr std::string_view commands_window_target = "velquist_lib::commands::window";

// A window of the label that already serves its page.
bool webview_window_exists(shell::App& app, std::string_view label) {
  auto window = app.window(label);
  return window && !window->webviews.empty();
}

// The bootstrap record is there before the page's first report, for the
// windows whose pages draw their own chrome.
void emit_window_bootstrap_interaction(shell::App& app, std::string_view label) {
  auto entry = awr::catalogue_webview_entry(label);
  if (!entry || (*entry)->chrome_kind == awr::WindowChromeKind::none) return;
  if (!app.state<awr::ApplicationWindowRuntime>().main_renderer_interaction_state(label)) {
    awr::log_window_runtime(
        rl::SemanticLogKind::degraded, awr::window_commands_log_target,
        fmt::format("event=window.bootstrap_interaction window={} phase=host_install "
                    "outcome=failed reason=state_unavailable",
                    label));
  }
}

core::Result<NativeHostedWebviewWindow> reuse(shell::App& app, std::string_view label,
                                              bool bootstrap) {
  TRY(apply_window_taskbar_policy(app, label));
  register_host_window_lifecycle(app, label);
  if (bootstrap) emit_window_bootstrap_interaction(app, label);
  register_hosted_window_visibility(app, label);
  return NativeHostedWebviewWindow{std::string(label), false};
}

}  // namespace

void register_host_window_lifecycle(shell::App& app, std::string_view label) {
  {
    // A poisoned map is still used: the entry only starts at its defaults.
    auto entries = app.state<WindowLifecycleStateMap>().entries.lock();
    (void)window_lifecycle_entry(*entries, label);
  }
  if (auto hwnd = window_handle(app, label); !hwnd) {
    awr::log_window_runtime(
        rl::SemanticLogKind::degraded, commands_window_target,
        fmt::format("[application-window-runtime] failed to register {}: {}", label, hwnd.error()));
    return;
  }
  install_window_wndproc(app, label, std::nullopt, std::nullopt);
}

core::Result<NativeHostedWebviewWindow> build_native_hosted_webview_window(
    shell::App& app, const NativeHostedWebviewSpec& spec) {
  const std::string& label = spec.label;
  if (webview_window_exists(app, label)) return reuse(app, label, true);
  (void)TRY(awr::catalogue_webview_entry(label));

  awr::ApplicationWindowSettings settings;
  settings.url = spec.page_path;
  settings.title = spec.title;
  settings.inner_size = spec.inner_size;
  settings.min_inner_size = spec.min_inner_size;
  settings.visible = spec.visible;
  settings.record_visibility = false;
  // Without the native frame the window is a borderless pop-up.
  settings.decorations = spec.native_frame;
  if (auto built = awr::build_application_window(app, label, settings); !built) {
    // Another operation made the same window meanwhile: that one serves.
    if (app.window(label)) return reuse(app, label, false);
    return core::fail(fmt::format("create {} window: {}", label, built.error()));
  }

  TRY(apply_window_taskbar_policy(app, label));
  if (!spec.native_frame) {
    apply_hosted_window_chrome(app, label);
    install_window_wndproc(app, label, std::nullopt, std::nullopt);
  }
  emit_window_bootstrap_interaction(app, label);
  TRY(awr::apply_window_visibility(app, label, spec.visible));
  register_hosted_window_visibility(app, label);
  return NativeHostedWebviewWindow{label, true};
}

void register_hosted_window_visibility(shell::App& app, std::string_view label) {
  auto window = app.window(label);
  if (!window) {
    awr::log_window_runtime(rl::SemanticLogKind::degraded, commands_window_target,
                            fmt::format("[application-window-runtime] failed to read {} "
                                        "visibility: no window labelled {}",
                                        label, label));
    return;
  }
  if (auto registered = awr::apply_window_visibility(app, label, window->visible); !registered) {
    awr::log_window_runtime(rl::SemanticLogKind::degraded, commands_window_target,
                            fmt::format("[application-window-runtime] failed to register {}: {}",
                                        label, registered.error()));
  }
}

core::Status bind_application_window_host(shell::App& app, awr::WindowKind kind,
                                          std::string_view host_label) {
  const std::string_view allowed =
      kind == awr::WindowKind::region_translation_toolbar
          ? awr::window_catalog_entry(awr::WindowKind::region_translation_toolbar).label
          : awr::window_catalog_entry(awr::WindowKind::ocr).label;
  if (host_label != allowed) {
    return core::fail(fmt::format("'{}' is not an allowed host for logical window '{}'", host_label,
                                  awr::window_catalog_entry(kind).label));
  }
  auto bindings = TRY(app.state<awr::ApplicationWindowRuntime>().host_bindings.lock_or_fail(
      awr::host_binding_state_poisoned_text));
  (*bindings)[kind] = std::string(host_label);
  return {};
}

}  // namespace velquist_lib::commands::window
