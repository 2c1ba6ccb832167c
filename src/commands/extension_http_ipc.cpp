#include <string>
#include <utility>

#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"
#include "src/extension_http/extension_http.h"
#include "src/core/json_decode.h"
#include "src/commands/extension_http_ipc.h"

namespace velquist_lib::command_wrappers {

namespace eh = velquist_lib::commands::extension_http;

namespace {

eh::ExtensionHttpFallbackState* fallback_state(shell::Invoke& call) {
  auto* state = call.app->try_state<eh::ExtensionHttpFallbackState>();
  if (state == nullptr) call.responder.reject("`" + call.command + "` needs ExtensionHttpFallbackState, not registered");
  return state;
}

eh::Reply reply_to(const shell::Responder& responder) {
  return [responder](core::Result<core::Json> outcome) {
    if (!outcome) return responder.reject(std::move(outcome).error());
    responder.resolve(std::move(*outcome));
  };
}

}  // namespace

void extension_http_fallback_request(shell::Invoke call) {
  auto request_id = shell::decode_arg<std::string>(call, call.command, "requestId");
  if (!shell::decoded_or_rejected(call, request_id)) return;
  auto member = shell::find_argument(call, call.command, "request", false);
  if (!shell::decoded_or_rejected(call, member)) return;
  auto request = core::decode_json<eh::ExtensionHttpFallbackRequest>(**member);
  if (!request) return call.responder.reject(shell::invalid_args(call.command, "request", request.error().text()));
  auto* state = fallback_state(call);
  if (state == nullptr) return;
  eh::extension_http_fallback_request(*state, std::move(*request_id), std::move(*request), reply_to(call.responder));
}

void extension_http_fallback_cancel_request(shell::Invoke call) {
  auto request_id = shell::decode_arg<std::string>(call, call.command, "requestId");
  if (!shell::decoded_or_rejected(call, request_id)) return;
  auto* state = fallback_state(call);
  if (state == nullptr) return;
  reply_to(call.responder)(eh::extension_http_fallback_cancel_request(*state, *request_id));
}

void extension_http_fallback_read_body(shell::Invoke call) {
  auto id = shell::decode_arg<std::string>(call, call.command, "bodyStreamId");
  if (!shell::decoded_or_rejected(call, id)) return;
  auto* state = fallback_state(call);
  if (state == nullptr) return;
  eh::extension_http_fallback_read_body(*state, std::move(*id), reply_to(call.responder));
}

void extension_http_fallback_cancel_body(shell::Invoke call) {
  auto id = shell::decode_arg<std::string>(call, call.command, "bodyStreamId");
  if (!shell::decoded_or_rejected(call, id)) return;
  auto* state = fallback_state(call);
  if (state == nullptr) return;
  reply_to(call.responder)(eh::extension_http_fallback_cancel_body(*state, *id));
}

}  // namespace velquist_lib::command_wrappers
