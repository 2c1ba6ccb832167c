#pragma once

#include <string>
#include <string_view>

#include "src/application_window_runtime/window_catalog.h"
#include "src/core/result.h"
#include "src/shell/geometry.h"

namespace shell {
class App;
}  // namespace shell

// The OCR result window and the region-translation toolbar are webview
// windows their features make on demand. One operation builds such a host
// from its `NativeHostedWebviewSpec`, or reuses the one that exists, under the chrome,
// taskbar and window procedure of the start-up windows, and commits it to the
// window runtime. Main thread.
namespace velquist_lib::commands::window {

struct NativeHostedWebviewSpec {
  std::string label;      // "ocr" or "region-translation-toolbar"
  std::string page_path;  // "/ocr", "/main-light.html?w=region-translation-toolbar&generation=2"
  std::string title;
  shell::Size inner_size;
  shell::Size min_inner_size;
  // The system's own frame: no compatibility chrome and no window procedure.
  bool native_frame = false;
  // Shown from the start; also the visibility committed to the window runtime.
  bool visible = false;
};

struct NativeHostedWebviewWindow {
  std::string label;
  bool created = false;  // false: an existing window was reused
};

// Fails with the catalogue's and the taskbar policy's texts, "create {label}
// window: {error}" when the shell cannot make it (and nobody else just did),
// or the runtime commit's error. A failure after the window exists leaves it.
core::Result<NativeHostedWebviewWindow> build_native_hosted_webview_window(
    shell::App& app, const NativeHostedWebviewSpec& spec);

// The host's window-lifecycle entry and its window procedure (no minimum size,
// no close policy); a failure is only logged.
void register_host_window_lifecycle(shell::App& app, std::string_view label);

// The host window's visibility as the shell has it, registered with the
// window runtime; failures are only logged.
void register_hosted_window_visibility(shell::App& app, std::string_view label);

// A logical window is hosted by its own label only: "region-translation-toolbar"
// for the toolbar, "ocr" for every other kind. Fails with "'{host}' is not an
// allowed host for logical window '{label}'" or the binding lock's text.
core::Status bind_application_window_host(shell::App& app,
                                          application_window_runtime::WindowKind kind,
                                          std::string_view host_label);

}  // namespace velquist_lib::commands::window
