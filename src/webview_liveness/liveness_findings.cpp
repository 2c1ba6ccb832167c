#include "src/webview_liveness/liveness_findings.h"

#include <fmt/format.h>

#include <algorithm>

namespace velquist_lib::commands::webview_liveness {

namespace {

constexpr std::string_view main_label = "main";

bool observed_label(std::string_view label) {
  return label == "main" || label == "translation" || label == "capsule";
}

std::uint64_t floored_difference(std::uint64_t later, std::uint64_t earlier) {
  return later > earlier ? later - earlier : 0;
}

template <class T>
core::Json optional_json(const std::optional<T>& value) {
  return value ? core::Json(*value) : core::Json(nullptr);
}

core::Json platform_json(const NativePlatformObservation& platform) {
  core::Json rect = nullptr;
  if (platform.rect) {
    const auto& r = *platform.rect;
    rect = core::Json{{"left", r.left},
                      {"top", r.top},
                      {"right", r.right},
                      {"bottom", r.bottom},
                      {"width", r.right - r.left},
                      {"height", r.bottom - r.top}};
  }
  return core::Json{{"isWindow", platform.is_window},
                    {"isVisible", platform.is_visible},
                    {"isIconic", platform.is_iconic},
                    {"isZoomed", platform.is_zoomed},
                    {"isHungAppWindow", platform.is_hung_app_window},
                    {"wmNullResponsive", platform.wm_null_responsive},
                    {"wmNullElapsedMs", platform.wm_null_elapsed_ms},
                    {"threadId", platform.thread_id},
                    {"processId", platform.process_id},
                    {"rect", rect}};
}

core::Json window_observation_json(const NativeWindowObservation& window) {
  core::Json json{
      {"label", window.label},
      {"present", window.present},
      {"hwnd", optional_json(window.hwnd)},
      {"visible", optional_json(window.visible)},
      {"focused", optional_json(window.focused)},
      {"minimized", optional_json(window.minimized)},
      {"maximized", optional_json(window.maximized)},
      {"outerPosition", window.outer_position ? core::Json{{"x", window.outer_position->x},
                                                           {"y", window.outer_position->y}}
                                              : core::Json(nullptr)},
      {"outerSize", window.outer_size ? core::Json{{"width", window.outer_size->width},
                                                   {"height", window.outer_size->height}}
                                      : core::Json(nullptr)},
      {"platform", window.platform ? platform_json(*window.platform) : core::Json(nullptr)}};
  if (window.error) json["error"] = *window.error;
  return json;
}

core::Json heartbeat_json(const WebviewHeartbeatSnapshot& heartbeat) {
  return core::Json{{"label", heartbeat.label},
                    {"path", heartbeat.path},
                    {"kind", heartbeat.kind},
                    {"lastSeenAtMs", heartbeat.last_seen_at_ms},
                    {"uptimeS", heartbeat.uptime_s},
                    {"tickDelayMs", heartbeat.tick_delay_ms},
                    {"inFlightRpcCount", heartbeat.in_flight_rpc_count},
                    {"inFlightRpcSummary", optional_json(heartbeat.in_flight_rpc_summary)},
                    {"ageMs", heartbeat.age_ms}};
}

}  // namespace

std::string_view wire_text(LivenessFindingKind kind) {
  switch (kind) {
    case LivenessFindingKind::window_hung:
      return "window_hung";
    case LivenessFindingKind::window_message_timeout:
      return "window_message_timeout";
    case LivenessFindingKind::main_heartbeat_stale:
      return "main_heartbeat_stale";
    case LivenessFindingKind::main_heartbeat_missing:
      return "main_heartbeat_missing";
    case LivenessFindingKind::native_diagnostics_unavailable:
      return "native_diagnostics_unavailable";
    case LivenessFindingKind::heartbeat_diagnostics_unavailable:
      return "heartbeat_diagnostics_unavailable";
  }
  return "native_diagnostics_unavailable";
}

std::string_view wire_text(NativeCollectionStatus status) {
  switch (status) {
    case NativeCollectionStatus::captured:
      return "captured";
    case NativeCollectionStatus::timed_out:
      return "timed_out";
    case NativeCollectionStatus::busy:
      return "busy";
    case NativeCollectionStatus::worker_start_failed:
      return "worker_start_failed";
    case NativeCollectionStatus::worker_panicked:
      return "worker_panicked";
    case NativeCollectionStatus::worker_disconnected:
      return "worker_disconnected";
  }
  return "timed_out";
}

std::string_view display_name(NativeCollectionStatus status) {
  switch (status) {
    case NativeCollectionStatus::captured:
      return "Captured";
    case NativeCollectionStatus::timed_out:
      return "TimedOut";
    case NativeCollectionStatus::busy:
      return "Busy";
    case NativeCollectionStatus::worker_start_failed:
      return "WorkerStartFailed";
    case NativeCollectionStatus::worker_panicked:
      return "WorkerPanicked";
    case NativeCollectionStatus::worker_disconnected:
      return "WorkerDisconnected";
  }
  return "TimedOut";
}

std::vector<LivenessFinding> derive_liveness_findings(const NativeLivenessReport& report,
                                                      std::uint64_t collector_started_at_ms) {
  using Kind = LivenessFindingKind;
  std::vector<LivenessFinding> findings;
  if (report.collection.status != NativeCollectionStatus::captured) {
    findings.push_back(
        {"native-collector", Kind::native_diagnostics_unavailable,
         fmt::format("status={} elapsed_ms={}", display_name(report.collection.status),
                     report.collection.elapsed_ms)});
  }
  if (report.heartbeat_error) {
    findings.push_back(
        {"heartbeat-recorder", Kind::heartbeat_diagnostics_unavailable, *report.heartbeat_error});
  }
  bool main_present = false;
  for (const NativeWindowObservation& window : report.windows) {
    if (!observed_label(window.label)) continue;
    if (window.label == main_label && window.present) main_present = true;
    if (window.error)
      findings.push_back({window.label, Kind::native_diagnostics_unavailable, *window.error});
    if (window.platform && window.platform->is_hung_app_window) {
      findings.push_back({window.label, Kind::window_hung, "IsHungAppWindow=true"});
    }
    if (window.platform && !window.platform->wm_null_responsive) {
      findings.push_back(
          {window.label, Kind::window_message_timeout,
           fmt::format("WM_NULL timeout elapsed_ms={}", window.platform->wm_null_elapsed_ms)});
    }
  }
  const WebviewHeartbeatSnapshot* latest_main = nullptr;
  for (const WebviewHeartbeatSnapshot& heartbeat : report.heartbeats) {
    if (heartbeat.label != main_label) continue;
    if (latest_main == nullptr || heartbeat.last_seen_at_ms > latest_main->last_seen_at_ms)
      latest_main = &heartbeat;
  }
  if (latest_main != nullptr) {
    if (latest_main->age_ms >= main_heartbeat_stale_ms) {
      findings.push_back(
          {"main", Kind::main_heartbeat_stale,
           fmt::format("age_ms={} kind={} tick_delay_ms={} in_flight_rpc_count={}",
                       latest_main->age_ms, latest_main->kind, latest_main->tick_delay_ms,
                       latest_main->in_flight_rpc_count)});
    }
  } else if (main_present && !report.heartbeat_error) {
    const std::uint64_t missing_for_ms = floored_difference(report.now_ms, collector_started_at_ms);
    if (missing_for_ms >= main_heartbeat_grace_ms) {
      findings.push_back(
          {"main", Kind::main_heartbeat_missing, fmt::format("missing_for_ms={}", missing_for_ms)});
    }
  }
  return findings;
}

LivenessTransition track_liveness_incident(LivenessIncidentTracker& tracker, std::uint64_t now_ms,
                                           const std::vector<LivenessFinding>& findings) {
  if (findings.empty()) {
    if (!tracker.active) return LivenessTransition::none;
    tracker.last_finished = incident_so_far(*tracker.active, now_ms);
    tracker.active.reset();
    return LivenessTransition::recovered;
  }
  std::vector<std::string> signatures;
  for (const LivenessFinding& finding : findings) {
    signatures.push_back(fmt::format("{}:{}", finding.label, wire_text(finding.kind)));
  }
  std::sort(signatures.begin(), signatures.end());
  std::string signature;
  for (const std::string& one : signatures) {
    if (!signature.empty()) signature += '|';
    signature += one;
  }
  if (!tracker.active) {
    tracker.active = ActiveLivenessIncident{signature, {signature}, now_ms, 1, 0};
    return LivenessTransition::anomaly;
  }
  ActiveLivenessIncident& active = *tracker.active;
  ++active.observation_count;
  ++active.suppressed_observation_count;
  if (signature == active.signature) return LivenessTransition::none;
  const bool seen = std::find(active.observed_signatures.begin(), active.observed_signatures.end(),
                              signature) != active.observed_signatures.end();
  if (active.observed_signatures.size() < observed_signature_limit && !seen) {
    active.observed_signatures.push_back(signature);
  }
  active.signature = std::move(signature);
  return LivenessTransition::none;
}

LivenessIncident incident_so_far(const ActiveLivenessIncident& active, std::uint64_t now_ms) {
  return LivenessIncident{active.started_at_ms, floored_difference(now_ms, active.started_at_ms),
                          active.observation_count, active.suppressed_observation_count,
                          active.observed_signatures};
}

core::Json to_json(const LivenessFinding& finding) {
  return core::Json{
      {"label", finding.label}, {"kind", wire_text(finding.kind)}, {"detail", finding.detail}};
}

core::Json to_json(const NativeLivenessReport& report) {
  core::Json cause = nullptr;
  if (report.collection.cause) {
    cause = core::Json{{"kind", report.collection.cause->kind},
                       {"message", report.collection.cause->message},
                       {"osCode", optional_json(report.collection.cause->os_code)}};
  }
  core::Json windows = core::Json::array();
  for (const auto& window : report.windows) windows.push_back(window_observation_json(window));
  core::Json heartbeats = core::Json::array();
  for (const auto& heartbeat : report.heartbeats) heartbeats.push_back(heartbeat_json(heartbeat));
  return core::Json{{"nowMs", report.now_ms},
                    {"collection",
                     {{"status", wire_text(report.collection.status)},
                      {"requestedAtMs", report.collection.requested_at_ms},
                      {"completedAtMs", optional_json(report.collection.completed_at_ms)},
                      {"elapsedMs", report.collection.elapsed_ms},
                      {"cause", cause}}},
                    {"heartbeatError", optional_json(report.heartbeat_error)},
                    {"windows", windows},
                    {"heartbeats", heartbeats}};
}

core::Json to_json(const LivenessIncident& incident) {
  return core::Json{{"startedAtMs", incident.started_at_ms},
                    {"durationMs", incident.duration_ms},
                    {"observationCount", incident.observation_count},
                    {"suppressedObservationCount", incident.suppressed_observation_count},
                    {"observedSignatures", incident.observed_signatures}};
}

}  // namespace velquist_lib::commands::webview_liveness
