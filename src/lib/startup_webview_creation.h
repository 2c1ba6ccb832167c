#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/startup_visibility/startup_visibility_decision.h"
#include "src/webview_liveness/webview_process_scan.h"

namespace shell {
class App;
}  // namespace shell

// The setup's making of the main window, the first webview of the process.
// It can stall for seconds (the browser starting, injected modules), so it is
// watched by a slow probe and a waker that keeps the main thread's message
// queue moving; a failure leaves a snapshot of the browser's processes in
// the log.
namespace velquist_lib {

inline constexpr std::string_view startup_webview_operation = "webview:create-main";
using commands::webview_liveness::WebviewProcessScan;
using commands::webview_liveness::WebviewProcessSnapshot;

struct StartupWebviewCreationPorts {
  // Makes, hides for a hidden start and resolves "main"; an error text ends
  // the creation.
  std::function<core::Status(shell::App&, const startup_visibility::StartupVisibilityDecision&)>
      build_main;
  std::function<core::Result<WebviewProcessScan>(shell::App&)> scan_webview_processes;
};

// The program's own: the catalogue's "main" at "/" and the browser's processes.
StartupWebviewCreationPorts program_startup_webview_ports();

// Fails with the creation's error text, after logging it.
core::Status create_startup_webviews(
    shell::App& app, const startup_visibility::StartupVisibilityDecision& decision,
    const StartupWebviewCreationPorts& ports = program_startup_webview_ports());

}  // namespace velquist_lib
