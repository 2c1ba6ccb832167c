#include "src/commands/guarded_global_shortcut_ipc.h"

#include "src/global_shortcuts/guarded_global_shortcut.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"

namespace velquist_lib::command_wrappers {

namespace body = velquist_lib::commands::guarded_global_shortcut;

void register_guarded_global_shortcut(shell::Invoke call) {
  call.responder.respond([&]() -> core::Result<core::Json, core::Json> {
    constexpr std::string_view command = "register_guarded_global_shortcut";
    const auto text = TRY(shell::decode_arg<std::string>(call, command, "shortcut"));
    const auto handler = TRY(shell::decode_arg<std::string>(call, command, "handler"));
    const auto intent = TRY(shell::decode_optional_arg<bool>(call, command, "translationPanelIntent"));
    if (!body::is_channel_text(handler)) return core::fail(core::Json(body::invalid_channel_text(handler)));
    auto channel = shell::Channel::from_text(call, handler);
    if (!channel) return core::fail(core::Json(channel.error()));
    auto shortcut = shell::services::parse_shortcut(text);
    if (!shortcut) return core::fail(core::Json(shortcut.error()));
    auto& runtime = call.app->state<hooks::InputHookRuntime>();
    auto& shortcuts = call.app->state<shell::services::GlobalShortcuts>();
    auto registered = shortcuts.register_shortcut(
        *call.app, *shortcut,
        [&runtime, channel = *channel, panel = intent.value_or(false)](
            shell::App& app, const shell::services::Shortcut& pressed, shell::services::ShortcutState state) {
          body::handle_shortcut_press(app, runtime, channel, panel, pressed, state);
        });
    if (!registered) return core::fail(core::Json(registered.error()));
    return nullptr;
  }());
}

}  // namespace velquist_lib::command_wrappers
