#include "src/commands/selection_resolve/selection_resolve_ipc.h"

#include "src/selection_resolve/selection_capture_job.h"
#include "src/application_window_runtime/capsule_focus_boundary.h"
#include "src/copy_capture/copy_timeout_observation.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/translation_foreground_observer.h"
#include "src/window_behaviour/window_handle.h"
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
  if (auto* hooks = app.try_state<hooks::InputHookRuntime>()) {
    context.ctrl_c.keyboard = commands::shortcut::KeyboardSides{
        &hooks->modifiers(), &hooks->keyboard_hook().copy_key_observation(), &hooks->keyboard_hook_running_flag()};
  }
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
  context.retry_double_click_uia = [&app](std::optional<std::uint64_t> age_ms) -> std::optional<std::string> {
    auto* selection = app.try_state<selection_capture::SelectionCaptureState>();
    if (!selection) return std::nullopt;
    return selection->focused_probe().retry_double_click_uia_capture(std::nullopt, age_ms);
  };
  if (auto* boundary = app.try_state<application_window_runtime::CapsuleFocusBoundary>())
    context.capsule = cb::capsule_focus_view(*boundary);
  return context;
}

// The copy time-out observation reads the hooks' counters and the
// foreground observer, and samples on the asynchronous pool.
void configure_copy_timeout_observer(shell::App& app) {
  cb::copy_timeout_observer().configure(
      [&app](cb::CopyTimeoutSample& sample) {
        if (auto* hooks = app.try_state<hooks::InputHookRuntime>()) {
          sample.input_revision = hooks->counters().hook_event_counter.load();
          sample.own_input_revision = hooks->counters().own_injected_key_counter.load();
          sample.input_epoch = hooks->continuity().stable_open_epoch();
          sample.keyboard_hook_running = hooks->keyboard_hook_running();
          sample.mouse_hook_running = hooks->mouse_hook_running();
        }
        sample.foreground_revision = commands::window::translation_foreground_change_count(app);
        sample.foreground_hook_running = commands::window::translation_foreground_observer_registered(app);
      },
      [&app](std::chrono::milliseconds pause, std::function<void()> task) {
        (void)app.runtime().run_after(pause, std::move(task));
      });
}

sr::CheckpointSources checkpoint_sources(shell::App& app) {
  sr::CheckpointSources sources;
  auto* selection = app.try_state<selection_capture::SelectionCaptureState>();
  auto* hooks = app.try_state<hooks::InputHookRuntime>();
  if (!selection || !hooks) return sources;
  sources.checkpoint = [selection] { return selection->checkpoints().checkpoint(); };
  sources.current_epoch = [hooks] { return hooks->continuity().stable_open_epoch(); };
  sources.recent_context = [selection] { return selection->recent_context().copy(); };
  sources.record = [selection](std::uint64_t epoch, selection_capture::SelectionCheckpointInput input) {
    return selection->checkpoints().record_selection_checkpoint(epoch, false, std::move(input));
  };
  sources.capsule = [&app] { return commands::window::capsule_window_handle(app); };
  return sources;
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
  configure_copy_timeout_observer(*call.app);
  // A late-response observation of an earlier capture ends with this request.
  cb::copy_timeout_observer().claim("request-received");
  std::string diagnostic_id = sr::settle_selection_diagnostic_id(request->diagnostic_id);
  request->diagnostic_id = diagnostic_id;
  sr::SelectionJobStart start;
  start.timing = diagnostic_logging::start_native_ipc_timing(command, diagnostic_id, request->requested_at);
  sr::log_selection_request_received(*request);
  cb::CopyCaptureContext context = live_capture_context(*call.app);
  start.queued_at = context.copy.clock->monotonic();
  shell::answer_on_blocking_pool(call, "resolve selection capture",
                                 [request = std::move(*request), diagnostic_id = std::move(diagnostic_id),
                                  context = std::move(context), checkpoints = checkpoint_sources(*call.app),
                                  start = std::move(start)]() mutable -> core::Result<core::Json> {
                                   return sr::to_json(sr::run_selection_capture(request, diagnostic_id, context,
                                                                                checkpoints, std::move(start)));
                                 });
}

}  // namespace velquist_lib::command_wrappers
