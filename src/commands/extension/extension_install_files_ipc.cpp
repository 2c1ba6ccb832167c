#include "src/commands/extension/extension_install_files_ipc.h"

#include "src/core/json.h"
#include "src/pending_launches/pending_launch_batches.h"
#include "src/shell/app.h"

namespace velquist_lib::command_wrappers {

void extension_take_pending_install_files(shell::Invoke call) {
  core::Json batches = core::Json::array();
  for (const auto& batch : pending_launches::take_pending_opened_files()) batches.push_back(pending_launches::to_json(batch));
  call.responder.resolve(batches);
}

}  // namespace velquist_lib::command_wrappers
