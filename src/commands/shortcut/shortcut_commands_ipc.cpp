#include "src/commands/shortcut/shortcut_commands_ipc.h"

#include <cstdint>
#include <optional>
#include <string>

#include "src/editing_shortcuts/shortcut_commands.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/platform/windowing.h"
#include "src/selection_capture/selection_capture_state.h"
#include "src/shell/app.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::shortcut {

namespace {

// The hook's modifier cache and the capsule suppression, when they run, and
// the app whose window a hide names. The states live as long as the app,
// which outlives its blocking tasks.
struct ShortcutCommandContext {
  ShortcutActionContext action;
  shell::App& app;
};

ShortcutCommandContext command_context(shell::App& app) {
  ShortcutCommandContext context{{}, app};
  if (auto* hooks = shell::registered<hooks::InputHookRuntime>(app).value_or(nullptr)) {
    context.action.keyboard.cache = &hooks->modifiers();
  }
  if (auto* selection =
          shell::registered<selection_capture::SelectionCaptureState>(app).value_or(nullptr)) {
    context.action.suppress_capsule_triggers = [selection] {
      selection->pipeline().suppress_capsule_triggers();
    };
  }
  return context;
}

// The target is checked for shape only; the injection does not use it.
core::Result<std::optional<core::Json>, core::JsonError> read_target(const core::Json& json) {
  if (auto shaped = selection_capture::selection_target_from_json(json); !shaped) {
    return core::fail(core::JsonError{.message = std::move(shaped).error()});
  }
  return std::optional<core::Json>(json);
}

struct KeyArgs {
  std::string key;
};
shell::ArgStatus read_args(const shell::ArgReader& in, KeyArgs& args) {
  return in.read({{"key", args.key}});
}

struct HideArgs {
  std::string label;
  std::string key;
  std::optional<core::Json> target;
  std::optional<std::uint64_t> selection_session_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, HideArgs& args) {
  return in.read({{"label", args.label},
                  {"key", args.key},
                  {"target", args.target, &read_target},
                  {"selectionSessionId", args.selection_session_id}});
}

core::Result<core::Json> action_reply(core::Status status) {
  if (!status) return core::fail(std::move(status).error());
  return core::Json(nullptr);
}

using Context = ShortcutCommandContext;
constexpr shell::RunsOn pool = shell::RunsOn::blocking_pool;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("shortcut")
      .resolved_by([](shell::App& app) -> core::Result<Context> { return command_context(app); })
      .fault([](std::string_view, std::string_view what) {
        return core::Json("Task failed: " + std::string(what));
      })
      .row<KeyArgs>("simulate_keyboard_shortcut", pool,
                    [](Context& context, KeyArgs args) -> core::Result<core::Json> {
                      const std::string lowered = TRY(allowed_shortcut_key(args.key));
                      return action_reply(run_shortcut_action(context.action, lowered));
                    })
      .row<HideArgs>("hide_and_simulate_shortcut", pool,
                     [](Context& context, HideArgs args) -> core::Result<core::Json> {
                       const std::string lowered = TRY(allowed_shortcut_key(args.key));
                       if (!context.app.window(args.label))
                         return core::fail("Window '" + args.label + "' not found");
                       const platform::Hwnd hidden =
                           TRY(commands::window::window_handle(context.app, args.label));
                       (void)platform::show_window(hidden, platform::sw::hide);
                       wait_for_foreground_to_leave(hidden, core::system_clock());
                       return action_reply(run_shortcut_action(context.action, lowered));
                     })
      .done();
}

}  // namespace velquist_lib::commands::shortcut
