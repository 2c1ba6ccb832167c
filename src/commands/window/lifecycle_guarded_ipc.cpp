#include "src/commands/window/lifecycle_guarded_ipc.h"

#include "src/window_behaviour/guarded_window_bodies.h"
#include "src/window_behaviour/lifecycle_arguments.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;

void hide_window_if_lifecycle_current(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  auto expected = decode_expected_lifecycle(call);
  if (!expected) return call.responder.reject(expected.error());
  auto hidden = cw::hide_guarded_window(*call.app, *label, expected->version, expected->hiding);
  if (!hidden) return call.responder.reject(hidden.error());
  call.responder.resolve(nullptr);
}

void activate_window_if_lifecycle_current(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  auto expected = decode_expected_lifecycle(call);
  if (!expected) return call.responder.reject(expected.error());
  auto activated = cw::activate_guarded_window(*call.app, *label, expected->version, expected->hiding);
  if (!activated) return call.responder.reject(activated.error());
  call.responder.resolve(*activated);
}

void get_window_lifecycle_state(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  const cw::WindowLifecycle published = cw::read_window_lifecycle_state(*call.app, *label);
  call.responder.resolve(core::Json(cw::WindowLifecycleRecord{*label, published}));
}

}  // namespace velquist_lib::command_wrappers
