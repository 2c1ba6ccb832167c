#include "src/commands/data_folder_ipc.h"

#include <cstdint>
#include <string>

#include "src/core/clock.h"
#include "src/data_folder/data_folder.h"
#include "src/desktop_app_identity/storage_roots.h"
#include "src/platform/files.h"
#include "src/platform/shell_open.h"

namespace velquist_lib::commands::data_folder {

namespace {

namespace dai = velquist_lib::desktop_app_identity;

// The process's folders and the file manager, as the commands reach them.
struct DataFolderContext {
  ResolveDataDir data_dir;
  client_kv_store::ConfigDirResolver config_dir;
  FolderOpener opener;
  // Chosen during start-up, so read at each call.
  const storage_profiles::StorageProfile* (*profile)() = nullptr;
  const core::Clock* clock = &core::system_clock();
};

DataFolderContext process_context() {
  return DataFolderContext{
      .data_dir = [] { return dai::resolve_data_dir(); },
      .config_dir = [] { return dai::resolve_config_dir(); },
      .opener =
          {
              .show_selected =
                  [](const std::filesystem::path& folder) {
                    return platform::reveal_in_file_manager(folder);
                  },
              .open =
                  [](const std::filesystem::path& folder, bool as_folder) {
                    return as_folder ? platform::explore_folder(folder)
                                     : platform::open_with_default_handler(folder);
                  },
          },
      .profile = &dai::active_storage_profile,
  };
}

struct FileNameArgs {
  std::string file_name;
};
shell::ArgStatus read_args(const shell::ArgReader& in, FileNameArgs& args) {
  return in.read({{"fileName", args.file_name}});
}

struct GenerationArgs {
  std::uint64_t generation = 0;
};
shell::ArgStatus read_args(const shell::ArgReader& in, GenerationArgs& args) {
  return in.read({{"generation", args.generation}});
}

core::Json path_reply(const std::filesystem::path& path) {
  return platform::path_text(path);
}

using Context = DataFolderContext;
using shell::NoArgs;
constexpr shell::RunsOn here = shell::RunsOn::arrival;

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("data_folder")
      .resolved_by([](shell::App&) -> core::Result<Context> { return process_context(); })
      .row<NoArgs>("get_app_data_dir", here,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     return path_reply(TRY(get_app_data_dir(context.data_dir)));
                   })
      .row<NoArgs>("open_app_data_dir", here,
                   [](Context& context, NoArgs) -> core::Result<core::Json> {
                     TRY(open_app_data_dir(context.data_dir, context.opener));
                     return core::Json(nullptr);
                   })
      .row<FileNameArgs>(
          "get_client_store_file_path", here,
          [](Context& context, FileNameArgs args) -> core::Result<core::Json> {
            return path_reply(TRY(get_client_store_file_path(context.config_dir, args.file_name)));
          })
      // The start-up screen's way past a store file that no longer reads.
      .row<FileNameArgs>("set_aside_client_store_file", shell::RunsOn::blocking_pool,
                         [](Context& context, FileNameArgs args) -> core::Result<core::Json> {
                           return path_reply(TRY(set_aside_client_store_file(
                               context.config_dir, args.file_name, context.clock->unix_ms())));
                         })
      .row<NoArgs>("storage_profile_compatibility_notice", here,
                   [](Context& context, NoArgs) {
                     return storage_profile_compatibility_notice(context.profile());
                   })
      .row<GenerationArgs>(
          "storage_profile_mark_notice_shown", here,
          [](Context& context, GenerationArgs args) -> core::Result<core::Json> {
            TRY(storage_profile_mark_notice_shown(context.profile(), args.generation));
            return core::Json(nullptr);
          })
      .done();
}

}  // namespace velquist_lib::commands::data_folder
