#include "src/window_behaviour/window_proc_chrome.h"

#include <fmt/format.h>

#include "src/application_window_runtime/window_catalog.h"
#include "src/application_window_runtime/windows_compat_chrome_apply.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_material_state.h"

namespace velquist_lib::commands::window {

namespace awr = application_window_runtime;
namespace rl = runtime_logging;
namespace v = window_proc_values;

namespace {

bool has_compat_chrome(std::string_view label) {
  const auto kind = awr::application_window_kind_from_label(label);
  return kind && awr::window_catalog_entry(*kind).compat_chrome;
}

// A style written from outside keeps only what the catalogue lets the window have.
void filter_style_change(std::string_view label, const awr::ChromeEnvironment& environment,
                         platform::WParam which, platform::LParam lparam) {
  if (lparam == 0 || !has_compat_chrome(label)) return;
  auto* change = reinterpret_cast<StyleChange*>(lparam);
  const awr::WindowsChromeMode mode = awr::resolve_windows_chrome_mode(label, environment.version);
  const auto index = static_cast<std::int32_t>(which);
  if (index == platform::gwl::style) {
    change->style_new =
        awr::compute_chrome_window_styles(label, {change->style_new, 0}, mode).style;
  } else if (index == platform::gwl::exstyle) {
    change->style_new =
        awr::compute_chrome_window_styles(label, {0, change->style_new}, mode).ex_style;
  }
}

}  // namespace

void keep_window_chrome_on_message(shell::App& app, std::string_view label, platform::Hwnd hwnd,
                                   std::uint32_t message, platform::WParam wparam,
                                   platform::LParam lparam) {
  if (message != platform::wm::size && message != platform::wm::dpichanged &&
      message != v::wm_stylechanging && message != platform::wm::ncdestroy) {
    return;
  }
  const awr::ChromeEnvironment environment = window_material_environment(app).chrome;
  if (message == platform::wm::size || message == platform::wm::dpichanged) {
    awr::refresh_window_chrome_frame(environment, label, hwnd);
  } else if (message == v::wm_stylechanging) {
    filter_style_change(label, environment, wparam, lparam);
  }
  if (awr::resolve_windows_chrome_mode(label, environment.version) !=
      awr::WindowsChromeMode::rounded_region) {
    return;
  }
  if (message == platform::wm::dpichanged) {
    awr::apply_rounded_window_region(environment, label, hwnd);
  } else if (message == platform::wm::size) {
    // A maximised window fills its work area square; any other size is rounded again.
    if (wparam == v::size_maximized) {
      awr::clear_window_region(environment, label, hwnd);
    } else {
      awr::apply_rounded_window_region(environment, label, hwnd);
    }
  } else if (message == platform::wm::ncdestroy) {
    if (awr::forget_window_region(environment, hwnd)) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[windows-compat] {} region cache removed", label);
    }
  }
}

void refresh_chrome_on_window_event(shell::App& app, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::resized &&
      event.kind != shell::WindowEventKind::scale_changed)
    return;
  if (!has_compat_chrome(event.window_label)) return;
  auto hwnd = window_handle(app, event.window_label);
  if (!hwnd) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[windows-compat] {} hwnd unavailable: {}",
                    event.window_label, hwnd.error());
    return;
  }
  awr::refresh_window_chrome_frame(window_material_environment(app).chrome, event.window_label,
                                   *hwnd);
}

}  // namespace velquist_lib::commands::window
