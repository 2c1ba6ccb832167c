#include "src/commands/screenshot/screenshot_ipc.h"

#include <optional>
#include <string>

#include "src/screenshot_session/screenshot_session.h"
#include "src/screenshot_session/screenshot_session_app_ports.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::screenshot {

namespace {

namespace session = velquist_lib::screenshot_session;

struct ScreenshotContext {
  session::ScreenshotSession* session = nullptr;
};

struct StartArgs {
  std::uint64_t session_id = 0;
  std::optional<std::string> excluded_source_window;
  std::optional<std::string> output_kind;
  session::StartScreenshotRequest request() const {
    return {session_id, excluded_source_window.has_value(),
            output_kind == "managed_image" ? session::ScreenshotOutputKind::managed_image
                                           : session::ScreenshotOutputKind::legacy_ocr_path};
  }
};
shell::ArgStatus read_args(const shell::ArgReader& in, StartArgs& args) {
  TRY(in.read({{"sessionId", args.session_id},
               {"excludedSourceWindow", args.excluded_source_window},
               {"outputKind", args.output_kind}}));
  if (args.excluded_source_window && *args.excluded_source_window != "ocr")
    return std::unexpected(
        in.invalid("excludedSourceWindow",
                   "unknown variant `" + *args.excluded_source_window + "`, expected `ocr`"));
  if (args.output_kind && *args.output_kind != "legacy_ocr_path" &&
      *args.output_kind != "managed_image")
    return std::unexpected(in.invalid("outputKind", "unknown variant `" + *args.output_kind +
                                                        "`, expected `legacy_ocr_path` or "
                                                        "`managed_image`"));
  return {};
}

struct SessionArgs {
  std::uint64_t session_id = 0;
};
shell::ArgStatus read_args(const shell::ArgReader& in, SessionArgs& args) {
  return in.read({{"sessionId", args.session_id}});
}

void answer_cancel(const core::Status& cancelled, const shell::Reply& reply) {
  if (!cancelled) return reply.respond(core::fail(cancelled.error()));
  reply(core::Json(nullptr));
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<ScreenshotContext>("screenshot")
      .resolved_by([](shell::App& app) -> core::Result<ScreenshotContext> {
        auto* found = app.try_state<session::ScreenshotSession>();
        if (found == nullptr) return core::fail(std::string("ScreenshotSession"));
        found->ports = session::app_screenshot_session_ports(app);
        return ScreenshotContext{found};
      })
      .later_row<StartArgs>(
          "start_screenshot_overlay", shell::RunsOn::blocking_pool,
          [](ScreenshotContext& context, StartArgs args, shell::Reply reply) {
            reply(session::start_screenshot_overlay(*context.session, args.request()));
          })
      .later_row<shell::NoArgs>(
          "cancel_screenshot_overlay", shell::RunsOn::blocking_pool,
          [](ScreenshotContext& context, shell::NoArgs, shell::Reply reply) {
            answer_cancel(session::emit_screenshot_cancel(*context.session, std::nullopt), reply);
          })
      .later_row<SessionArgs>(
          "cancel_screenshot_overlay_session", shell::RunsOn::blocking_pool,
          [](ScreenshotContext& context, SessionArgs args, shell::Reply reply) {
            answer_cancel(session::emit_screenshot_cancel(*context.session, args.session_id),
                          reply);
          })
      .done();
}

}  // namespace velquist_lib::commands::screenshot
