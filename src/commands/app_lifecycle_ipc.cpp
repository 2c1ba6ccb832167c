#include <string>

#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"
#include "src/app_lifecycle/app_lifecycle.h"
#include "src/commands/app_lifecycle_ipc.h"
#include "src/upgrade_acceptance/upgrade_acceptance.h"

namespace velquist_lib::command_wrappers {

namespace lifecycle = velquist_lib::commands::app_lifecycle;

void storage_ready(shell::Invoke call) {
  shell::answer(call, lifecycle::storage_ready(call.webview_label, process_upgrade_acceptance_session().get()));
}

void upgrade_acceptance_active(shell::Invoke call) {
  shell::answer(call, lifecycle::upgrade_acceptance_active(call.webview_label,
                                                           process_upgrade_acceptance_session().get()));
}

void upgrade_acceptance_startup_progress(shell::Invoke call) {
  constexpr std::string_view command = "upgrade_acceptance_startup_progress";
  if (call.webview_label != "main") {
    return call.responder.reject(lifecycle::main_window_only_text(command, call.webview_label));
  }
  auto owner = shell::decode_arg<std::string>(call, command, "owner");
  if (!owner) return call.responder.reject(std::move(owner).error());
  shell::answer(call, lifecycle::upgrade_acceptance_startup_progress(call.webview_label, *owner,
                                                                     process_upgrade_acceptance_session().get()));
}

void upgrade_acceptance_startup_failed(shell::Invoke call) {
  constexpr std::string_view command = "upgrade_acceptance_startup_failed";
  if (call.webview_label != "main") {
    return call.responder.reject(lifecycle::main_window_only_text(command, call.webview_label));
  }
  auto code = shell::decode_arg<std::string>(call, command, "failureCode");
  if (!code) return call.responder.reject(std::move(code).error());
  auto detail = shell::decode_optional_arg<std::string>(call, command, "detail");
  if (!detail) return call.responder.reject(std::move(detail).error());
  shell::answer(call, lifecycle::upgrade_acceptance_startup_failed(call.webview_label, *code, *detail,
                                                                   process_upgrade_acceptance_session().get()));
}

void quit_app(shell::Invoke call) { call.responder.resolve(lifecycle::quit_app(*call.app)); }

void restart_app(shell::Invoke call) { call.responder.resolve(lifecycle::restart_app(*call.app)); }

void main_window_ready(shell::Invoke call) {
  auto title = shell::decode_arg<std::string>(call, "main_window_ready", "notificationTitle");
  if (!title) {
    call.responder.reject(std::move(title).error());
    return;
  }
  auto body = shell::decode_arg<std::string>(call, "main_window_ready", "notificationBody");
  if (!body) {
    call.responder.reject(std::move(body).error());
    return;
  }
  call.responder.respond(lifecycle::main_window_ready(*call.app, call.webview_label, *title, *body));
}

}  // namespace velquist_lib::command_wrappers
