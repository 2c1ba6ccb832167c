#include "src/commands/window/window_size_diagnostics_ipc.h"

#include "src/window_behaviour/diagnostics_clock.h"
#include "src/window_behaviour/lifecycle_arguments.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;

namespace {

constexpr std::string_view measurement_text =
    "requested sizes, native geometry and renderer layout observations; not presented frames";
constexpr std::string_view not_webview_text = "this command must be called from a webview window";

void answer_snapshot(shell::Invoke& call) {
  call.responder.resolve(unavailable_window_size_snapshot(cw::diagnostics_clock_ms()));
}

}  // namespace

core::Json unavailable_window_size_snapshot(double observed_at_ms) {
  // Keys in this order for the renderer's readers and logs.
  core::Json limits = core::Json::object();
  limits["operations"] = std::uint64_t{3};
  limits["updatesPerOperation"] = std::uint64_t{256};
  limits["captures"] = std::uint64_t{3};
  limits["durationMs"] = 120000.0;
  limits["reportIntervalMs"] = std::uint32_t{100};
  core::Json snapshot = core::Json::object();
  snapshot["available"] = false;
  snapshot["result"] = "unavailable";
  snapshot["observedAtMs"] = observed_at_ms;
  snapshot["capture"] = nullptr;
  snapshot["retainedCaptureIds"] = core::Json::array();
  snapshot["limits"] = std::move(limits);
  snapshot["measurement"] = measurement_text;
  return snapshot;
}

void start_window_size_diagnostics(shell::Invoke call) {
  auto window = shell::decode_arg<std::string>(call, call.command, "window");
  if (!window) return call.responder.reject(window.error());
  answer_snapshot(call);
}

void attach_window_size_diagnostics(shell::Invoke call) {
  if (call.webview_label.empty()) return call.responder.reject(std::string(not_webview_text));
  auto renderer = shell::decode_arg<std::string>(call, call.command, "rendererId");
  if (!renderer) return call.responder.reject(renderer.error());
  answer_snapshot(call);
}

void report_window_size_diagnostics(shell::Invoke call) {
  if (call.webview_label.empty()) return call.responder.reject(std::string(not_webview_text));
  auto report = shell::decode_arg<core::Json>(call, call.command, "report");
  if (!report) return call.responder.reject(report.error());
  if (auto checked = cw::check_window_size_report(*report); !checked) {
    return call.responder.reject(shell::invalid_args(call.command, "report", checked.error()));
  }
  call.responder.resolve(false);
}

void read_window_size_diagnostics(shell::Invoke call) {
  auto capture = shell::decode_optional_arg<std::string>(call, call.command, "captureId");
  if (!capture) return call.responder.reject(capture.error());
  answer_snapshot(call);
}

void stop_window_size_diagnostics(shell::Invoke call) {
  auto capture = shell::decode_arg<std::string>(call, call.command, "captureId");
  if (!capture) return call.responder.reject(capture.error());
  answer_snapshot(call);
}

void get_mini_growth_native_diagnostics(shell::Invoke call) { answer_snapshot(call); }

}  // namespace velquist_lib::command_wrappers
