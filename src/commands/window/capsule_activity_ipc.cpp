#include "src/commands/window/capsule_activity_ipc.h"

#include <string>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace awr = application_window_runtime;

namespace {

constexpr std::string_view capsule_owner_prefix = "capsule-executable:";

std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// Whether the lease was taken by a capsule executable.
core::Result<bool> is_capsule_lease(shell::App& app, std::uint64_t lease_id) {
  auto& runtime = app.state<awr::ApplicationWindowRuntime>();
  auto state = TRY(runtime.runtime_state.lock_or_fail(awr::runtime_state_poisoned_text));
  auto lease = state->leases.find(lease_id);
  if (lease == state->leases.end()) return false;
  return lease->second.kind == awr::WindowKind::capsule && lease->second.owner &&
         lease->second.owner->starts_with(capsule_owner_prefix);
}

}  // namespace

void begin_capsule_window_activity(shell::Invoke call) {
  constexpr std::string_view command = "begin_capsule_window_activity";
  auto id = shell::decode_arg<std::string>(call, command, "executableId");
  if (!id) return call.responder.reject(std::move(id).error());
  if (call.webview_label != "capsule") {
    return call.responder.reject(std::string(command) + " is only available from capsule");
  }
  const std::string executable = trimmed(*id);
  if (executable.empty() || executable.size() > max_capsule_executable_id_bytes) {
    return call.responder.reject("capsule executable id is invalid");
  }
  auto lease = awr::begin_admitted_window_activity_lease(*call.app, awr::WindowKind::capsule,
                                                         std::string(capsule_owner_prefix) + executable);
  if (!lease) return call.responder.reject(lease.error());
  call.responder.resolve(*lease);
}

void finish_capsule_window_activity(shell::Invoke call) {
  constexpr std::string_view command = "finish_capsule_window_activity";
  auto lease_id = shell::decode_arg<std::uint64_t>(call, command, "activityLeaseId");
  if (!lease_id) return call.responder.reject(std::move(lease_id).error());
  if (call.webview_label != "capsule") {
    return call.responder.reject(std::string(command) + " is only available from capsule");
  }
  // Lease ids are sequential: the capsule page must not end the leases other
  // windows hold and so force their eviction.
  auto capsule_lease = is_capsule_lease(*call.app, *lease_id);
  if (!capsule_lease) return call.responder.reject(capsule_lease.error());
  if (!*capsule_lease) return call.responder.resolve(nullptr);
  if (auto ended = awr::end_window_activity_lease(*call.app, *lease_id); !ended) {
    return call.responder.reject(ended.error());
  }
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
