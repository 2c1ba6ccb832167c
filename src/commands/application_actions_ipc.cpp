#include "src/commands/application_actions_ipc.h"

#include <stop_token>

#include "src/application_actions/application_actions.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::application_actions {

namespace {

// The router, the host that reveals the main window, and the app's runtime
// whose stop abandons a delivery still waiting.
struct ApplicationActionsContext {
  aa::ApplicationActionRouter& router;
  aa::ApplicationActionHost& host;
  shell::App& app;
};

// The arguments as the page sent them: the router commands read them with
// texts of their own; bytes read as no arguments.
struct RouterArgs {
  core::Json arguments = core::Json::object();
};
shell::ArgStatus read_args(const shell::ArgReader& in, RouterArgs& args) {
  if (const core::Json* sent = in.arguments()) args.arguments = *sent;
  return {};
}

using Context = ApplicationActionsContext;
using RouterCommand = CommandReply (*)(aa::ApplicationActionRouter&, std::string_view,
                                       const core::Json&);

// The four router rows share one body.
template <RouterCommand command>
struct OnRouter {
  CommandReply operator()(Context& context, RouterArgs args, const shell::CallFacts& facts) const {
    return command(context.router, facts.webview_label, args.arguments);
  }
};

// A delivery waits for the renderer, so the open rows run where blocking is
// allowed.
core::Result<core::Json, core::Json> delivered(core::Status status) {
  if (!status) return core::fail(core::Json(status.error()));
  return core::Json();
}

constexpr shell::RunsOn here = shell::RunsOn::arrival;
constexpr shell::RunsOn pool = shell::RunsOn::blocking_pool;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("application_actions")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        return Context{
            .router = *TRY(shell::registered<aa::ApplicationActionRouter>(app)),
            .host = *TRY(shell::registered<aa::ApplicationActionHostState>(app))->host,
            .app = app,
        };
      })
      .row<RouterArgs>("application_action_router_ready", here,
                       OnRouter<&application_action_router_ready>{})
      .row<RouterArgs>("application_action_startup_failed", here,
                       OnRouter<&application_action_startup_failed>{})
      .row<RouterArgs>("application_action_router_update_display_model", here,
                       OnRouter<&application_action_router_update_display_model>{})
      .row<RouterArgs>("application_action_router_ack", here,
                       OnRouter<&application_action_router_ack>{})
      .row<RouterArgs>(
          "open_application_action", pool,
          [](Context& context, RouterArgs args) -> core::Result<core::Json, core::Json> {
            const aa::ApplicationActionId action =
                TRY(decode_open_application_action(args.arguments));
            return delivered(aa::deliver_application_action(context.router, context.host, action,
                                                            aa::RevealIntent::in_app_action,
                                                            context.app.runtime().stop_token()));
          })
      .row<RouterArgs>(
          "open_main_destination", pool,
          [](Context& context, RouterArgs args) -> core::Result<core::Json, core::Json> {
            const aa::MainDestination destination =
                TRY(decode_open_main_destination(args.arguments));
            return delivered(open_main_at_destination(context.router, context.host, destination,
                                                      context.app.runtime().stop_token()));
          })
      .done();
}

}  // namespace velquist_lib::commands::application_actions
