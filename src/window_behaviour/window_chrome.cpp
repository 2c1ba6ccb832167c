#include "src/window_behaviour/window_chrome.h"

#include <fmt/format.h>

#include "src/application_window_runtime/window_catalog.h"
#include "src/application_window_runtime/window_material.h"
#include "src/application_window_runtime/windows_compat_chrome_apply.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_material_state.h"

namespace velquist_lib::commands::window {

namespace awr = application_window_runtime;
namespace rl = runtime_logging;

namespace {

const awr::WindowCatalogEntry* catalogue_entry(std::string_view label) {
  const auto kind = awr::application_window_kind_from_label(label);
  return kind ? &awr::window_catalog_entry(*kind) : nullptr;
}

// The windows whose creators give them the acrylic material; the capsule gets
// its material from the light-window host's command.
bool carries_material(std::string_view label) {
  return label == "main" || label == "translation" || label == "ocr";
}

}  // namespace

void apply_windows_compat_chrome(shell::App& app, std::string_view label) {
  const awr::WindowCatalogEntry* entry = catalogue_entry(label);
  if (!entry || !entry->compat_chrome) return;
  auto hwnd = window_handle(app, label);
  if (!hwnd) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[windows-compat] {} hwnd unavailable: {}",
                    label, hwnd.error());
    return;
  }
  awr::apply_dwm_window_attributes(window_material_environment(app).chrome, label, *hwnd);
}

// The hosted windows' lines belong to the window lifecycle's log target.
constexpr std::string_view window_lifecycle_log_target = "velquist_lib::commands::window_lifecycle";

void apply_hosted_window_chrome(shell::App& app, std::string_view label) {
  const awr::WindowCatalogEntry* entry = catalogue_entry(label);
  if (!entry || !entry->compat_chrome) return;
  auto hwnd = window_handle(app, label);
  if (!hwnd) {
    rl::log_semantic_event_for_target(
        rl::SemanticLogKind::degraded, window_lifecycle_log_target,
        fmt::format("[window-lifecycle] {} hwnd unavailable: {}", label, hwnd.error()));
    return;
  }
  awr::apply_dwm_window_attributes(window_material_environment(app).chrome, label, *hwnd);
}

core::Status apply_window_taskbar_policy(shell::App& app, std::string_view label) {
  const awr::WindowCatalogEntry* entry = catalogue_entry(label);
  if (!entry)
    return core::fail(
        fmt::format("WebView window '{}' is missing from ApplicationWindowCatalog", label));
  const bool skip_taskbar = entry->taskbar_policy != 0;
  auto fail = [label](std::string_view error) {
    return core::fail(fmt::format("apply taskbar policy for '{}': {}", label, error));
  };
  auto hwnd = window_handle(app, label);
  if (!hwnd) return fail(hwnd.error());
  auto ex_style = platform::get_window_long_ptr(*hwnd, platform::gwl::exstyle);
  if (!ex_style)
    return fail(platform::hresult_hex(platform::hresult_from_win32(ex_style.error().code)));
  // A tool window has no taskbar button; an app window always has one.
  auto next = static_cast<std::uint32_t>(*ex_style);
  if (skip_taskbar) {
    next = (next | platform::ws_ex::toolwindow) & ~platform::ws_ex::appwindow;
  } else {
    next &= ~platform::ws_ex::toolwindow;
  }
  if (next == static_cast<std::uint32_t>(*ex_style)) return {};
  auto written = platform::set_window_long_ptr(*hwnd, platform::gwl::exstyle,
                                               static_cast<std::intptr_t>(next));
  if (!written)
    return fail(platform::hresult_hex(platform::hresult_from_win32(written.error().code)));
  return {};
}

void apply_catalogue_window_look(shell::App& app, std::string_view label) {
  if (!carries_material(label)) {
    apply_windows_compat_chrome(app, label);
  } else if (auto hwnd = window_handle(app, label); !hwnd) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[windows-compat] {} hwnd unavailable: {}",
                    label, hwnd.error());
  } else {
    // The material includes the compatibility chrome.
    const WindowMaterialEnvironment environment = window_material_environment(app);
    if (auto material =
            awr::apply_window_vibrancy(environment.chrome, environment.mode, label, *hwnd);
        !material) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                      "[vibrancy] window '{}' native material initialization failed: {}", label,
                      material.error());
    }
  }
  if (auto taskbar = apply_window_taskbar_policy(app, label); !taskbar) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[windows-compat] {}", taskbar.error());
  }
}

}  // namespace velquist_lib::commands::window
