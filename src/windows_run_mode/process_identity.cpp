#include "src/windows_run_mode/process_identity.h"

#include <fmt/format.h>

#include "src/platform/kernel_objects.h"
#include "src/platform/process_image_path.h"
#include "src/platform/system_messages.h"
#include "src/platform/windowing.h"

namespace velquist_lib::windows_run_mode {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

core::Result<std::uint64_t> read_process_creation_time(const platform::ProcessHandle& process) {
  auto created = platform::get_process_creation_time(process);
  if (!created)
    return core::fail("read existing process creation time: " +
                      platform::win32_error_text(created.error().code));
  return *created;
}

core::Result<std::string> read_process_user_sid(platform::ProcessId process_id) {
  auto process =
      platform::open_process(platform::process_access::query_limited_information, process_id);
  if (!process)
    return core::fail(fmt::format("open process {} for token query: {}", process_id,
                                  platform::win32_error_text(process.error().code)));
  auto sid = platform::get_process_user_sid(*process);
  if (!sid) {
    if (sid.error().step != platform::UserSidStep::open_token)
      return core::fail(platform::user_sid_failure_text(sid.error()));
    return core::fail(fmt::format("open process {} token: {}", process_id,
                                  platform::win32_error_text(sid.error().last_error)));
  }
  return *sid;
}

core::Status verify_existing_process_identity(platform::ProcessId process_id) {
  const auto theirs = platform::query_process_image_path(process_id);
  if (!theirs) return core::fail("read existing process executable");
  // This process's own image as the same call reads it, so both paths have one form.
  const auto ours = platform::query_process_image_path(platform::get_current_process_id());
  if (!ours)
    return core::fail("read current executable: " +
                      platform::win32_error_text(platform::error_code::access_denied));
  if (!equal_ignoring_ascii_case(*theirs, *ours))
    return core::fail("existing single-instance process has a different executable");

  const std::string their_sid = TRY(read_process_user_sid(process_id));
  auto our_sid = platform::current_process_user_sid();
  if (!our_sid) return core::fail(platform::user_sid_failure_text(our_sid.error()));
  if (!equal_ignoring_ascii_case(their_sid, *our_sid))
    return core::fail("existing single-instance process belongs to another user");

  auto their_session = platform::process_id_to_session_id(process_id);
  if (!their_session)
    return core::fail("read existing process session: " +
                      platform::win32_error_text(their_session.error().code));
  auto our_session = platform::process_id_to_session_id(platform::get_current_process_id());
  if (!our_session)
    return core::fail("read current process session: " +
                      platform::win32_error_text(our_session.error().code));
  if (*their_session != *our_session)
    return core::fail("existing single-instance process belongs to another session");
  return {};
}

}  // namespace velquist_lib::windows_run_mode
