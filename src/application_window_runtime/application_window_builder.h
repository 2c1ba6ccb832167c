#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/application_window_runtime/window_catalog.h"
#include "src/core/result.h"
#include "src/shell/geometry.h"

namespace shell {
class App;
}  // namespace shell

// Builds a catalogue window: the native window and its webview under the
// same label, with the renderer initialisation script, the navigation
// handler (a new generation and its pending url) and the page-load handler
// (the renderer identity). The caller picks the URL and the window settings.
// Main thread.
namespace velquist_lib::application_window_runtime {

inline constexpr std::string_view window_runtime_log_target =
    "velquist_lib::application_window_runtime";

struct ApplicationWindowSettings {
  std::string url;  // a path of the application origin ("/", "/main-light.html?w=capsule")
  std::string title;
  shell::Size inner_size{800, 600};
  std::optional<shell::Size> min_inner_size;
  bool visible = true;
  bool decorations = true;        // false: a borderless pop-up
  bool resizable = false;         // with decorations false: sizing borders at its edges
  bool record_visibility = true;  // false: the caller commits the visibility itself
};

// The catalogue webview entry of a label. Fails with "WebView window '{label}'
// is missing from ApplicationWindowCatalog" or "ApplicationWindowCatalog entry
// '{label}' is not a WebView".
core::Result<const WindowCatalogEntry*> catalogue_webview_entry(std::string_view label);

// Fails with "WebView window '{label}' is missing from ApplicationWindowCatalog",
// "ApplicationWindowCatalog entry '{label}' is not a WebView", or the shell's
// window or webview error. Needs ApplicationWindowRuntime registered.
core::Status build_application_window(shell::App& app, std::string_view label,
                                      const ApplicationWindowSettings& settings);

// The navigation handler of a catalogue webview: opens the window's next
// navigation generation for target_url and, for the translation and capsule
// windows, tells their lifecycle a new renderer generation began. Never
// holds the navigation back. Exposed for tests.
void begin_webview_navigation_bootstrap(shell::App& app, std::string_view label,
                                        std::string_view target_url);

// The page-load handler: a document that started loading at the pending url
// receives its identity; any other is left waiting (the failure is logged).
void deliver_renderer_identity(shell::App& app, std::string_view label, std::string_view page_url);

}  // namespace velquist_lib::application_window_runtime
