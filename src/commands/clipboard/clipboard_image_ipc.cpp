#include "src/commands/clipboard/clipboard_image_ipc.h"

#include <memory>
#include <utility>

#include "src/clipboard/managed_image_clipboard_worker.h"
#include "src/managed_image/managed_image_clipboard_image.h"
#include "src/shell/app.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"

namespace velquist_lib::command_wrappers {

namespace clipboard = velquist_lib::commands::clipboard;
namespace managed_image = velquist_lib::commands::managed_image;

namespace {

managed_image::ManagedImageError registry_unavailable() {
  return managed_image::new_managed_image_error(managed_image::ManagedImageErrorCode::registry_unavailable,
                                                managed_image::ManagedImageStage::read,
                                                "managed image registry is unavailable");
}

managed_image::ManagedImageError decode_worker_failed() {
  return managed_image::new_managed_image_error(managed_image::ManagedImageErrorCode::registry_unavailable,
                                                managed_image::ManagedImageStage::clipboard_decode,
                                                "managed image clipboard decode worker failed");
}

managed_image::ManagedImageError clipboard_worker_failed(std::string operation_id) {
  return managed_image::ManagedImageError{managed_image::ManagedImageErrorCode::clipboard_write_failed,
                                          managed_image::ManagedImageStage::clipboard_write, std::move(operation_id),
                                          std::string(clipboard::clipboard_worker_failed_cause)};
}

// Decodes, then writes; replies null or the error's object. A fault in the
// decode ends the operation "error"; one in the write leaves it abandoned.
void write_image_blocking(const managed_image::ManagedImageStore* store, managed_image::ManagedImageHandle handle,
                          clipboard::ClipboardOperation operation, const shell::Responder& responder) {
  const std::string operation_id = clipboard::clipboard_operation_id(operation);
  auto fail_before_write = [&](const managed_image::ManagedImageError& error) {
    clipboard::finish_clipboard_operation(std::move(operation), clipboard::clipboard_outcome::error);
    responder.reject(managed_image::to_json(error));
  };
  core::Result<managed_image::ManagedImageClipboardImage, managed_image::ManagedImageError> decoded =
      std::unexpected(registry_unavailable());
  if (store) {
    try {
      decoded = managed_image::decode_managed_image_for_clipboard(*store, handle);
    } catch (...) {
      fail_before_write(decode_worker_failed());
      throw;
    }
  }
  if (!decoded) return fail_before_write(decoded.error());
  try {
    auto written = clipboard::run_managed_image_clipboard_worker(operation_id, std::move(decoded->pixels),
                                                                 decoded->width, decoded->height,
                                                                 std::move(operation));
    if (!written) return responder.reject(managed_image::to_json(written.error()));
    responder.resolve(core::Json(nullptr));
  } catch (...) {
    responder.reject(managed_image::to_json(clipboard_worker_failed(operation_id)));
    throw;
  }
}

}  // namespace

void write_clipboard_image(shell::Invoke call) {
  auto member = shell::decode_arg<core::Json>(call, "write_clipboard_image", "handle");
  if (!shell::decoded_or_rejected(call, member)) return;
  auto handle = core::decode_json<managed_image::ManagedImageHandle>(*member);
  if (!handle) return call.responder.reject(shell::invalid_args(call.command, "handle", handle.error().text()));
  auto operation = clipboard::begin_clipboard_operation(clipboard::clipboard_source::write_image);
  clipboard::log_clipboard_operation_stage(operation, clipboard::clipboard_stage::managed_image_decode_wait);
  const auto* store = call.app->try_state<managed_image::ManagedImageStore>();
  // The task runner copies its tasks; the move-only operation rides along shared.
  auto pending = std::make_shared<clipboard::ClipboardOperation>(std::move(operation));
  call.app->runtime().spawn_blocking([store, handle = std::move(*handle), pending, responder = call.responder] {
    write_image_blocking(store, handle, std::move(*pending), responder);
  });
}

}  // namespace velquist_lib::command_wrappers
