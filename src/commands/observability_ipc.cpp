#include "src/commands/observability_ipc.h"

#include "src/observability/observability_state.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::observability {

namespace {

namespace obs = velquist_lib::observability;

// The consent flag, the settings store's write and the app that announces a
// change to every window.
struct ConsentContext {
  shell::App& app;
  obs::NativeObservabilityState& state;
  obs::ObservabilityCommandContext& settings;
};

// Events to every window; the shell says why one could not be delivered.
obs::BroadcastEvent broadcast_of(shell::App& app) {
  return [&app](std::string_view event, const core::Json& payload) -> core::Status {
    return app.emit(event, payload);
  };
}

struct ConsentArgs {
  bool enabled = false;
};
shell::ArgStatus read_args(const shell::ArgReader& in, ConsentArgs& args) {
  return in.read({{"enabled", args.enabled}});
}

using Context = ConsentContext;
constexpr shell::RunsOn here = shell::RunsOn::arrival;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("observability")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        return Context{
            .app = app,
            .state = *TRY(shell::registered<obs::NativeObservabilityState>(app)),
            .settings = *TRY(shell::registered<obs::ObservabilityCommandContext>(app)),
        };
      })
      .row<shell::NoArgs>("get_observability_consent", here,
                          [](Context& context, shell::NoArgs) -> core::Result<core::Json> {
                            return obs::get_observability_consent(context.state);
                          })
      .row<ConsentArgs>("set_observability_consent", here,
                        [](Context& context, ConsentArgs args) {
                          return obs::set_observability_consent(
                              context.state, args.enabled, context.settings.patch_settings_store,
                              broadcast_of(context.app));
                        })
      .done();
}

}  // namespace velquist_lib::commands::observability
