#include "src/startup_diagnostics/startup_trace.h"

#include "src/desktop_app_identity/storage_roots.h"
#include "src/platform/append_file.h"
#include "src/platform/environment.h"
#include "src/platform/files.h"
#include "src/startup_diagnostics/startup_trace_files.h"

namespace velquist_lib::startup_diagnostics {

core::Json to_json(const StartupTraceHeader& header) {
  core::Json out = core::Json::object();
  out["schemaVersion"] = header.schema_version;
  out["startupId"] = header.startup_id;
  out["pid"] = header.pid;
  out["fromAutostart"] = header.from_autostart;
  out["appVersion"] = header.build.app_version;
  out["buildRevision"] = header.build.build_revision;
  out["revisionSource"] = header.build.revision_source;
  out["buildMode"] = header.build.build_mode;
  out["parentProcess"] = header.parent_process;
  return out;
}

bool startup_args_from_autostart(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--autostart") return true;
  }
  return false;
}

std::string describe_parent_process(
    const core::Result<std::vector<platform::ProcessSnapshotEntry>, core::OsError>& snapshot,
    std::uint32_t process_id) {
  if (!snapshot) return "snapshot_failed";
  const platform::ProcessSnapshotEntry* current = nullptr;
  for (const auto& entry : *snapshot) {
    if (entry.process_id == process_id) current = &entry;
  }
  if (!current) return "current_not_found";
  std::string name = "unknown";
  for (const auto& entry : *snapshot) {
    if (entry.process_id == current->parent_process_id) name = entry.executable_name;
  }
  return std::to_string(current->parent_process_id) + ":" + name;
}

StartupTraceRecorder::StartupTraceRecorder(const core::Clock& clock, std::uint32_t process_id)
    : clock_(clock), process_id_(process_id) {}

std::optional<std::filesystem::path> StartupTraceRecorder::trace_path() const {
  if (!initialized_.load(std::memory_order_acquire)) return std::nullopt;
  return path_;
}

core::Status StartupTraceRecorder::begin(const std::filesystem::path& trace_dir,
                                         const std::vector<std::string>& args,
                                         const StartupBuildIdentity& build,
                                         std::string parent_process) {
  // Checked first, so a second set-up leaves no stray file behind.
  if (initialized_.load(std::memory_order_acquire))
    return core::fail("process startup trace already initialized");
  StartupTraceHeader header;
  header.startup_id = startup_trace_id(clock_.unix_ms(), process_id_);
  header.pid = process_id_;
  header.from_autostart = startup_args_from_autostart(args);
  header.build = build;
  header.parent_process = std::move(parent_process);
  const std::filesystem::path path = trace_dir / startup_trace_file_name(header.startup_id);

  if (auto created = platform::create_folder_all(trace_dir); !created) {
    return core::fail("create startup trace directory: " + created.error().text());
  }
  if (auto created = platform::create_new_file(path); !created) {
    return core::fail("create startup trace: " + created.error().text());
  }
  path_ = path;
  TRY(append_line(core::write_json(to_json(header))));
  initialized_.store(true, std::memory_order_release);

  startup_window_.store(true, std::memory_order_release);
  return record(StartupPhase::process_entry);
}

core::Status StartupTraceRecorder::prune_earlier_traces() {
  if (!initialized_.load(std::memory_order_acquire))
    return core::fail("process startup trace is unavailable");
  return prune_startup_trace_files(path_.parent_path(), path_);
}

core::Status StartupTraceRecorder::record(StartupPhase phase) {
  if (!initialized_.load(std::memory_order_acquire))
    return core::fail("process startup trace is unavailable");
  core::Json line = core::Json::object();
  line["epochMs"] = clock_.unix_ms();
  line["phase"] = startup_phase_text(phase);
  core::Status appended = append_line(core::write_json(line));
  if (ends_startup_window(phase)) startup_window_.store(false, std::memory_order_release);
  return appended;
}

core::Status StartupTraceRecorder::append_line(const std::string& line) {
  const std::string record = line + "\n";
  std::lock_guard lock(append_lock_);
  std::uint64_t size = 0;
  if (auto metadata = platform::file_metadata(path_)) {
    size = metadata->size_bytes;
  } else if (!platform::is_not_found(metadata.error())) {
    return core::fail("read startup trace size: " + metadata.error().text());
  }
  if (size + record.size() > startup_trace_max_bytes)
    return core::fail(std::string(startup_trace_full_text));
  auto appended = platform::append_to_file(path_, record);
  if (appended) return {};
  const std::string_view step =
      appended.error().step == platform::AppendStep::open ? "open" : "write";
  return core::fail(std::string(step) + " startup trace: " + appended.error().error.text());
}

StartupTraceRecorder& process_startup_trace() {
  static StartupTraceRecorder recorder(core::system_clock(), platform::current_process_id());
  return recorder;
}

core::Status begin_startup_trace(const std::vector<std::string>& args,
                                 const StartupBuildIdentity& build) {
  const std::filesystem::path local_data_root =
      TRY(desktop_app_identity::resolve_local_data_root());
  const std::uint32_t process_id = platform::current_process_id();
  std::string parent =
      describe_parent_process(platform::snapshot_process_and_parent(process_id), process_id);
  return process_startup_trace().begin(startup_trace_dir_for(local_data_root), args, build,
                                       std::move(parent));
}

core::Status prune_earlier_startup_traces() {
  return process_startup_trace().prune_earlier_traces();
}

core::Status record_startup_trace_phase(StartupPhase phase) {
  return process_startup_trace().record(phase);
}

bool startup_window_active() {
  return process_startup_trace().startup_window_active();
}

}  // namespace velquist_lib::startup_diagnostics
