#include "src/commands/window/reveal_request_ipc.h"

#include "src/window_behaviour/lifecycle_arguments.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;

void prepare_capsule_reveal_request(shell::Invoke call) {
  auto trigger = shell::decode_arg<std::string>(call, call.command, "trigger");
  if (!trigger) return call.responder.reject(trigger.error());
  auto focus = shell::decode_arg<bool>(call, call.command, "requiresKeyboardFocus");
  if (!focus) return call.responder.reject(focus.error());
  if (!cw::is_capsule_trigger_source(*trigger)) {
    return call.responder.reject("Unknown capsule trigger source '" + *trigger + "'");
  }
  call.responder.resolve(nullptr);
}

void prepare_light_window_reveal_request(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  auto intent = shell::decode_arg<core::Json>(call, call.command, "revealIntent");
  if (!intent) return call.responder.reject(intent.error());
  if (auto read = cw::read_unit_variant(*intent, cw::reveal_intent_names(), "RevealIntent"); !read) {
    return call.responder.reject(shell::invalid_args(call.command, "revealIntent", read.error()));
  }
  auto focus = shell::decode_arg<bool>(call, call.command, "requiresKeyboardFocus");
  if (!focus) return call.responder.reject(focus.error());
  call.responder.resolve(nullptr);
}

void commit_prepared_light_window_reveal(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  auto request = shell::decode_arg<core::Json>(call, call.command, "preparedRevealRequest");
  if (!request) return call.responder.reject(request.error());
  if (auto checked = cw::check_reveal_request(*request); !checked) {
    return call.responder.reject(shell::invalid_args(call.command, "preparedRevealRequest", checked.error()));
  }
  call.responder.reject("prepared application reveal is only available on macOS");
}

}  // namespace velquist_lib::command_wrappers
