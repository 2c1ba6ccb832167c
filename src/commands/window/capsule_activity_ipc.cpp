#include "src/commands/window/capsule_activity_ipc.h"

#include <cstdint>
#include <string>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/core/utf.h"

namespace velquist_lib::commands::window::capsule_activity {

namespace {

namespace awr = application_window_runtime;

constexpr std::string_view capsule_owner_prefix = "capsule-executable:";

// The window runtime whose leases these are; the app for the lease effects.
struct CapsuleActivityContext {
  shell::App& app;
  awr::ApplicationWindowRuntime& runtime;
};

core::Status require_capsule_caller(const shell::CallFacts& facts) {
  if (facts.webview_label != "capsule")
    return core::fail(facts.command + " is only available from capsule");
  return {};
}

// Whether the lease was taken by a capsule executable.
core::Result<bool> is_capsule_lease(awr::ApplicationWindowRuntime& runtime,
                                    std::uint64_t lease_id) {
  auto state = TRY(runtime.runtime_state.lock_or_fail(awr::runtime_state_poisoned_text));
  auto lease = state->leases.find(lease_id);
  if (lease == state->leases.end()) return false;
  return lease->second.kind == awr::WindowKind::capsule && lease->second.owner &&
         lease->second.owner->starts_with(capsule_owner_prefix);
}

struct BeginArgs {
  std::string executable_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, BeginArgs& args) {
  return in.read({{"executableId", args.executable_id}});
}

struct FinishArgs {
  std::uint64_t activity_lease_id = 0;
};
shell::ArgStatus read_args(const shell::ArgReader& in, FinishArgs& args) {
  return in.read({{"activityLeaseId", args.activity_lease_id}});
}

using Context = CapsuleActivityContext;
constexpr shell::RunsOn here = shell::RunsOn::arrival;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("capsule_activity")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        return Context{app, *TRY(shell::registered<awr::ApplicationWindowRuntime>(app))};
      })
      .row<BeginArgs>(
          "begin_capsule_window_activity", here,
          [](Context& context, BeginArgs args,
             const shell::CallFacts& facts) -> core::Result<core::Json> {
            TRY(require_capsule_caller(facts));
            const std::string executable(core::trim_unicode_white_space(args.executable_id));
            if (executable.empty() || executable.size() > max_capsule_executable_id_bytes) {
              return core::fail("capsule executable id is invalid");
            }
            return core::Json(TRY(awr::begin_admitted_window_activity_lease(
                context.app, context.runtime, awr::WindowKind::capsule,
                std::string(capsule_owner_prefix) + executable)));
          })
      .row<FinishArgs>("finish_capsule_window_activity", here,
                       [](Context& context, FinishArgs args,
                          const shell::CallFacts& facts) -> core::Result<core::Json> {
                         TRY(require_capsule_caller(facts));
                         // Lease ids are sequential: the capsule page must not end the leases other
                         // windows hold and so force their eviction.
                         if (!TRY(is_capsule_lease(context.runtime, args.activity_lease_id)))
                           return core::Json(nullptr);
                         TRY(awr::end_window_activity_lease(context.app, context.runtime,
                                                            args.activity_lease_id));
                         return core::Json(nullptr);
                       })
      .done();
}

}  // namespace velquist_lib::commands::window::capsule_activity
