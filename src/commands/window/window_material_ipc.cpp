#include "src/commands/window/window_material_ipc.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/application_window_runtime/window_material.h"
#include "src/application_window_runtime/windows_os_version.h"
#include "src/platform/dwm.h"
#include "src/platform/hresult_error_text.h"
#include "src/platform/webview_background.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/shell/window_shadow.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_material_state.h"

namespace velquist_lib::commands::window::window_material {

namespace {

namespace awr = application_window_runtime;
namespace cw = commands::window;
namespace rl = runtime_logging;

constexpr std::string_view capsule_label = "capsule";

// The app, for its windows and their material environment.
struct WindowMaterialContext {
  shell::App& app;
};
using Context = WindowMaterialContext;

// A colour channel: an integer from 0 to 255.
core::Result<std::uint8_t, core::JsonError> read_channel(const core::Json& json) {
  const std::int64_t value = TRY(core::decode_json<std::int64_t>(json));
  if (value < 0 || value > 255)
    return core::fail(core::JsonError{.message = "expected a value from 0 to 255"});
  return static_cast<std::uint8_t>(value);
}

struct TintArgs {
  std::string label;
  awr::AcrylicTint tint;
};
shell::ArgStatus read_args(const shell::ArgReader& in, TintArgs& args) {
  return in.read({{"label", args.label},
                  {"r", args.tint.red, &read_channel},
                  {"g", args.tint.green, &read_channel},
                  {"b", args.tint.blue, &read_channel},
                  {"a", args.tint.alpha, &read_channel}});
}

struct HostVisualArgs {
  bool material_enabled = false;
  bool shadow_enabled = false;
};
shell::ArgStatus read_args(const shell::ArgReader& in, HostVisualArgs& args) {
  return in.read(
      {{"materialEnabled", args.material_enabled}, {"shadowEnabled", args.shadow_enabled}});
}

struct EnabledArgs {
  bool enabled = false;
};
shell::ArgStatus read_args(const shell::ArgReader& in, EnabledArgs& args) {
  return in.read({{"enabled", args.enabled}});
}

void set_capsule_attribute(platform::Hwnd hwnd, std::uint32_t attribute, std::uint32_t value,
                           std::string_view failure,
                           const std::optional<awr::WindowsOsVersion>& version) {
  auto set = platform::dwm_set_window_attribute(hwnd, attribute, value);
  if (set) return;
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded, "[windows-compat] capsule {}: {}", failure,
                  awr::describe_dwm_attribute_failure(attribute, set.error(), version));
}

core::Result<core::Json> set_acrylic_tint(Context& context, const TintArgs& args) {
  if (!context.app.window(args.label))
    return core::fail(fmt::format("window '{}' not found", args.label));
  const platform::Hwnd hwnd = TRY(cw::window_handle(context.app, args.label));
  const awr::AcrylicTint& tint = args.tint;
  // A refused accent or frame refresh leaves the old tint; the page goes on.
  (void)awr::set_window_acrylic(hwnd, tint);
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[vibrancy] live tint: '{}' ({},{},{},{})", args.label,
                  tint.red, tint.green, tint.blue, tint.alpha);
  return core::Json(nullptr);
}

core::Result<core::Json> set_light_window_host_visual_state(Context& context,
                                                            const HostVisualArgs& args) {
  shell::App& app = context.app;
  if (!app.window(capsule_label)) return core::fail(std::string("capsule window not found"));
  const cw::WindowMaterialEnvironment environment = cw::window_material_environment(app);
  // Windows 10 clips the native shadow of the capsule's shape: the page draws its own there.
  const bool shadow = args.shadow_enabled && !awr::is_windows_10(environment.chrome.version);
  if (auto applied = shell::set_window_shadow(app, capsule_label, shadow); !applied) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[light-window-host] event=native-shadow-apply outcome=degraded requested={} "
                    "effective={} error={}",
                    args.shadow_enabled, shadow, applied.error());
  }
  const platform::Hwnd hwnd = TRY(cw::window_handle(app, capsule_label));

  std::string material = "solid";
  std::optional<std::string> error;
  bool extended = false;
  if (args.material_enabled && environment.mode == awr::WindowsBackdropMode::acrylic) {
    constexpr awr::AcrylicTint tint{0, 0, 0, 1};
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::step,
                    "[vibrancy] light-window acrylic enable tint=({},{},{},{})", tint.red,
                    tint.green, tint.blue, tint.alpha);
    if (auto acrylic = awr::set_window_acrylic(hwnd, tint); acrylic) {
      // The material shows through where the page draws nothing; a page that
      // keeps its own background only looks solid.
      if (auto page = app.webview_port(capsule_label)) {
        (void)platform::set_webview_default_background(*page, platform::WebviewColor{0, 0, 0, 0});
      }
      material = "acrylic";
      extended = true;
    } else {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                      "[vibrancy] event=light-window-material-apply outcome=solid "
                      "reason=acrylic-apply-failed error={}",
                      acrylic.error());
      if (auto disabled = awr::disable_window_acrylic(hwnd); !disabled) {
        VQ_LOG_SEMANTIC(
            rl::SemanticLogKind::degraded,
            "[vibrancy] event=light-window-material-disable outcome=solid-renderer-fallback "
            "reason=cleanup-after-apply-failed error={}",
            disabled.error());
      }
    }
  } else {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[vibrancy] light-window acrylic disable");
    if (auto disabled = awr::disable_window_acrylic(hwnd); !disabled) error = disabled.error();
  }
  if (auto frame = awr::set_dwm_frame_extension(hwnd, extended); !frame) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                    "[windows-compat] capsule DWM frame extension failed extended={}: {}", extended,
                    frame.error());
  }
  if (awr::is_windows_11(environment.chrome.version)) {
    if (args.material_enabled) {
      set_capsule_attribute(hwnd, platform::dwmwa::window_corner_preference,
                            platform::dwmwcp::round, "DWM corner failed",
                            environment.chrome.version);
    } else {
      set_capsule_attribute(hwnd, platform::dwmwa::window_corner_preference,
                            platform::dwmwcp::default_, "DWM corner reset failed",
                            environment.chrome.version);
    }
    set_capsule_attribute(hwnd, platform::dwmwa::border_color, platform::dwmwa_color_none,
                          "DWM border failed", environment.chrome.version);
  }
  if (args.material_enabled) {
    // The new material is composed before the page draws for it.
    if (auto flushed = platform::dwm_flush(); !flushed) {
      VQ_LOG_SEMANTIC(rl::SemanticLogKind::degraded,
                      "[light-window-host] DWM material commit wait failed: {}",
                      platform::hresult_error_text(flushed.error()));
    }
  }
  if (error) return core::fail(std::move(*error));
  return core::Json(material);
}

constexpr shell::RunsOn here = shell::RunsOn::arrival;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("window_material")
      .resolved_by([](shell::App& app) -> core::Result<Context> { return Context{app}; })
      .row<shell::NoArgs>("get_windows_backdrop_mode", here,
                          [](Context& context, shell::NoArgs) -> core::Result<core::Json> {
                            return core::Json(std::string(awr::windows_backdrop_mode_text(
                                cw::window_material_environment(context.app).mode)));
                          })
      .row<TintArgs>(
          "set_acrylic_tint", here,
          [](Context& context, TintArgs args) { return set_acrylic_tint(context, args); })
      .row<HostVisualArgs>("set_light_window_host_visual_state", here,
                           [](Context& context, HostVisualArgs args) {
                             return set_light_window_host_visual_state(context, args);
                           })
      .row<EnabledArgs>(
          "set_mini_diagnostic_acrylic", here,
          [](Context&, EnabledArgs) -> core::Result<core::Json> {
            return core::fail(std::string(
                "Mini Acrylic diagnostics are only available in Windows development builds"));
          })
      .done();
}

}  // namespace velquist_lib::commands::window::window_material
