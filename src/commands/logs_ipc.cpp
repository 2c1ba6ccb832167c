#include "src/commands/logs_ipc.h"

#include <cstdint>
#include <string>

#include "src/diagnostic_logging/logs.h"
#include "src/runtime_logging/runtime_log_state.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::logs {

namespace {

// The level state, the log files' inputs and the app that announces a level
// change to every window.
struct LogsContext {
  shell::App& app;
  runtime_logging::RuntimeLogState& log_state;
  LogCommandContext& files;
};

// Events to every window.
BroadcastEvent broadcast_of(shell::App& app) {
  return [&app](std::string_view event, const core::Json& payload) {
    return app.emit(event, payload);
  };
}

struct LevelArgs {
  std::string level;
};
shell::ArgStatus read_args(const shell::ArgReader& in, LevelArgs& args) {
  return in.read({{"level", args.level}});
}

struct ReportBundleArgs {
  std::int64_t since_unix_ms = 0;
};
shell::ArgStatus read_args(const shell::ArgReader& in, ReportBundleArgs& args) {
  return in.read({{"sinceUnixMs", args.since_unix_ms}});
}

using Context = LogsContext;
using shell::NoArgs;
constexpr shell::RunsOn here = shell::RunsOn::arrival;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("logs")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        return Context{
            .app = app,
            .log_state = *TRY(shell::registered<runtime_logging::RuntimeLogState>(app)),
            .files = *TRY(shell::registered<LogCommandContext>(app)),
        };
      })
      .row<LevelArgs>("set_runtime_log_level", here,
                      [](Context& context, LevelArgs args) {
                        return set_runtime_log_level(context.log_state, args.level,
                                                     broadcast_of(context.app));
                      })
      .row<NoArgs>("get_runtime_log_filter", here,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     return get_runtime_log_filter(context.log_state);
                   })
      .row<NoArgs>("get_latest_log_file", here,
                   [](Context& context, NoArgs) {
                     return get_latest_log_file(context.files.resolve_logs_dir);
                   })
      .row<NoArgs>("get_debug_logs_info", here,
                   [](Context& context, NoArgs) {
                     return get_debug_logs_info(context.files.resolve_logs_dir, context.log_state);
                   })
      .row<ReportBundleArgs>("collect_user_report_bundle", here,
                             [](Context& context, ReportBundleArgs args) {
                               return collect_user_report_bundle(context.files.resolve_logs_dir,
                                                                 args.since_unix_ms,
                                                                 *context.files.clock);
                             })
      .done();
}

}  // namespace velquist_lib::commands::logs
