#include "src/commands/window/light_window_reveal_ipc.h"

#include <fmt/format.h>

#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/window_behaviour/lifecycle_arguments.h"
#include "src/window_behaviour/light_window_reveal.h"
#include "src/window_behaviour/show_window_by_label.h"
#include "src/window_behaviour/window_handle.h"
#include "src/platform/windowing.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;

namespace {

constexpr std::string_view capsule_label = "capsule";

std::string window_not_found(std::string_view label) { return fmt::format("Window '{}' not found", label); }

core::Result<cw::LogicalFrame, core::Json> decode_frame(const shell::Invoke& call) {
  cw::LogicalFrame frame;
  frame.width = TRY(shell::decode_arg<double>(call, call.command, "width"));
  frame.height = TRY(shell::decode_arg<double>(call, call.command, "height"));
  frame.x = TRY(shell::decode_arg<double>(call, call.command, "x"));
  frame.y = TRY(shell::decode_arg<double>(call, call.command, "y"));
  return frame;
}

// Optional enumeration, record and Context arguments: checked, not kept.
core::Result<void, core::Json> check_optional(const shell::Invoke& call, std::string_view key,
                                              core::Result<void, std::string> (*check)(const core::Json&)) {
  auto value = TRY(shell::decode_optional_arg<core::Json>(call, call.command, key));
  if (!value) return {};
  if (auto checked = check(*value); !checked) return core::fail(shell::invalid_args(call.command, key, checked.error()));
  return {};
}

core::Result<void, std::string> check_reveal_intent(const core::Json& value) {
  TRY(cw::read_unit_variant(value, cw::reveal_intent_names(), "RevealIntent"));
  return {};
}

struct GuardedFrameArgs {
  std::string label;
  cw::LogicalFrame frame;
  cw::ExpectedLifecycle expected;
};

core::Result<GuardedFrameArgs, core::Json> decode_guarded_frame(const shell::Invoke& call, bool reveal) {
  GuardedFrameArgs args;
  args.label = TRY(shell::decode_arg<std::string>(call, call.command, "label"));
  args.frame = TRY(decode_frame(call));
  args.expected = TRY(decode_expected_lifecycle(call));
  if (reveal) {
    (void)TRY(shell::decode_arg<bool>(call, call.command, "commitReveal"));
    TRY(check_optional(call, "preparedRevealRequest", &cw::check_reveal_request));
    TRY(check_optional(call, "revealIntent", &check_reveal_intent));
    (void)TRY(shell::decode_optional_arg<bool>(call, call.command, "requiresKeyboardFocus"));
  }
  TRY(check_optional(call, "diagnostics", &cw::check_diagnostics_context));
  return args;
}

void answer_record(shell::Invoke& call, const std::optional<cw::WindowLifecycleRecord>& record) {
  call.responder.resolve(record ? core::Json(*record) : core::Json(nullptr));
}

}  // namespace

void show_light_window(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  auto topmost = shell::decode_optional_arg<bool>(call, call.command, "topmost");
  if (!topmost) return call.responder.reject(topmost.error());
  if (auto intent = check_optional(call, "revealIntent", &check_reveal_intent); !intent) {
    return call.responder.reject(intent.error());
  }
  auto focus = shell::decode_optional_arg<bool>(call, call.command, "requiresKeyboardFocus");
  if (!focus) return call.responder.reject(focus.error());
  // A keyboard-focused show is the explicit edit-focus road's, not this one's.
  if (focus->value_or(false)) {
    return call.responder.reject("show_light_window cannot replace the existing explicit edit-focus transition");
  }
  auto shown = cw::show_window_by_label(*call.app, *label, topmost->value_or(true), 0);
  if (!shown) return call.responder.reject(shown.error());
  answer_record(call, *shown);
}

void position_and_reveal_light_window(shell::Invoke call) {
  auto label = shell::decode_arg<std::string>(call, call.command, "label");
  if (!label) return call.responder.reject(label.error());
  auto frame = decode_frame(call);
  if (!frame) return call.responder.reject(frame.error());
  if (auto commit = shell::decode_arg<bool>(call, call.command, "commitReveal"); !commit) {
    return call.responder.reject(commit.error());
  }
  if (auto request = check_optional(call, "preparedRevealRequest", &cw::check_reveal_request); !request) {
    return call.responder.reject(request.error());
  }
  if (auto context = check_optional(call, "diagnostics", &cw::check_diagnostics_context); !context) {
    return call.responder.reject(context.error());
  }
  shell::App& app = *call.app;
  if (!app.window(*label)) return call.responder.reject(window_not_found(*label));
  const cw::WindowLifecycleRecord record = cw::begin_window_show_lifecycle(app, *label, false, 0);
  application_window_runtime::observe_window_visibility(app, *label, true);
  if (auto revealed = cw::place_and_reveal_light_window(app, *label, *frame); !revealed) {
    // The advance stays unpublished (a later guarded request with the old
    // version is stale); the runtime hears what the failure left on screen.
    if (auto hwnd = cw::window_handle(app, *label); hwnd && !platform::is_window_visible(*hwnd)) {
      application_window_runtime::observe_window_visibility(app, *label, false);
    }
    return call.responder.reject(revealed.error());
  }
  cw::publish_window_lifecycle_record(app, record);
  answer_record(call, record);
}

void position_and_reveal_light_window_if_lifecycle_current(shell::Invoke call) {
  auto args = decode_guarded_frame(call, true);
  if (!args) return call.responder.reject(args.error());
  if (args->label != capsule_label) {
    return call.responder.reject("guarded light-window reveal only supports the shared capsule host");
  }
  if (!call.app->window(capsule_label)) return call.responder.reject(window_not_found(capsule_label));
  auto revealed = cw::reveal_light_window_if_current(*call.app, args->label, args->frame, args->expected);
  if (!revealed) return call.responder.reject(revealed.error());
  answer_record(call, *revealed);
}

void set_light_window_geometry_if_lifecycle_current(shell::Invoke call) {
  auto args = decode_guarded_frame(call, false);
  if (!args) return call.responder.reject(args.error());
  if (args->label != capsule_label) {
    return call.responder.reject("guarded light-window geometry only supports the shared capsule host");
  }
  if (!call.app->window(capsule_label)) return call.responder.reject(window_not_found(capsule_label));
  auto applied = cw::set_light_window_geometry_if_current(*call.app, args->label, args->frame, args->expected);
  if (!applied) return call.responder.reject(applied.error());
  call.responder.resolve(*applied);
}

}  // namespace velquist_lib::command_wrappers
