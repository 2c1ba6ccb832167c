#include "src/commands/command_bus_ipc.h"

#include <string>
#include <utility>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/command_bus/command_bus.h"

namespace velquist_lib::commands::command_bus {

namespace awr = application_window_runtime;

shell::ArgStatus read_args(const shell::ArgReader& in, CommandBusEmitArgs& args) {
  return in.read({{"target", args.target},
                  {"id", args.id},
                  {"args", args.args},
                  {"requestId", args.request_id},
                  {"completionAck", args.completion_ack},
                  {"operationId", args.operation_id},
                  {"issuedAtUnixMs", args.issued_at_unix_ms}});
}

shell::ArgStatus read_args(const shell::ArgReader& in, CommandBusConsumeArgs& args) {
  return in.read({{"sender", args.sender},
                  {"senderProof", args.sender_proof},
                  {"requestId", args.request_id},
                  {"operationId", args.operation_id},
                  {"issuedAtUnixMs", args.issued_at_unix_ms}});
}

namespace {

// The proofs and the app's webviews, found once.
struct CommandBusContext {
  CommandBusAuthState& state;
  AppCommandBusWindows windows;
};

BusCaller caller_of(const shell::CallFacts& facts) {
  return {facts.webview_label, facts.window_label};
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<CommandBusContext>("command_bus")
      .resolved_by([](shell::App& app) -> core::Result<CommandBusContext> {
        auto* runtime = TRY(shell::registered<awr::ApplicationWindowRuntime>(app));
        // Hosts as the window runtime binds them: a released window is off the bus.
        WindowHostResolver resolver = [runtime](std::string_view label) {
          return awr::resolve_active_window_host_label(*runtime, label);
        };
        return CommandBusContext{*TRY(shell::registered<CommandBusAuthState>(app)),
                                 AppCommandBusWindows(app, std::move(resolver))};
      })
      .row<CommandBusEmitArgs>(
          "command_bus_emit", shell::RunsOn::runtime,
          [](CommandBusContext& context, CommandBusEmitArgs args,
             const shell::CallFacts& facts) -> core::Result<core::Json> {
            TRY(command_bus_emit(context.state, context.windows, caller_of(facts), args));
            return core::Json(nullptr);
          })
      .row<CommandBusConsumeArgs>("command_bus_consume_sender_proof", shell::RunsOn::runtime,
                                  [](CommandBusContext& context, CommandBusConsumeArgs args,
                                     const shell::CallFacts& facts) -> core::Result<core::Json> {
                                    return core::Json(TRY(command_bus_consume_sender_proof(
                                        context.state, context.windows, caller_of(facts), args)));
                                  })
      .done();
}

}  // namespace velquist_lib::commands::command_bus
