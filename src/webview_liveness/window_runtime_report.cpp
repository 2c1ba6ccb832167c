#include "src/webview_liveness/window_runtime_report.h"

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::webview_liveness {

namespace awr = application_window_runtime;

std::string_view wire_text(WindowRuntimeReportStatus status) {
  switch (status) {
    case WindowRuntimeReportStatus::captured:
      return "captured";
    case WindowRuntimeReportStatus::snapshot_unavailable:
      return "snapshot_unavailable";
    case WindowRuntimeReportStatus::collection_unavailable:
      return "collection_unavailable";
  }
  return "collection_unavailable";
}

WindowRuntimeReport capture_window_runtime_report(shell::App& app) {
  auto* runtime = app.try_state<awr::ApplicationWindowRuntime>();
  if (runtime == nullptr) return {WindowRuntimeReportStatus::snapshot_unavailable, std::nullopt};
  auto snapshot = awr::snapshot_application_window_runtime(*runtime);
  if (!snapshot) return {WindowRuntimeReportStatus::snapshot_unavailable, std::nullopt};
  return {WindowRuntimeReportStatus::captured, std::move(*snapshot)};
}

core::Json serialize_window_runtime_report(const WindowRuntimeReport& report) {
  if (!report.windows)
    return core::Json{{"status", wire_text(report.status)}, {"windows", nullptr}};
  core::Json windows = core::Json::array();
  for (const auto& entry : *report.windows) {
    windows.push_back(
        {{"label", entry.label},
         {"activeHostLabel",
          entry.active_host_label ? core::Json(*entry.active_host_label) : core::Json(nullptr)},
         {"state", entry.state},
         {"activeLeaseCount", entry.active_leases.size()},
         {"requestedResourceTarget", entry.requested_resource_target},
         {"appliedResourceTarget", entry.applied_resource_target},
         {"resourceStatus", entry.resource_status},
         {"resourceCapability", entry.resource_capability},
         {"retention", entry.retention},
         {"evictionDueAtMs",
          entry.eviction_due_at_ms ? core::Json(*entry.eviction_due_at_ms) : core::Json(nullptr)}});
  }
  return core::Json{{"status", wire_text(report.status)}, {"windows", std::move(windows)}};
}

}  // namespace velquist_lib::commands::webview_liveness
