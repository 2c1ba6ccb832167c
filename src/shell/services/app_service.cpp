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

// The application's show and hide, its dock icon and its browser data stores
// belong to macOS; the desktop shell has none of them.
core::Result<core::Json, core::Json> refuse_macos_only(std::string_view command) {
  return core::fail(
      core::Json("app command '" + std::string(command) + "' is not available on this platform"));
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
               }))
      .command(
          "set_app_theme", CommandMode::sync,
          answering([](const Invoke& call) -> core::Result<core::Json, core::Json> {
            // Absent or null: the system's theme again.
            const auto named =
                TRY(decode_optional_arg<std::string>(call, "set_app_theme", "theme"));
            if (!named) {
              call.app->set_app_theme(std::nullopt);
            } else if (*named == "light" || *named == "dark") {
              call.app->set_app_theme(*named == "dark" ? WindowTheme::dark : WindowTheme::light);
            } else {
              return core::fail(
                  core::Json("app theme '" + *named + "' is neither \"light\" nor \"dark\""));
            }
            return nullptr;
          }))
      // The shell keeps no default window icon among its resources.
      .command(
          "default_window_icon", CommandMode::sync,
          answering([](const Invoke&) -> core::Result<core::Json, core::Json> { return nullptr; }));
  for (std::string_view command : macos_only_app_commands) {
    service.command(std::string(command), CommandMode::sync,
                    answering([command](const Invoke&) -> core::Result<core::Json, core::Json> {
                      return refuse_macos_only(command);
                    }));
  }
  return service;
}

}  // namespace shell::services
