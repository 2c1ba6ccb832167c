#include "src/commands/window/window_material_ipc.h"

#include <fmt/format.h>

#include "src/application_window_runtime/window_material.h"
#include "src/application_window_runtime/windows_os_version.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_material_state.h"
#include "src/platform/dwm.h"
#include "src/platform/webview_background.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/window_shadow.h"

namespace velquist_lib::command_wrappers {

namespace awr = application_window_runtime;
namespace cw = commands::window;
namespace rl = runtime_logging;

namespace {

constexpr std::string_view capsule_label = "capsule";

core::Result<std::uint8_t, core::Json> decode_channel(const shell::Invoke& call, std::string_view key) {
  auto value = TRY(shell::decode_arg<std::int64_t>(call, "set_acrylic_tint", key));
  if (value < 0 || value > 255) {
    return std::unexpected(shell::invalid_args("set_acrylic_tint", key, "expected a value from 0 to 255"));
  }
  return static_cast<std::uint8_t>(value);
}

void set_capsule_attribute(platform::Hwnd hwnd, std::uint32_t attribute, std::uint32_t value,
                           std::string_view failure, const std::optional<awr::WindowsOsVersion>& version) {
  auto set = platform::dwm_set_window_attribute(hwnd, attribute, value);
  if (set) return;
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[windows-compat] capsule {}: {}", failure,
                  awr::describe_dwm_attribute_failure(attribute, set.error(), version));
}

}  // namespace

void get_windows_backdrop_mode(shell::Invoke call) {
  call.responder.resolve(std::string(awr::windows_backdrop_mode_text(cw::window_material_environment(*call.app).mode)));
}

void set_acrylic_tint(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, "set_acrylic_tint", "label");
  if (!label) return call.responder.reject(std::move(label).error());
  awr::AcrylicTint tint;
  for (auto [key, channel] : {std::pair{"r", &tint.red}, std::pair{"g", &tint.green}, std::pair{"b", &tint.blue},
                              std::pair{"a", &tint.alpha}}) {
    auto value = decode_channel(call, key);
    if (!value) return call.responder.reject(std::move(value).error());
    *channel = *value;
  }
  if (!call.app->window(*label)) return call.responder.reject(fmt::format("window '{}' not found", *label));
  auto hwnd = cw::window_handle(*call.app, *label);
  if (!hwnd) return call.responder.reject(hwnd.error());
  // A refused accent or frame refresh leaves the old tint; the page goes on.
  (void)awr::set_window_acrylic(*hwnd, tint);
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[vibrancy] live tint: '{}' ({},{},{},{})", *label, tint.red, tint.green,
                  tint.blue, tint.alpha);
  call.responder.resolve(nullptr);
}

void set_light_window_host_visual_state(shell::Invoke call) {
  constexpr std::string_view command = "set_light_window_host_visual_state";
  auto material_enabled = shell::decode_arg<bool>(call, command, "materialEnabled");
  if (!material_enabled) return call.responder.reject(std::move(material_enabled).error());
  auto shadow_enabled = shell::decode_arg<bool>(call, command, "shadowEnabled");
  if (!shadow_enabled) return call.responder.reject(std::move(shadow_enabled).error());
  shell::App& app = *call.app;
  if (!app.window(capsule_label)) return call.responder.reject("capsule window not found");
  const cw::WindowMaterialEnvironment environment = cw::window_material_environment(app);
  // Windows 10 clips the native shadow of the capsule's shape: the page draws its own there.
  const bool shadow = *shadow_enabled && !awr::is_windows_10(environment.chrome.version);
  if (auto applied = shell::set_window_shadow(app, capsule_label, shadow); !applied) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[light-window-host] event=native-shadow-apply outcome=degraded requested={} effective={} error={}",
                    *shadow_enabled, shadow, applied.error());
  }
  auto hwnd = cw::window_handle(app, capsule_label);
  if (!hwnd) return call.responder.reject(hwnd.error());

  std::string material = "solid";
  std::optional<std::string> error;
  bool extended = false;
  if (*material_enabled && environment.mode == awr::WindowsBackdropMode::acrylic) {
    constexpr awr::AcrylicTint tint{0, 0, 0, 1};
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[vibrancy] light-window acrylic enable tint=({},{},{},{})", tint.red,
                    tint.green, tint.blue, tint.alpha);
    if (auto acrylic = awr::set_window_acrylic(*hwnd, tint); acrylic) {
      // The material shows through where the page draws nothing; a page that
      // keeps its own background only looks solid.
      if (auto page = app.webview_port(capsule_label)) {
        (void)platform::set_webview_default_background(*page, platform::WebviewColor{0, 0, 0, 0});
      }
      material = "acrylic";
      extended = true;
    } else {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                      "[vibrancy] event=light-window-material-apply outcome=solid reason=acrylic-apply-failed error={}",
                      acrylic.error());
      if (auto disabled = awr::disable_window_acrylic(*hwnd); !disabled) {
        VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                        "[vibrancy] event=light-window-material-disable outcome=solid-renderer-fallback "
                        "reason=cleanup-after-apply-failed error={}",
                        disabled.error());
      }
    }
  } else {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[vibrancy] light-window acrylic disable");
    if (auto disabled = awr::disable_window_acrylic(*hwnd); !disabled) error = disabled.error();
  }
  if (auto frame = awr::set_dwm_frame_extension(*hwnd, extended); !frame) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[windows-compat] capsule DWM frame extension failed extended={}: {}",
                    extended, frame.error());
  }
  if (awr::is_windows_11(environment.chrome.version)) {
    if (*material_enabled) {
      set_capsule_attribute(*hwnd, platform::dwmwa::window_corner_preference, platform::dwmwcp::round,
                            "DWM corner failed", environment.chrome.version);
    } else {
      set_capsule_attribute(*hwnd, platform::dwmwa::window_corner_preference, platform::dwmwcp::default_,
                            "DWM corner reset failed", environment.chrome.version);
    }
    set_capsule_attribute(*hwnd, platform::dwmwa::border_color, platform::dwmwa_color_none, "DWM border failed",
                          environment.chrome.version);
  }
  if (*material_enabled) {
    // The new material is composed before the page draws for it.
    if (auto flushed = platform::dwm_flush(); !flushed) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[light-window-host] DWM material commit wait failed: {}",
                      platform::hresult_hex(flushed.error()));
    }
  }
  if (error) return call.responder.reject(*error);
  call.responder.resolve(material);
}

void set_mini_diagnostic_acrylic(shell::Invoke call) {
  auto enabled = shell::decode_arg<bool>(call, "set_mini_diagnostic_acrylic", "enabled");
  if (!enabled) return call.responder.reject(std::move(enabled).error());
  call.responder.reject("Mini Acrylic diagnostics are only available in Windows development builds");
}

}  // namespace velquist_lib::command_wrappers
