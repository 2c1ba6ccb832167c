#include "src/windows_run_mode/unrouted_recovery_target.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "src/platform/kernel_objects.h"
#include "src/platform/process_image_path.h"
#include "src/platform/process_memory.h"
#include "src/platform/processes.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/process_identity.h"

namespace velquist_lib::windows_run_mode {

namespace {

constexpr std::uint64_t filetime_unix_epoch = 116'444'736'000'000'000ULL;
constexpr std::uint64_t filetime_units_per_second = 10'000'000ULL;

constexpr std::string_view helper_role_prefixes[] = {
    "--vq-recover-hung-primary=",
    "--vq-run-mode-transition-",
    "--vq-run-mode-task-entry=",
};

std::string file_name_of(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool launched_in_helper_role(const std::vector<std::string>& command_line) {
  for (const std::string& argument : command_line)
    for (const std::string_view prefix : helper_role_prefixes)
      if (argument.starts_with(prefix)) return true;
  return false;
}

// Seconds since 1970 at which the process started, from its creation time.
core::Result<std::int64_t> started_at_s(platform::ProcessId process_id) {
  auto process =
      platform::open_process(platform::process_access::query_limited_information, process_id);
  if (!process)
    return core::fail(fmt::format("read process {} start time: {}", process_id,
                                  platform::win32_error_text(process.error().code)));
  const std::uint64_t created = TRY(read_process_creation_time(*process));
  if (created < filetime_unix_epoch) return std::int64_t{0};
  return static_cast<std::int64_t>((created - filetime_unix_epoch) / filetime_units_per_second);
}

core::Result<std::string> user_sid_of(platform::ProcessId process_id) {
  auto process =
      platform::open_process(platform::process_access::query_limited_information, process_id);
  if (!process)
    return core::fail(fmt::format("open process {} for token query: {}", process_id,
                                  platform::win32_error_text(process.error().code)));
  auto sid = platform::get_process_user_sid(*process);
  if (!sid) return core::fail(platform::user_sid_failure_text(sid.error()));
  return *sid;
}

}  // namespace

core::Result<std::optional<platform::ProcessId>> find_matching_primary_process(
    bool exclude, platform::ProcessId excluded, const core::Clock& clock) {
  const platform::ProcessId self = platform::get_current_process_id();
  // This process's image as the identity check reads it, so both paths have one form.
  const auto own_path = platform::query_process_image_path(self);
  if (!own_path)
    return core::fail("read current executable: " +
                      platform::win32_error_text(platform::error_code::access_denied));
  const std::string own_name = file_name_of(*own_path);
  if (own_name.empty()) return core::fail(std::string("current executable has no file name"));
  auto own_sid = platform::current_process_user_sid();
  if (!own_sid) return core::fail(platform::user_sid_failure_text(own_sid.error()));
  auto own_session = platform::process_id_to_session_id(self);
  if (!own_session)
    return core::fail("read current process session: " +
                      platform::win32_error_text(own_session.error().code));
  const std::int64_t now_ms = clock.unix_ms();
  if (now_ms < 0)
    return core::fail(std::string("read current time: the clock is before 1970-01-01"));
  const std::int64_t now_s = now_ms / 1000;

  auto processes = platform::list_processes();
  if (!processes)
    return core::fail("list processes: " + platform::win32_error_text(processes.error().code));
  // Command lines by process id, from the system's table.
  std::map<platform::ProcessId, std::vector<std::string>> command_lines;
  if (auto table = platform::read_process_table()) {
    for (auto& record : *table)
      if (record.command_line) command_lines[record.pid] = std::move(*record.command_line);
  }

  std::vector<platform::ProcessId> candidates;
  for (const platform::ProcessEntry& entry : *processes) {
    const platform::ProcessId id = entry.process_id;
    if (id == self || (exclude && id == excluded)) continue;
    if (!equal_ignoring_ascii_case(entry.exe_file, own_name)) continue;
    const auto path = platform::query_process_image_path(id);
    if (!path)
      return core::fail(fmt::format("cannot identify executable of matching process {}", id));
    if (!equal_ignoring_ascii_case(*path, *own_path)) continue;
    const auto command_line = command_lines.find(id);
    if (command_line == command_lines.end() || command_line->second.empty())
      return core::fail(fmt::format("cannot identify launch role of matching process {}", id));
    if (launched_in_helper_role(command_line->second)) continue;
    if (!equal_ignoring_ascii_case(TRY(user_sid_of(id)), *own_sid)) continue;
    auto session = platform::process_id_to_session_id(id);
    if (!session)
      return core::fail(fmt::format("read process {} session: {}", id,
                                    platform::win32_error_text(session.error().code)));
    if (*session != *own_session) continue;
    candidates.push_back(id);
  }
  if (candidates.empty()) return std::optional<platform::ProcessId>();
  if (candidates.size() > 1)
    return core::fail(fmt::format("multiple matching Velquist processes prevent safe recovery ({})",
                                  candidates.size()));
  const std::int64_t started = TRY(started_at_s(candidates.front()));
  if (now_s - started < unrouted_target_minimum_age_s) return std::optional<platform::ProcessId>();
  return std::optional<platform::ProcessId>(candidates.front());
}

core::Result<std::optional<RecoveryTarget>> open_unrouted_recovery_target(
    std::string_view app_identifier, bool exclude, platform::ProcessId excluded,
    const core::Clock& clock) {
  using None = std::optional<RecoveryTarget>;
  if (locate_existing_single_instance_window(app_identifier)) return None();
  const auto found = TRY(find_matching_primary_process(exclude, excluded, clock));
  if (!found) return None();
  auto process = platform::open_process(
      platform::process_access::synchronize | platform::process_access::query_limited_information,
      *found);
  if (!process)
    return core::fail(fmt::format("open unrouted process {}: {}", *found,
                                  platform::win32_error_text(process.error().code)));
  const std::uint64_t created = TRY(read_process_creation_time(*process));
  TRY(verify_existing_process_identity(*found));
  // A window that came up meanwhile, or another process found now, means the
  // first look is no longer the whole picture.
  if (locate_existing_single_instance_window(app_identifier)) return None();
  const auto again = TRY(find_matching_primary_process(exclude, excluded, clock));
  if (again != found) return None();
  if (TRY(read_process_creation_time(*process)) != created) return None();
  RecoveryTarget target{platform::null_hwnd, created, std::move(*process), *found};
  target.exclude = exclude;
  target.excluded_process_id = excluded;
  return None(std::move(target));
}

}  // namespace velquist_lib::windows_run_mode
