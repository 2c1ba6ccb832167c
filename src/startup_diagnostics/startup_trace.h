#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/clock.h"
#include "src/core/json.h"
#include "src/core/result.h"
#include "src/platform/process_snapshot.h"
#include "src/startup_diagnostics/startup_phase.h"

// The start-up trace: a small JSON-lines file per process recording when it
// reached each milestone. It is written straight to disk, apart from the
// logging subsystem, so it still works when the start fails early.
namespace velquist_lib::startup_diagnostics {

// The build facts the trace header carries.
struct StartupBuildIdentity {
  std::string app_version;
  std::string build_revision;
  std::string revision_source;
  std::string build_mode;
};

struct StartupTraceHeader {
  std::uint32_t schema_version = 2;
  std::string startup_id;
  std::uint32_t pid = 0;
  bool from_autostart = false;
  StartupBuildIdentity build;
  std::string parent_process;
};

// {schemaVersion, startupId, pid, fromAutostart, appVersion, buildRevision,
// revisionSource, buildMode, parentProcess} in this order.
core::Json to_json(const StartupTraceHeader& header);

// True when an element equals "--autostart" exactly.
bool startup_args_from_autostart(const std::vector<std::string>& args);

// "{parent pid}:{executable}" from the snapshot ("unknown" for a parent not
// in it), "current_not_found" when the process itself is missing,
// "snapshot_failed" without a snapshot.
std::string describe_parent_process(
    const core::Result<std::vector<platform::ProcessSnapshotEntry>, core::OsError>& snapshot,
    std::uint32_t process_id);

// One process's trace. Set up once, before other threads exist; recording
// is safe from any thread afterwards.
class StartupTraceRecorder {
 public:
  StartupTraceRecorder(const core::Clock& clock, std::uint32_t process_id);
  StartupTraceRecorder(const StartupTraceRecorder&) = delete;
  StartupTraceRecorder& operator=(const StartupTraceRecorder&) = delete;

  // Creates the trace file in `trace_dir` with its header and records
  // "process_entry". Earlier traces stay: a start that hands over to a
  // running copy must not remove what that copy still writes.
  core::Status begin(const std::filesystem::path& trace_dir, const std::vector<std::string>& args,
                     const StartupBuildIdentity& build, std::string parent_process);

  // Removes the oldest trace files past the kept count, never this one's;
  // for the process that became the primary. Fails before begin succeeded.
  core::Status prune_earlier_traces();

  // Appends one phase record; "process startup trace is unavailable" before
  // begin succeeded. A phase after "storage_ready" ends the start-up window
  // whatever the append gives.
  core::Status record(StartupPhase phase);

  bool startup_window_active() const { return startup_window_.load(std::memory_order_acquire); }
  std::optional<std::filesystem::path> trace_path() const;

 private:
  core::Status append_line(const std::string& line);

  const core::Clock& clock_;
  const std::uint32_t process_id_;
  // Written once by begin() before initialized_ is published.
  std::filesystem::path path_;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> startup_window_{false};
  // Orders the size check and the append of this process's records.
  std::mutex append_lock_;
};

// The process's recorder (system clock, own process id).
StartupTraceRecorder& process_startup_trace();

// Creates the process's trace under the local data root as it stands now.
core::Status begin_startup_trace(const std::vector<std::string>& args,
                                 const StartupBuildIdentity& build);

// Prunes the traces of earlier starts beside the process's own.
core::Status prune_earlier_startup_traces();

// The refusal of a record that would take the trace past its size limit.
inline constexpr std::string_view startup_trace_full_text = "startup trace reached its size limit";

// Appends a phase to the process's trace. Callers but the storage-ready
// command ignore the result.
core::Status record_startup_trace_phase(StartupPhase phase);

// Whether the process is between its trace set-up and "main_ready", "exit"
// or "panic".
bool startup_window_active();

}  // namespace velquist_lib::startup_diagnostics
