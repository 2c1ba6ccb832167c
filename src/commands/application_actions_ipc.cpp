#include "src/commands/application_actions_ipc.h"

#include "src/application_actions/application_actions.h"
#include "src/shell/app.h"
#include "src/shell/command_answer.h"

namespace velquist_lib::command_wrappers {

namespace {

namespace aa = velquist_lib::application_actions;
namespace actions = velquist_lib::commands::application_actions;

using RouterCommand = actions::CommandReply (*)(aa::ApplicationActionRouter&, std::string_view, const core::Json&);

const core::Json& arguments_of(const shell::Invoke& call) {
  static const core::Json none = core::Json::object();
  const core::Json* arguments = call.arguments();
  return arguments ? *arguments : none;
}

void run_router_command(shell::Invoke call, RouterCommand command) {
  auto& router = call.app->state<aa::ApplicationActionRouter>();
  call.responder.respond(command(router, call.webview_label, arguments_of(call)));
}

// The delivery waits for the renderer, so it runs where blocking is allowed.
void deliver_on_blocking_pool(const shell::Invoke& call, std::function<core::Status(aa::ApplicationActionRouter&,
                                                                                      aa::ApplicationActionHost&,
                                                                                      std::stop_token)> deliver) {
  shell::App& app = *call.app;
  shell::answer_on_blocking_pool(call, "application-action", [&app, deliver = std::move(deliver)]() -> core::Result<core::Json> {
    auto& router = app.state<aa::ApplicationActionRouter>();
    auto host = app.state<aa::ApplicationActionHostState>().host;
    TRY(deliver(router, *host, app.runtime().stop_token()));
    return core::Json();
  });
}

}  // namespace

void application_action_router_ready(shell::Invoke call) {
  run_router_command(std::move(call), &actions::application_action_router_ready);
}

void application_action_startup_failed(shell::Invoke call) {
  run_router_command(std::move(call), &actions::application_action_startup_failed);
}

void application_action_router_update_display_model(shell::Invoke call) {
  run_router_command(std::move(call), &actions::application_action_router_update_display_model);
}

void application_action_router_ack(shell::Invoke call) {
  run_router_command(std::move(call), &actions::application_action_router_ack);
}

void open_application_action(shell::Invoke call) {
  auto action = actions::decode_open_application_action(arguments_of(call));
  if (!shell::decoded_or_rejected(call, action)) return;
  deliver_on_blocking_pool(call, [action = *action](auto& router, auto& host, std::stop_token stop) {
    return aa::deliver_application_action(router, host, action, aa::RevealIntent::in_app_action, stop);
  });
}

void open_main_destination(shell::Invoke call) {
  auto destination = actions::decode_open_main_destination(arguments_of(call));
  if (!shell::decoded_or_rejected(call, destination)) return;
  deliver_on_blocking_pool(call, [destination = *destination](auto& router, auto& host, std::stop_token stop) {
    return actions::open_main_at_destination(router, host, destination, stop);
  });
}

}  // namespace velquist_lib::command_wrappers
