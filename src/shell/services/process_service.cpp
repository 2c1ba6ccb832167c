#include "src/shell/services/process_service.h"

#include "src/shell/app.h"
#include "src/shell/args.h"

namespace shell::services {

Service process_service() {
  Service service("process");
  service
      .command("exit", CommandMode::sync,
               answering([](const Invoke& call) -> core::Result<core::Json, core::Json> {
                 const auto code = TRY(decode_optional_arg<std::int32_t>(call, "exit", "code"));
                 call.app->exit(code.value_or(0));
                 return nullptr;
               }))
      .command("restart", CommandMode::sync,
               answering([](const Invoke& call) -> core::Result<core::Json, core::Json> {
                 call.app->restart();
                 return nullptr;
               }));
  return service;
}

}  // namespace shell::services
