#include "src/commands/windows_run_mode_ipc.h"

#include <string>

#include "src/client_kv_store/client_kv_store_frame.h"
#include "src/shell/app.h"
#include "src/windows_run_mode/run_mode_commands.h"
#include "src/windows_run_mode/run_mode_handoff.h"
#include "src/windows_run_mode/single_instance_owner.h"
#include "src/windows_run_mode/transition_parent.h"
#include "src/windows_run_mode/windows_run_mode_state.h"

namespace velquist_lib::commands::windows_run_mode {

namespace {

namespace wrm = velquist_lib::windows_run_mode;
namespace kv_commands = velquist_lib::commands::client_kv_store;

struct RunModeContext {
  wrm::WindowsRunModeState* state = nullptr;
  const kv_commands::ClientKvStoreCommandContext* store = nullptr;
  std::string identifier;
  const wrm::ProductRuntimeControl* runtime = nullptr;
  const wrm::SingleInstanceOwnerState* owner = nullptr;

  // Only a started primary has the product runtime a transition hands over.
  core::Result<wrm::TransitionServices> services() const {
    if (runtime == nullptr || owner == nullptr)
      return core::fail(std::string("Windows run-mode transition is not available in this start"));
    return wrm::TransitionServices{identifier, &store->store, runtime, owner};
  }
};

core::Status only_main(std::string_view command, const shell::CallFacts& facts) {
  if (facts.window_label == "main") return {};
  return core::fail(std::string(command) +
                    " is only available to main; caller=" + facts.window_label);
}

struct SaveArgs {
  wrm::WindowsRunMode target = wrm::WindowsRunMode::ordinary;
};
shell::ArgStatus read_args(const shell::ArgReader& in, SaveArgs& args) {
  return in.read({{"target", args.target}});
}

struct AbortArgs {
  std::string transition_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, AbortArgs& args) {
  return in.read({{"transitionId", args.transition_id}});
}

struct BeginArgs {
  wrm::WindowsRunMode target = wrm::WindowsRunMode::ordinary;
  bool persist_preference = false;
};
shell::ArgStatus read_args(const shell::ArgReader& in, BeginArgs& args) {
  return in.read({{"target", args.target}, {"persistPreference", args.persist_preference}});
}

using Context = RunModeContext;
using shell::NoArgs;
constexpr shell::RunsOn here = shell::RunsOn::arrival;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("windows_run_mode")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        return Context{
            .state = TRY(shell::registered<wrm::WindowsRunModeState>(app)),
            .store = TRY(shell::registered<kv_commands::ClientKvStoreCommandContext>(app)),
            .identifier = app.info().identifier,
            .runtime = app.try_state<wrm::ProductRuntimeControl>(),
            .owner = app.try_state<wrm::SingleInstanceOwnerState>(),
        };
      })
      .row<NoArgs>(
          "windows_run_mode_snapshot", here,
          [](Context& context, NoArgs, const shell::CallFacts& facts) -> core::Result<core::Json> {
            TRY(only_main("windows_run_mode_snapshot", facts));
            return wrm::to_json(
                TRY(wrm::snapshot_windows_run_mode(*context.state, context.store->store)));
          })
      .row<SaveArgs>("save_windows_run_mode_preference", here,
                     [](Context& context, SaveArgs args,
                        const shell::CallFacts& facts) -> core::Result<core::Json> {
                       TRY(only_main("save_windows_run_mode_preference", facts));
                       return wrm::to_json(TRY(wrm::save_windows_run_mode_preference(
                           *context.state, context.store->store, context.identifier, args.target)));
                     })
      .row<AbortArgs>("abort_windows_run_mode_transition", here,
                      [](Context& context, AbortArgs args,
                         const shell::CallFacts& facts) -> core::Result<core::Json> {
                        TRY(only_main("abort_windows_run_mode_transition", facts));
                        return core::Json(TRY(wrm::abort_windows_run_mode_transition(
                            *context.state, context.identifier, args.transition_id)));
                      })
      .row<BeginArgs>("begin_windows_run_mode_transition", shell::RunsOn::blocking_pool,
                      [](Context& context, BeginArgs args,
                         const shell::CallFacts& facts) -> core::Result<core::Json> {
                        TRY(only_main("begin_windows_run_mode_transition", facts));
                        const wrm::TransitionServices services = TRY(context.services());
                        return wrm::to_json(TRY(wrm::run_windows_run_mode_transition_parent(
                            services, *context.state, args.target, args.persist_preference)));
                      })
      .row<AbortArgs>("commit_windows_run_mode_transition", shell::RunsOn::blocking_pool,
                      [](Context& context, AbortArgs args,
                         const shell::CallFacts& facts) -> core::Result<core::Json> {
                        TRY(only_main("commit_windows_run_mode_transition", facts));
                        const wrm::TransitionServices services = TRY(context.services());
                        return wrm::to_json(TRY(wrm::run_windows_run_mode_product_handoff(
                            services, *context.state, args.transition_id)));
                      })
      .done();
}

}  // namespace velquist_lib::commands::windows_run_mode
