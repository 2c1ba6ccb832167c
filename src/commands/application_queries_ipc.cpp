#include "src/commands/application_queries_ipc.h"

#include "src/application_queries/application_queries.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

namespace body = velquist_lib::commands::application_queries;

void list_running_processes(shell::Invoke call) {
  core::Json out = core::Json::array();
  for (const auto& process : body::list_running_processes()) out.push_back(body::to_json(process));
  call.responder.resolve(std::move(out));
}

void resolve_application_identity(shell::Invoke call) {
  auto path = shell::decode_arg<std::string>(call, "resolve_application_identity", "path");
  if (!path) {
    call.responder.reject(std::move(path).error());
    return;
  }
  auto identity = body::resolve_application_identity(*path);
  if (!identity) {
    call.responder.reject(identity.error());
    return;
  }
  call.responder.resolve(hooks::to_json(*identity));
}

void get_foreground_process(shell::Invoke call) { call.responder.resolve(body::get_foreground_process()); }

void get_cursor_info(shell::Invoke call) {
  auto info = body::get_cursor_info();
  if (!info) {
    call.responder.reject(info.error());
    return;
  }
  call.responder.resolve(body::to_json(*info));
}

void get_cursor_info_for_point(shell::Invoke call) {
  constexpr std::string_view command = "get_cursor_info_for_point";
  auto x = shell::decode_arg<std::int32_t>(call, command, "x");
  if (!x) {
    call.responder.reject(std::move(x).error());
    return;
  }
  auto y = shell::decode_arg<std::int32_t>(call, command, "y");
  if (!y) {
    call.responder.reject(std::move(y).error());
    return;
  }
  auto info = body::get_cursor_info_for_point(platform::Point{*x, *y});
  if (!info) {
    call.responder.reject(info.error());
    return;
  }
  call.responder.resolve(body::to_json(*info));
}

void initialize_windows_selection_recovery(shell::Invoke call) {
  auto done = call.app->state<body::WindowsSelectionRecoveryState>().initialize(call.window_label);
  if (!done) {
    call.responder.reject(done.error());
    return;
  }
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
