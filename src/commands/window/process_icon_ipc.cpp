#include "src/commands/window/process_icon_ipc.h"

#include "src/clipboard/clipboard_image_formats.h"
#include "src/core/base64.h"
#include "src/platform/shell_icon.h"
#include "src/shell/app.h"
#include "src/shell/args.h"

namespace velquist_lib::command_wrappers {

bool is_local_absolute_path(std::string_view path) {
  if (path.size() < 3) return false;
  const char drive = path[0];
  const bool letter = (drive >= 'a' && drive <= 'z') || (drive >= 'A' && drive <= 'Z');
  return letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

void get_process_icon(shell::Invoke call) {
  auto path = shell::decode_arg<std::string>(call, call.command, "path");
  if (!path) return call.responder.reject(path.error());
  if (!is_local_absolute_path(*path)) return call.responder.resolve(nullptr);
  call.app->runtime().spawn_blocking([path = std::move(*path), responder = std::move(call.responder)]() mutable {
    auto rgba = platform::render_shell_file_icon_rgba(path);
    if (!rgba) return responder.resolve(nullptr);
    auto png = commands::clipboard::encode_rgba_png(*rgba, platform::shell_icon_size_px, platform::shell_icon_size_px);
    if (!png) return responder.resolve(nullptr);
    responder.resolve(core::base64_encode(*png));
  });
}

}  // namespace velquist_lib::command_wrappers
