#include "src/commands/data_folder_ipc.h"

#include <cstdint>
#include <string>

#include "src/data_folder/data_folder.h"
#include "src/desktop_app_identity/storage_roots.h"
#include "src/platform/files.h"
#include "src/platform/shell_open.h"
#include "src/shell/args.h"
#include "src/shell/command_answer.h"

namespace velquist_lib::command_wrappers {

namespace df = velquist_lib::commands::data_folder;
namespace dai = velquist_lib::desktop_app_identity;

namespace {

const df::ResolveDataDir process_data_dir = [] { return dai::resolve_data_dir(); };

core::Result<std::filesystem::path> process_config_dir() { return TRY(dai::resolve_storage_layout()).config; }

core::Json path_reply(const std::filesystem::path& path) { return platform::path_text(path); }

}  // namespace

void get_app_data_dir(shell::Invoke call) {
  auto data_dir = df::get_app_data_dir(process_data_dir);
  if (!data_dir) {
    call.responder.reject(data_dir.error());
    return;
  }
  call.responder.resolve(path_reply(*data_dir));
}

void open_app_data_dir(shell::Invoke call) {
  const df::FolderOpener opener{
      .show_selected = [](const std::filesystem::path& folder) { return platform::reveal_in_file_manager(folder); },
      .open = [](const std::filesystem::path& folder, bool as_folder) {
        return as_folder ? platform::explore_folder(folder) : platform::open_with_default_handler(folder);
      },
  };
  if (auto opened = df::open_app_data_dir(process_data_dir, opener); !opened) {
    call.responder.reject(opened.error());
    return;
  }
  call.responder.resolve(nullptr);
}

void get_client_store_file_path(shell::Invoke call) {
  auto file_name = shell::decode_arg<std::string>(call, "get_client_store_file_path", "fileName");
  if (!shell::decoded_or_rejected(call, file_name)) return;
  auto path = df::get_client_store_file_path(process_config_dir, *file_name);
  if (!path) {
    call.responder.reject(path.error());
    return;
  }
  call.responder.resolve(path_reply(*path));
}

void storage_profile_compatibility_notice(shell::Invoke call) {
  shell::answer(call, df::storage_profile_compatibility_notice(dai::active_storage_profile()));
}

void storage_profile_mark_notice_shown(shell::Invoke call) {
  auto generation = shell::decode_arg<std::uint64_t>(call, "storage_profile_mark_notice_shown", "generation");
  if (!shell::decoded_or_rejected(call, generation)) return;
  if (auto marked = df::storage_profile_mark_notice_shown(dai::active_storage_profile(), *generation); !marked) {
    call.responder.reject(marked.error());
    return;
  }
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
