#include "src/commands/window/window_frame_ipc.h"

#include <fmt/format.h>

#include "src/window_behaviour/translation_blur_hide.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/window_behaviour/window_no_activate.h"
#include "src/platform/windowing.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;

namespace {

core::Json frame_state_json(const cw::WindowFocusState& state) {
  core::Json json = core::Json::object();
  json["label"] = state.label;
  json["visible"] = state.visible;
  json["focused"] = state.focused;
  json["maximized"] = state.maximized;
  return json;
}

std::string window_not_found(std::string_view label) { return fmt::format("Window '{}' not found", label); }

bool has_window(shell::App& app, std::string_view label) {
  return app.window(label).has_value() || app.webview_window(label).has_value();
}

void answer_frame_state(shell::Invoke& call, std::string_view label) {
  auto state = cw::read_window_focus_state(*call.app, label);
  if (!state) return call.responder.reject(state.error());
  call.responder.resolve(frame_state_json(*state));
}

}  // namespace

void get_window_frame_state(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  if (!has_window(*call.app, *label)) return call.responder.reject(window_not_found(*label));
  answer_frame_state(call, *label);
}

void toggle_window_maximize(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  shell::App& app = *call.app;
  if (!has_window(app, *label)) return call.responder.reject(window_not_found(*label));
  // A blur decision taken before the frame changed is stale afterwards.
  if (*label == "translation") {
    (void)cw::raise_translation_blur_generation(app.state<cw::TranslationBlurState>());
  } else if (*label == "ocr") {
    app.state<cw::OcrBlurVersion>().value.fetch_add(1);
  }
  auto hwnd = cw::window_handle(app, *label);
  if (!hwnd) return call.responder.reject(hwnd.error());
  platform::show_window(*hwnd, platform::is_zoomed(*hwnd) ? platform::sw::restore : platform::sw::showmaximized);
  if (*label == "translation") {
    const std::uint64_t generation = cw::raise_translation_blur_generation(app.state<cw::TranslationBlurState>());
    cw::decide_translation_blur_hide(app, cw::TranslationBlurSource::maximize_change, generation);
  }
  answer_frame_state(call, *label);
}

void set_window_no_activate(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  // Checked only, as for activate_window.
  auto transition = shell::decode_optional_arg<bool>(call, call.command, "capsuleFocusTransition");
  if (!transition) return call.responder.reject(transition.error());
  if (!has_window(*call.app, *label)) return call.responder.reject(window_not_found(*label));
  auto applied = cw::apply_window_no_activate_style(*call.app, *label);
  if (!applied) return call.responder.reject(applied.error());
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
