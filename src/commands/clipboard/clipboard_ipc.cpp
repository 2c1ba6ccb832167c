#include "src/commands/clipboard/clipboard_ipc.h"

#include <string>
#include <utility>

#include "src/clipboard/clipboard_import_payload.h"
#include "src/clipboard/clipboard_monitor.h"
#include "src/clipboard/clipboard_text_commands.h"
#include "src/managed_image/managed_image_store.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::clipboard {

namespace {

// What the clipboard commands use of the app, found once.
struct ClipboardCommandContext {
  ClipboardTextContext text;
  ClipboardMonitor& monitor;
  // Null in a program without managed images: the import payload is refused.
  const managed_image::ManagedImageStore* images = nullptr;
  // The watcher outlives no app: it reaches the app only while the app lives.
  shell::App::Link app;
};

struct WriteTextArgs {
  std::string text;
};
shell::ArgStatus read_args(const shell::ArgReader& in, WriteTextArgs& args) {
  return in.read({{"text", args.text}});
}

using Context = ClipboardCommandContext;
using shell::NoArgs;
constexpr shell::RunsOn pool = shell::RunsOn::blocking_pool;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("clipboard")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        return Context{
            .text = {},
            .monitor = *TRY(shell::registered<ClipboardMonitor>(app)),
            .images = shell::registered<managed_image::ManagedImageStore>(app).value_or(nullptr),
            .app = app.link()};
      })
      .fault([](std::string_view, std::string_view what) {
        return core::Json("Task failed: " + std::string(what));
      })
      .row<WriteTextArgs>("write_clipboard", pool,
                          [](Context& context, WriteTextArgs args) -> core::Result<core::Json> {
                            TRY(write_clipboard_blocking(args.text, context.text));
                            return core::Json(nullptr);
                          })
      .row<NoArgs>("read_clipboard", pool,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     return core::Json(TRY(read_clipboard_blocking(context.text)));
                   })
      .row<NoArgs>("read_clipboard_import_payload", pool,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     if (context.images == nullptr) return core::fail("state not managed");
                     return to_json(TRY(read_clipboard_import_payload_blocking(*context.images)));
                   })
      .row<NoArgs>("start_clipboard_monitor", shell::RunsOn::arrival,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     ClipboardChangedEmit emit =
                         [link = context.app](const core::Json& payload) -> core::Status {
                       core::Status sent;
                       const bool reached = link.run([&](shell::App& app) {
                         sent = app.emit_to("translation", clipboard_changed_event, payload);
                       });
                       if (!reached) return core::fail("the application is gone");
                       return sent;
                     };
                     TRY(context.monitor.start(std::move(emit)));
                     return core::Json(nullptr);
                   })
      .row<NoArgs>("stop_clipboard_monitor", shell::RunsOn::arrival,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     context.monitor.stop();
                     return core::Json(nullptr);
                   })
      .done();
}

}  // namespace velquist_lib::commands::clipboard
