#include "src/shell/services/app_service.h"

#include "src/shell/app.h"

namespace shell::services {

Service app_service() {
  Service service("app");
  service
      .command("name", CommandMode::sync,
               answering([](const Invoke& call) -> core::Result<core::Json, core::Json> {
                 return call.app->info().name;
               }))
      .command("version", CommandMode::sync,
               answering([](const Invoke& call) -> core::Result<core::Json, core::Json> {
                 return call.app->info().version;
               }))
      .command("identifier", CommandMode::sync,
               answering([](const Invoke& call) -> core::Result<core::Json, core::Json> {
                 return call.app->info().identifier;
               }));
  return service;
}

}  // namespace shell::services
