// The processes port on the model's process table.
#include "src/platform/processes.h"

#include <utility>

#include "src/platform/standin/desktop/window_internals.h"

namespace platform {

using namespace standin;  // the model the port views

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : native_(std::exchange(other.native_, 0)), process_id_(std::exchange(other.process_id_, 0)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  native_ = std::exchange(other.native_, 0);
  process_id_ = std::exchange(other.process_id_, 0);
  return *this;
}

// The stand-in's handles are the process ids themselves; nothing to close.
ProcessHandle::~ProcessHandle() = default;

namespace {

std::string file_name_of(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Win32Result<ProcessHandle> open_process(std::uint32_t access, ProcessId process_id) {
  (void)access;
  DesktopState& state = model();
  if (auto fault = fault_of(state, "OpenProcess")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  auto it = state.processes.find(process_id);
  if (it == state.processes.end() || it->second.ended) return win32_fail(error_code::invalid_parameter);
  if (!it->second.spec.openable) return win32_fail(error_code::access_denied);
  return ProcessHandle(process_id, process_id);
}

Win32Result<std::string> query_full_process_image_name(const ProcessHandle& process) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "QueryFullProcessImageNameW")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  auto it = state.processes.find(process.process_id());
  if (!process || it == state.processes.end()) return win32_fail(error_code::invalid_handle);
  if (it->second.spec.image_path.empty()) return win32_fail(error_code::partial_copy);
  return it->second.spec.image_path;
}

Win32Result<std::uint32_t> get_process_integrity_rid(const ProcessHandle& process) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetTokenInformation")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  auto it = state.processes.find(process.process_id());
  if (!process || it == state.processes.end()) return win32_fail(error_code::invalid_handle);
  return it->second.spec.integrity_rid;
}

Win32Result<FileVersion> get_file_version(const std::string& image_path) {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "GetFileVersionInfoW")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  for (const auto& [id, record] : state.processes) {
    if (record.spec.image_path != image_path) continue;
    if (!record.spec.file_version) return win32_fail(error_code::not_found);
    return *record.spec.file_version;
  }
  return win32_fail(error_code::file_not_found);
}

Win32Result<std::vector<ProcessEntry>> list_processes() {
  DesktopState& state = model();
  if (auto fault = fault_of(state, "CreateToolhelp32Snapshot")) return win32_fail(fault->code);
  std::lock_guard lock(state.mutex);
  std::vector<ProcessEntry> out;
  for (const auto& [id, record] : state.processes) {
    if (record.ended) continue;
    out.push_back(ProcessEntry{id, record.spec.parent_process_id, file_name_of(record.spec.image_path)});
  }
  return out;
}

}  // namespace platform
