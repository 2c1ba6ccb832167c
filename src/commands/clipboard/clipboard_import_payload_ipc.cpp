#include "src/commands/clipboard/clipboard_import_payload_ipc.h"

#include "src/clipboard/clipboard_import_payload.h"
#include "src/commands/clipboard/clipboard_task.h"
#include "src/shell/app.h"

namespace velquist_lib::command_wrappers {

namespace clipboard = velquist_lib::commands::clipboard;
namespace managed_image = velquist_lib::commands::managed_image;

void read_clipboard_import_payload(shell::Invoke call) {
  const auto* store = call.app->try_state<managed_image::ManagedImageStore>();
  if (store == nullptr) return call.responder.reject("state not managed");
  clipboard::answer_with_clipboard_task(call, [store]() -> core::Result<core::Json> {
    return clipboard::to_json(TRY(clipboard::read_clipboard_import_payload_blocking(*store)));
  });
}

}  // namespace velquist_lib::command_wrappers
