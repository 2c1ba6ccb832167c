#include <string>

#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/plugins/local_command_server/local_command_ipc.h"
#include "src/plugins/local_command_server/local_command_commands.h"

namespace velquist_lib::command_wrappers {

namespace catalog = velquist_lib::plugins::local_command_server;
namespace proofs = velquist_lib::command_proofs;

void local_command_sync_commands(shell::Invoke call) {
  constexpr std::string_view name = "local_command_sync_commands";
  auto& state = call.app->state<catalog::LocalCommandCatalogState>();
  // The caller is checked before the payload is read, so that no other window
  // can make the main thread read a catalogue it may not install.
  if (auto allowed = catalog::check_local_command_sync_caller(call.webview_label); !allowed) {
    call.responder.reject(std::move(allowed).error());
    return;
  }
  auto member = shell::find_argument(call, name, "commands", false);
  if (!member) {
    call.responder.reject(std::move(member).error());
    return;
  }
  auto commands = catalog::read_local_commands(**member);
  if (!commands) {
    call.responder.reject(shell::invalid_args(name, "commands", commands.error()));
    return;
  }
  auto count = catalog::local_command_sync_commands(state, std::move(*commands));
  if (!count) {
    call.responder.reject(std::move(count).error());
    return;
  }
  call.responder.resolve(*count);
}

void local_command_consume_request_proof(shell::Invoke call) {
  constexpr std::string_view name = "local_command_consume_request_proof";
  auto& state = call.app->state<proofs::CommandBusAuthState>();
  auto decoded = [&]() -> core::Result<bool, core::Json> {
    const std::string request_id = TRY(shell::decode_arg<std::string>(call, name, "requestId"));
    const std::string id = TRY(shell::decode_arg<std::string>(call, name, "id"));
    const std::string request_proof = TRY(shell::decode_arg<std::string>(call, name, "requestProof"));
    auto spent = catalog::local_command_consume_request_proof(state, call.webview_label, call.window_label,
                                                              request_id, id, request_proof);
    if (!spent) return core::fail(core::Json(std::move(spent).error()));
    return *spent;
  }();
  if (!decoded) {
    call.responder.reject(std::move(decoded).error());
    return;
  }
  call.responder.resolve(*decoded);
}

}  // namespace velquist_lib::command_wrappers
