#include "src/commands/window/window_visibility_ipc.h"

#include "src/window_behaviour/guarded_window_bodies.h"
#include "src/window_behaviour/show_window_by_label.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;

namespace {

void answer_hide(shell::Invoke& call, bool with_record) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  auto hidden = cw::hide_window_on_window_thread(*call.app, *label);
  if (!hidden) return call.responder.reject(hidden.error());
  if (with_record) return call.responder.resolve(core::Json(*hidden));
  call.responder.resolve(nullptr);
}

}  // namespace

core::Result<std::uint8_t, std::string> decode_open_intent(const std::optional<core::Json>& value) {
  if (!value || value->is_null()) return 0;
  if (value->is_string()) {
    if (value->get<std::string>() == "explicitOpen") return 1;
    return core::fail("unknown variant `" + value->get<std::string>() + "`, expected `explicitOpen`");
  }
  if (value->is_object()) {
    if (value->size() == 1 && value->contains("explicitOpen") && (*value)["explicitOpen"].is_null()) return 1;
    return core::fail(std::string("invalid value: expected a map with the single key `explicitOpen` and no value"));
  }
  return core::fail(std::string("invalid type: expected enum WindowOpenIntent"));
}

void hide_window(shell::Invoke call) { answer_hide(call, false); }

void hide_window_with_lifecycle(shell::Invoke call) { answer_hide(call, true); }

void show_window_no_activate(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  auto topmost = shell::decode_optional_arg<core::Json>(call, call.command, "topmost");
  if (!topmost) return call.responder.reject(topmost.error());
  // Absent or null keeps the window topmost.
  bool keep_topmost = true;
  if (*topmost && !(*topmost)->is_null()) {
    if (!(*topmost)->is_boolean()) {
      return call.responder.reject(shell::invalid_args(call.command, "topmost", "invalid type: expected a boolean"));
    }
    keep_topmost = (*topmost)->get<bool>();
  }
  auto intent_value = shell::decode_optional_arg<core::Json>(call, call.command, "openIntent");
  if (!intent_value) return call.responder.reject(intent_value.error());
  auto intent = decode_open_intent(*intent_value);
  if (!intent) return call.responder.reject(shell::invalid_args(call.command, "openIntent", intent.error()));
  auto shown = cw::show_window_by_label(*call.app, *label, keep_topmost, *intent);
  if (!shown) return call.responder.reject(shown.error());
  call.responder.resolve(core::Json(*shown));
}

}  // namespace velquist_lib::command_wrappers
