#include "src/commands/system_integration/updater_ipc.h"

#include "src/application_context/app_configuration.h"
#include "src/shell/app.h"
#include "src/updater/direct_update_check.h"

namespace velquist_lib::commands::system_integration::updater {

namespace up = velquist_lib::updater;

namespace {

// The production build's updater; none in any other build, whose identity
// is refused before the updater would be needed.
struct UpdaterContext {
  up::UpdaterRuntime* runtime = nullptr;
};

struct CheckArgs {
  up::DirectUpdaterCheckRequest request;
};
shell::ArgStatus read_args(const shell::ArgReader& in, CheckArgs& args) {
  return in.read({{"request", args.request}});
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<UpdaterContext>("updater")
      .resolved_by([](shell::App& app) -> core::Result<UpdaterContext> {
        return UpdaterContext{app.try_state<up::UpdaterRuntime>()};
      })
      .row<CheckArgs>("direct_updater_check", shell::RunsOn::blocking_pool,
                      [](UpdaterContext& context, CheckArgs args, const shell::CallFacts& facts) {
                        return up::direct_updater_check(args.request,
                                                        application_context::app_identifier,
                                                        context.runtime, facts.webview_label);
                      })
      .done();
}

}  // namespace velquist_lib::commands::system_integration::updater
