#include "src/commands/selection_resolve/selection_resolve_ipc.h"

#include "src/commands/selection_resolve/selection_capture_job.h"
#include "src/commands/window/window_handle.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/selection_capture/selection_capture_state.h"
#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"

namespace velquist_lib::command_wrappers {

namespace sr = velquist_lib::commands::selection_resolve;
namespace cb = velquist_lib::commands::clipboard;

namespace {

// The states live as long as the app, which outlives its blocking tasks.
cb::CopyCaptureContext live_capture_context(shell::App& app) {
  cb::CopyCaptureContext context;
  if (auto* hooks = app.try_state<hooks::InputHookRuntime>()) context.ctrl_c.keyboard.cache = &hooks->modifiers();
  context.ctrl_c.suppress_capsule_triggers = [&app] {
    if (auto* selection = app.try_state<selection_capture::SelectionCaptureState>())
      selection->pipeline().suppress_capsule_triggers();
  };
  if (app.window("main")) {
    if (auto main = commands::window::window_handle(app, "main")) context.ctrl_c.restore_owner = *main;
  }
  context.copy.keyboard = context.ctrl_c.keyboard;
  context.copy.suppress_capsule_triggers = context.ctrl_c.suppress_capsule_triggers;
  context.copy.restore_owner = context.ctrl_c.restore_owner;
  context.probe_focused_uia = [&app]() -> std::optional<std::string> {
    auto* selection = app.try_state<selection_capture::SelectionCaptureState>();
    if (!selection) return std::nullopt;
    auto read = selection->focused_probe().capture_selection_via_uia(false, std::nullopt);
    return read.text;
  };
  return context;
}

}  // namespace

void resolve_selection_capture(shell::Invoke call) {
  constexpr std::string_view command = "resolve_selection_capture";
  auto raw = shell::decode_arg<core::Json>(call, command, "request");
  if (!shell::decoded_or_rejected(call, raw)) return;
  auto request = sr::selection_resolve_request_from_json(*raw);
  if (!request) {
    call.responder.reject(shell::invalid_args(command, "request", request.error()));
    return;
  }
  std::string diagnostic_id = sr::settle_selection_diagnostic_id(request->diagnostic_id);
  request->diagnostic_id = diagnostic_id;
  cb::CopyCaptureContext context = live_capture_context(*call.app);
  shell::answer_on_blocking_pool(call, "resolve selection capture",
                                 [request = std::move(*request), diagnostic_id = std::move(diagnostic_id),
                                  context = std::move(context)]() -> core::Result<core::Json> {
                                   return sr::to_json(sr::run_selection_capture(request, diagnostic_id, context));
                                 });
}

}  // namespace velquist_lib::command_wrappers
