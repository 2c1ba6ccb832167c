#include "src/shell/services/app_service.h"

#include <string>

#include "src/shell/app.h"
#include "src/shell/args.h"

namespace shell::services {

namespace {

core::Result<core::Json, core::Json> refuse_app_event(const Invoke& call,
                                                      std::string_view command) {
  const auto event = TRY(decode_arg<std::string>(call, command, "event"));
  return core::fail(core::Json("app event '" + event + "' is not emitted on this platform"));
}

}  // namespace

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
               }))
      .command("shell_version", CommandMode::sync,
               answering([](const Invoke&) -> core::Result<core::Json, core::Json> {
                 return std::string(shell_version_text);
               }))
      .command(
          "bundle_type", CommandMode::sync,
          answering([](const Invoke&) -> core::Result<core::Json, core::Json> { return nullptr; }))
      .command(
          "supports_multiple_windows", CommandMode::sync,
          answering([](const Invoke&) -> core::Result<core::Json, core::Json> { return true; }))
      .command("register_listener", CommandMode::sync,
               answering([](const Invoke& call) -> core::Result<core::Json, core::Json> {
                 return refuse_app_event(call, "register_listener");
               }))
      .command("remove_listener", CommandMode::sync,
               answering([](const Invoke& call) -> core::Result<core::Json, core::Json> {
                 return refuse_app_event(call, "remove_listener");
               }));
  return service;
}

}  // namespace shell::services
