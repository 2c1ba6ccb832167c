#include "src/commands/system_tray/tray_commands_ipc.h"

#include "src/system_tray/tray_click.h"
#include "src/system_tray/tray_commands.h"
#include "src/system_tray/tray_popup_failure_notice.h"
#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"

namespace velquist_lib::command_wrappers {

namespace tray = velquist_lib::commands::system_tray;

void tray_activation_listener_ready(shell::Invoke call) {
  auto& delivery = call.app->state<tray::TrayActivationDelivery>();
  auto lease = tray::tray_activation_listener_ready(*call.app, delivery, call.webview_label);
  if (!lease) return shell::answer(call, core::fail(lease.error()));
  shell::answer(call, core::Json(*lease));
}

void tray_activation_listener_not_ready(shell::Invoke call) {
  auto lease = shell::decode_arg<std::uint64_t>(call, "tray_activation_listener_not_ready", "listenerLease");
  if (!shell::decoded_or_rejected(call, lease)) return;
  auto& delivery = call.app->state<tray::TrayActivationDelivery>();
  auto done = tray::tray_activation_listener_not_ready(delivery, call.webview_label, *lease);
  if (!done) return shell::answer(call, core::fail(done.error()));
  shell::answer(call, core::Json());
}

void open_main_from_tray_icon(shell::Invoke call) {
  shell::App& app = *call.app;
  shell::answer_on_blocking_pool(call, "tray-open-main", [&app]() -> core::Result<core::Json> {
    TRY(tray::open_main_window_from_tray(app, app.runtime().stop_token()));
    return core::Json();
  });
}

void notify_tray_popup_open_failure(shell::Invoke call) {
  constexpr std::string_view command = "notify_tray_popup_open_failure";
  auto body = shell::decode_arg<std::string>(call, command, "body");
  if (!shell::decoded_or_rejected(call, body)) return;
  auto diagnostic_id = shell::decode_arg<std::string>(call, command, "diagnosticId");
  if (!shell::decoded_or_rejected(call, diagnostic_id)) return;
  shell::answer_on_blocking_pool(
      call, "tray-popup-failure-notice",
      [caller = call.window_label, app_id = call.app->info().identifier, body = std::move(*body),
       diagnostic_id = std::move(*diagnostic_id)]() -> core::Result<core::Json> {
        TRY(tray::notify_tray_popup_open_failure(caller, app_id, body, diagnostic_id));
        return core::Json();
      });
}

}  // namespace velquist_lib::command_wrappers
