#include <string>

#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/command_bus/command_bus.h"
#include "src/commands/command_bus_ipc.h"

namespace velquist_lib::command_wrappers {

namespace bus = velquist_lib::commands::command_bus;

namespace {

core::Result<bus::CommandBusEmitArgs, core::Json> decode_emit(const shell::Invoke& call) {
  constexpr std::string_view name = "command_bus_emit";
  bus::CommandBusEmitArgs args;
  args.target = TRY(shell::decode_arg<std::string>(call, name, "target"));
  args.id = TRY(shell::decode_arg<std::string>(call, name, "id"));
  args.args = TRY(shell::decode_arg<core::Json>(call, name, "args"));
  args.request_id = TRY(shell::decode_optional_arg<std::string>(call, name, "requestId"));
  args.completion_ack = TRY(shell::decode_optional_arg<bool>(call, name, "completionAck"));
  args.operation_id = TRY(shell::decode_optional_arg<std::string>(call, name, "operationId"));
  args.issued_at_unix_ms = TRY(shell::decode_optional_arg<std::uint64_t>(call, name, "issuedAtUnixMs"));
  return args;
}

core::Result<bus::CommandBusConsumeArgs, core::Json> decode_consume(const shell::Invoke& call) {
  constexpr std::string_view name = "command_bus_consume_sender_proof";
  bus::CommandBusConsumeArgs args;
  args.sender = TRY(shell::decode_arg<std::string>(call, name, "sender"));
  args.sender_proof = TRY(shell::decode_arg<std::string>(call, name, "senderProof"));
  args.request_id = TRY(shell::decode_optional_arg<std::string>(call, name, "requestId"));
  args.operation_id = TRY(shell::decode_optional_arg<std::string>(call, name, "operationId"));
  args.issued_at_unix_ms = TRY(shell::decode_optional_arg<std::uint64_t>(call, name, "issuedAtUnixMs"));
  return args;
}

}  // namespace

void command_bus_emit(shell::Invoke call) {
  auto args = decode_emit(call);
  if (!args) {
    call.responder.reject(std::move(args).error());
    return;
  }
  auto& state = call.app->state<bus::CommandBusAuthState>();
  bus::AppCommandBusWindows windows(*call.app);
  auto sent = bus::command_bus_emit(state, windows, {call.webview_label, call.window_label}, *args);
  if (!sent) {
    call.responder.reject(std::move(sent).error());
    return;
  }
  call.responder.resolve(nullptr);
}

void command_bus_consume_sender_proof(shell::Invoke call) {
  auto args = decode_consume(call);
  if (!args) {
    call.responder.reject(std::move(args).error());
    return;
  }
  auto& state = call.app->state<bus::CommandBusAuthState>();
  bus::AppCommandBusWindows windows(*call.app);
  auto spent = bus::command_bus_consume_sender_proof(state, windows,
                                                     {call.webview_label, call.window_label}, *args);
  if (!spent) {
    call.responder.reject(std::move(spent).error());
    return;
  }
  call.responder.resolve(*spent);
}

}  // namespace velquist_lib::command_wrappers
