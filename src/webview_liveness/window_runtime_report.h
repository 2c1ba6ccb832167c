#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "src/application_window_runtime/window_runtime_snapshot.h"
#include "src/core/json.h"

namespace shell {
class App;
}  // namespace shell

// The windowRuntime section of the liveness lines: one entry per window of
// the application window runtime, as its snapshot gives them.
namespace velquist_lib::commands::webview_liveness {

enum class WindowRuntimeReportStatus { captured, snapshot_unavailable, collection_unavailable };
std::string_view wire_text(WindowRuntimeReportStatus status);

struct WindowRuntimeReport {
  WindowRuntimeReportStatus status = WindowRuntimeReportStatus::collection_unavailable;
  std::optional<std::vector<application_window_runtime::ApplicationWindowRuntimeSnapshotEntry>>
      windows;
};

// snapshot_unavailable when the app has no window runtime or its snapshot fails.
WindowRuntimeReport capture_window_runtime_report(shell::App& app);

// {status, windows: [{label, activeHostLabel, state, activeLeaseCount,
// requestedResourceTarget, appliedResourceTarget, resourceStatus,
// resourceCapability, retention, evictionDueAtMs}] or null}
core::Json serialize_window_runtime_report(const WindowRuntimeReport& report);

}  // namespace velquist_lib::commands::webview_liveness
