#include <string>

#include "src/shell/args.h"
#include "src/commands/debug_log_ipc.h"
#include "src/diagnostic_logging/debug_log.h"

namespace velquist_lib::command_wrappers {

void debug_log(shell::Invoke call) {
  auto msg = shell::decode_arg<std::string>(call, "debug_log", "msg");
  if (!msg) {
    call.responder.reject(std::move(msg).error());
    return;
  }
  velquist_lib::debug_log(*msg);
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
