#include "src/commands/system_tray/tray_commands_ipc.h"

#include <cstdint>
#include <string>

#include "src/shell/app.h"
#include "src/system_tray/tray_click.h"
#include "src/system_tray/tray_commands.h"
#include "src/system_tray/tray_popup_failure_notice.h"

namespace velquist_lib::commands::system_tray {

namespace {

struct TrayCommandContext {
  TrayActivationDelivery& delivery;
  shell::App& app;  // the tray's road opens the main window
  std::string app_id;
};

struct LeaseArgs {
  std::uint64_t listener_lease = 0;
};
shell::ArgStatus read_args(const shell::ArgReader& in, LeaseArgs& args) {
  return in.read({{"listenerLease", args.listener_lease}});
}

struct FailureNoticeArgs {
  std::string body;
  std::string diagnostic_id;
};
shell::ArgStatus read_args(const shell::ArgReader& in, FailureNoticeArgs& args) {
  return in.read({{"body", args.body}, {"diagnosticId", args.diagnostic_id}});
}

using Context = TrayCommandContext;
using shell::NoArgs;
constexpr shell::RunsOn here = shell::RunsOn::arrival;
constexpr shell::RunsOn pool = shell::RunsOn::blocking_pool;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("system_tray")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        return Context{*TRY(shell::registered<TrayActivationDelivery>(app)), app,
                       app.info().identifier};
      })
      .row<NoArgs>(
          "tray_activation_listener_ready", here,
          [](Context& context, NoArgs, const shell::CallFacts& facts) -> core::Result<core::Json> {
            return core::Json(TRY(tray_activation_listener_ready(context.app, context.delivery,
                                                                 facts.webview_label)));
          })
      .row<LeaseArgs>("tray_activation_listener_not_ready", here,
                      [](Context& context, LeaseArgs args,
                         const shell::CallFacts& facts) -> core::Result<core::Json> {
                        TRY(tray_activation_listener_not_ready(
                            context.delivery, facts.webview_label, args.listener_lease));
                        return core::Json();
                      })
      .row<NoArgs>(
          "open_main_from_tray_icon", pool,
          [](Context& context, NoArgs) -> core::Result<core::Json> {
            TRY(open_main_window_from_tray(context.app, context.app.runtime().stop_token()));
            return core::Json();
          })
      .row<FailureNoticeArgs>(
          "notify_tray_popup_open_failure", pool,
          [](Context& context, FailureNoticeArgs args,
             const shell::CallFacts& facts) -> core::Result<core::Json> {
            TRY(notify_tray_popup_open_failure(facts.window_label, context.app_id, args.body,
                                               args.diagnostic_id));
            return core::Json();
          })
      .done();
}

}  // namespace velquist_lib::commands::system_tray
