#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "src/shell/app.h"

// The freeze watchdog: from outside the main thread it watches the three
// long-lived windows (a hung thread, a window that no longer answers) and
// writes one "[freeze-watchdog]" line per change of state.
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

// The "installed" line with the collector's settings.
std::string liveness_installed_line();

// Main thread. Logs the installed line and spawns the app's collector on its
// task runtime; once the app has one, nothing is done and false is answered.
bool install_native_liveness_collector(shell::App& app);

}  // namespace velquist_lib::commands::webview_liveness
