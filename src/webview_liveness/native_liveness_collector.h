#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/os_error.h"
#include "src/webview_liveness/liveness_findings.h"

namespace shell {
class App;
}  // namespace shell

// The freeze watchdog: from outside the main thread it watches the three
// long-lived windows (a hung thread, a window that no longer answers) and
// the pages' heartbeats, samples memory and the pages' heaps, and writes one
// "[freeze-watchdog]" line per change of state.
namespace velquist_lib::commands::webview_liveness {

inline constexpr std::uint64_t collector_interval_ms = 30000;
inline constexpr std::uint64_t worker_deadline_ms = 1000;
inline constexpr std::uint32_t wm_null_probe_timeout_ms = 250;
inline constexpr std::uint64_t memory_sample_interval_ms = 300000;
inline constexpr std::size_t memory_recent_sample_limit = 12;
inline constexpr std::uint64_t webview_heap_sample_interval_ms = 300000;
inline constexpr std::size_t webview_heap_sample_limit_per_window = 12;
inline constexpr std::size_t webview_heap_tracked_window_limit = 16;
inline constexpr std::array<std::string_view, 3> observed_labels{"main", "translation", "capsule"};
inline constexpr std::string_view liveness_log_target = "velquist_lib::commands::webview_liveness";

struct WebviewHeapRecorder;

// The "installed" line with the collector's settings.
std::string liveness_installed_line();

// Why a pass's worker could not start: "io::" and the error's kind, the
// sanitised text and the system's code (none when the error has no code).
NativeCollectionCause worker_start_failure_cause(const core::OsError& error);

// One collector of one app: its passes run one at a time on the app's task
// runtime; each pass's native work runs on a short-lived worker of its own.
class NativeLivenessCollector {
 public:
  explicit NativeLivenessCollector(shell::App& app);
  ~NativeLivenessCollector();
  NativeLivenessCollector(const NativeLivenessCollector&) = delete;
  NativeLivenessCollector& operator=(const NativeLivenessCollector&) = delete;

  // One pass; answers the "[freeze-watchdog] ..." message it logged, if any.
  std::optional<std::string> run_pass();

  const std::shared_ptr<WebviewHeapRecorder>& heap_recorder() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Main thread. Logs the installed line and spawns the app's collector on its
// task runtime; once the app has one, nothing is done and false is answered.
bool install_native_liveness_collector(shell::App& app);

// The heap recorder of the app's collector; null before it is installed.
std::shared_ptr<WebviewHeapRecorder> installed_webview_heap_recorder(shell::App& app);

}  // namespace velquist_lib::commands::webview_liveness
