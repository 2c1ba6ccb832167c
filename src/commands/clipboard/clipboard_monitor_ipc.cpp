#include "src/commands/clipboard/clipboard_monitor_ipc.h"

#include "src/clipboard/clipboard_monitor.h"
#include "src/shell/app.h"

namespace velquist_lib::command_wrappers {

namespace clipboard = velquist_lib::commands::clipboard;

void start_clipboard_monitor(shell::Invoke call) {
  // The watcher outlives no app: it reaches the app only while the app lives.
  clipboard::ClipboardChangedEmit emit = [link = call.app->link()](const core::Json& payload) -> core::Status {
    const bool reached =
        link.run([&](shell::App& app) { app.emit_to("translation", clipboard::clipboard_changed_event, payload); });
    if (!reached) return core::fail("the application is gone");
    return {};
  };
  auto started = call.app->state<clipboard::ClipboardMonitor>().start(std::move(emit));
  if (!started) {
    call.responder.reject(started.error());
    return;
  }
  call.responder.resolve(nullptr);
}

void stop_clipboard_monitor(shell::Invoke call) {
  call.app->state<clipboard::ClipboardMonitor>().stop();
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
