#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/clock.h"
#include "src/core/json.h"
#include "src/core/result.h"
#include "src/platform/process_memory.h"

// One look at the application's process family: every descendant of this
// process with its webview role, measured, and the totals. A plain value with
// no lasting state; any number may be taken at once on any threads.
namespace velquist_lib::application_window_runtime {

enum class ProcessRole : std::uint8_t {
  application,
  webview2_browser,
  webview2_renderer,
  webview2_gpu,
  webview2_network_service,
  webview2_audio_service,
  webview2_utility,
  webview2_crashpad,
  webview2_other,
  other_descendant,
};

// "application", "webview2_browser", ..., "other_descendant".
std::string_view process_role_text(ProcessRole role);

inline constexpr std::string_view webview2_image_name = "msedgewebview2.exe";

// The role of a descendant from its image name and arguments (none: unreadable).
ProcessRole classify_process_role(std::string_view image_name,
                                  const std::optional<std::vector<std::string>>& command_line);

struct ProcessMemoryRecord {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> parent_pid;
  std::string name;
  std::uint64_t working_set_bytes = 0;
  std::optional<std::uint64_t> private_bytes;
  std::uint64_t virtual_bytes = 0;
  ProcessRole role = ProcessRole::other_descendant;
};

struct ProcessMemoryTotals {
  std::uint64_t process_count = 0;
  std::uint64_t working_set_bytes = 0;
  std::optional<std::uint64_t> private_bytes{0};  // present only when every record has it
  std::uint64_t virtual_bytes = 0;
};

ProcessMemoryTotals total_process_memory(const std::vector<const ProcessMemoryRecord*>& records);
// {processCount, workingSetBytes, privateBytes (null when unknown), virtualBytes}
void to_json(core::Json& json, const ProcessMemoryTotals& totals);

struct ProcessTreeObservation {
  ProcessMemoryTotals totals;
  ProcessMemoryTotals webview2_totals;
  std::optional<ProcessMemoryRecord> application;
  std::vector<ProcessMemoryRecord> descendants;         // ascending pid
  std::vector<ProcessMemoryRecord> webview2_processes;  // the descendants named msedgewebview2.exe
  std::uint64_t measured_at_epoch_ms = 0;
  std::uint32_t app_pid = 0;
};

// Where an observation reads from: the system by default, a table in tests.
struct ProcessTreeSource {
  std::uint32_t app_pid = 0;
  std::function<core::Result<std::vector<platform::ProcessTableRecord>>()> read_table;
  std::function<core::Result<platform::ProcessMemoryCounters>(std::uint32_t pid)> query_memory;
  const core::Clock* clock = nullptr;
};

// This process, the system's table and clock.
ProcessTreeSource system_process_tree_source();

// Never fails in practice: an unreadable table gives an empty observation.
core::Result<ProcessTreeObservation> observe_process_tree(const ProcessTreeSource& source);

}  // namespace velquist_lib::application_window_runtime
