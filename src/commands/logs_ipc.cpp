#include <cstdint>
#include <string>

#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"
#include "src/diagnostic_logging/logs.h"
#include "src/commands/logs_ipc.h"
#include "src/runtime_logging/runtime_log_state.h"

namespace velquist_lib::command_wrappers {

namespace logs = velquist_lib::commands::logs;

namespace {

// Events to every window; the shell's emit does not fail.
logs::BroadcastEvent broadcast_of(shell::App& app) {
  return [&app](std::string_view event, const core::Json& payload) -> core::Status {
    app.emit(event, payload);
    return {};
  };
}

// The state start-up registers; a call before that is refused, not a crash.
template <class T>
T* registered(shell::Invoke& call, std::string_view type_name) {
  T* state = call.app->try_state<T>();
  if (state == nullptr) call.responder.reject("`" + call.command + "` needs " + std::string(type_name) + ", not registered");
  return state;
}

}  // namespace

void set_runtime_log_level(shell::Invoke call) {
  auto level = shell::decode_arg<std::string>(call, "set_runtime_log_level", "level");
  if (!level) {
    call.responder.reject(std::move(level).error());
    return;
  }
  auto* state = registered<runtime_logging::RuntimeLogState>(call, "RuntimeLogState");
  if (state == nullptr) return;
  shell::answer(call, logs::set_runtime_log_level(*state, *level, broadcast_of(*call.app)));
}

void get_runtime_log_filter(shell::Invoke call) {
  auto* state = registered<runtime_logging::RuntimeLogState>(call, "RuntimeLogState");
  if (state == nullptr) return;
  call.responder.resolve(logs::get_runtime_log_filter(*state));
}

void get_latest_log_file(shell::Invoke call) {
  auto* context = registered<logs::LogCommandContext>(call, "LogCommandContext");
  if (context == nullptr) return;
  shell::answer(call, logs::get_latest_log_file(context->resolve_logs_dir));
}

void get_debug_logs_info(shell::Invoke call) {
  auto* context = registered<logs::LogCommandContext>(call, "LogCommandContext");
  if (context == nullptr) return;
  auto* state = registered<runtime_logging::RuntimeLogState>(call, "RuntimeLogState");
  if (state == nullptr) return;
  shell::answer(call, logs::get_debug_logs_info(context->resolve_logs_dir, *state));
}

void collect_user_report_bundle(shell::Invoke call) {
  auto since = shell::decode_arg<std::int64_t>(call, "collect_user_report_bundle", "sinceUnixMs");
  if (!since) {
    call.responder.reject(std::move(since).error());
    return;
  }
  auto* context = registered<logs::LogCommandContext>(call, "LogCommandContext");
  if (context == nullptr) return;
  shell::answer(call, logs::collect_user_report_bundle(context->resolve_logs_dir, *since, *context->clock));
}

}  // namespace velquist_lib::command_wrappers
