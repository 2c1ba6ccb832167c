#include "src/commands/ocr_shared/ocr_temp_files_ipc.h"

#include "src/ocr_temp_files/ocr_temp_files.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"

namespace velquist_lib::command_wrappers {

void delete_temp_file(shell::Invoke call) {
  auto path = shell::decode_arg<std::string>(call, "delete_temp_file", "path");
  if (!shell::decoded_or_rejected(call, path)) return;
  if (auto deleted = commands::ocr_shared::delete_ocr_temp_file(*path); !deleted) {
    call.responder.reject(core::Json(deleted.error()));
    return;
  }
  call.responder.resolve(core::Json(nullptr));
}

}  // namespace velquist_lib::command_wrappers
