#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/platform/webview.h"
#include "src/webview_liveness/process_memory_report.h"
#include "src/webview_liveness/webview_heap_recorder.h"
#include "src/webview_liveness/window_runtime_report.h"

namespace shell {
class App;
}  // namespace shell

// A webview's browser process that failed: what failed and why, how badly it
// hits the program and what recovery it needs, written as one
// "[webview-process]" line with the memory, heap and window-runtime state.
namespace velquist_lib::commands::webview_liveness {

inline constexpr std::size_t process_description_limit = 512;

struct WebviewProcessFailedPayload {
  std::string window_label;
  std::string failure_kind;
  std::int32_t failure_kind_code = -1;
  std::string failure_reason;
  std::int32_t failure_reason_code = -1;
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> process_description;
  std::string availability_impact;
  std::string expected_recovery;
};

// The kind and reason tables, the impact and the recovery; an empty
// description counts as none.
WebviewProcessFailedPayload classify_webview_process_failure(
    std::string window_label, std::int32_t kind_code, std::int32_t reason_code,
    std::optional<std::int32_t> exit_code, std::optional<std::string> process_description);

// The "process-failed" line (without its prefix): full, else compact past
// 24000 characters, else the fixed fallbacks.
std::string webview_process_failed_line(const WebviewProcessFailedPayload& payload,
                                        const ProcessMemoryReport& memory,
                                        const WebviewHeapReport& heap,
                                        const WindowRuntimeReport& window_runtime);

// Main thread, as the failure is reported: classifies it, tells the toolbar's
// host when its page's browser or renderer ended (before anything else), and
// hands the line to the blocking pool (a memory sample first), which logs it.
void on_webview_process_failed(shell::App& app, const platform::WebviewFailure& failure);

// A page the runtime would not watch for process failures: the
// observer-registration warning; the page stays open, unobserved.
void on_webview_unwatched(std::string_view window_label, std::string_view error);

// Samples, captures the sections and logs the line; answers the message.
std::string handle_webview_process_failed(shell::App& app,
                                          const WebviewProcessFailedPayload& payload);

}  // namespace velquist_lib::commands::webview_liveness
