#include "src/lib/command_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/commands/app_lifecycle_ipc.h"
#include "src/commands/application_actions_ipc.h"
#include "src/commands/application_queries_ipc.h"
#include "src/commands/autostart_ipc.h"
#include "src/commands/cache_objects_ipc.h"
#include "src/commands/capsule_hooks_ipc.h"
#include "src/commands/client_kv_store_ipc.h"
#include "src/commands/client_sqlite_ipc.h"
#include "src/commands/clipboard/clipboard_image_ipc.h"
#include "src/commands/clipboard/clipboard_ipc.h"
#include "src/commands/command_bus_ipc.h"
#include "src/commands/data_folder_ipc.h"
#include "src/commands/debug_log_ipc.h"
#include "src/commands/extension/extension_files_ipc.h"
#include "src/commands/extension/extension_install_files_ipc.h"
#include "src/commands/extension/extension_package_fetch_ipc.h"
#include "src/commands/extension/extension_packages_ipc.h"
#include "src/commands/extension_audio_ipc.h"
#include "src/commands/extension_data_download_ipc.h"
#include "src/commands/extension_download_control_ipc.h"
#include "src/commands/extension_http_ipc.h"
#include "src/commands/extension_process_ipc.h"
#include "src/commands/guarded_global_shortcut_ipc.h"
#include "src/commands/history_artifact_bridge_ipc.h"
#include "src/commands/history_artifact_ipc.h"
#include "src/commands/logs_ipc.h"
#include "src/commands/managed_image_ipc.h"
#include "src/commands/mouse_shortcuts_ipc.h"
#include "src/commands/native_ocr/native_ocr_ipc.h"
#include "src/commands/observability_ipc.h"
#include "src/commands/ocr_cursor/ocr_cursor_ipc.h"
#include "src/commands/ocr_cursor/ocr_highlight_ipc.h"
#include "src/commands/ocr_shared/ocr_temp_files_ipc.h"
#include "src/commands/ocr_shared/spatial_ocr_ipc.h"
#include "src/commands/ocr_window/ocr_window_ipc.h"
#include "src/commands/qr_detect_ipc.h"
#include "src/commands/region_translation_ipc.h"
#include "src/commands/region_translation_toolbar_ipc.h"
#include "src/commands/screenshot/screenshot_ipc.h"
#include "src/commands/selection_resolve/selection_resolve_ipc.h"
#include "src/commands/shortcut/shortcut_commands_ipc.h"
#include "src/commands/single_instance_ipc.h"
#include "src/commands/site_icon_cache_ipc.h"
#include "src/commands/system_integration/account_secure_store_ipc.h"
#include "src/commands/system_integration/browser_context_ipc.h"
#include "src/commands/system_integration/external_url_ipc.h"
#include "src/commands/system_integration/language_detection_ipc.h"
#include "src/commands/system_integration/permission_ipc.h"
#include "src/commands/system_integration/updater_ipc.h"
#include "src/commands/system_integration/webview_heartbeat_ipc.h"
#include "src/commands/system_tray/tray_commands_ipc.h"
#include "src/commands/window/capsule_activity_ipc.h"
#include "src/commands/window/lifecycle_guarded_ipc.h"
#include "src/commands/window/light_window_animation_ipc.h"
#include "src/commands/window/light_window_growth_ipc.h"
#include "src/commands/window/light_window_reveal_ipc.h"
#include "src/commands/window/process_icon_ipc.h"
#include "src/commands/window/reveal_request_ipc.h"
#include "src/commands/window/task_window_ipc.h"
#include "src/commands/window/webview_background_ipc.h"
#include "src/commands/window/webview_queries_ipc.h"
#include "src/commands/window/window_drag_ipc.h"
#include "src/commands/window/window_frame_ipc.h"
#include "src/commands/window/window_material_ipc.h"
#include "src/commands/window/window_runtime_ipc.h"
#include "src/commands/window/window_size_diagnostics_ipc.h"
#include "src/commands/window/window_state_ipc.h"
#include "src/commands/window/window_visibility_ipc.h"
#include "src/commands/window_readiness_ipc.h"
#include "src/commands/windows_run_mode_ipc.h"
#include "src/lib/unbuilt_commands.h"
#include "src/plugins/local_command_server/local_command_ipc.h"
#include "src/shell/fatal.h"

namespace velquist_lib {

namespace {

// The families declared as rows, each in its own `<family>_ipc.cpp`.
using FamilyDeclaration = shell::CommandFamily (*)();
constexpr FamilyDeclaration family_declarations[] = {
    &commands::app_lifecycle::command_family,
    &commands::application_actions::command_family,
    &commands::application_queries::command_family,
    &commands::autostart::command_family,
    &commands::cache_objects::command_family,
    &commands::capsule_hooks::command_family,
    &commands::client_kv_store::command_family,
    &commands::client_sqlite::command_family,
    &commands::clipboard::clipboard_image::command_family,
    &commands::clipboard::command_family,
    &commands::command_bus::command_family,
    &commands::data_folder::command_family,
    &commands::debug_log::command_family,
    &commands::extension::command_family,
    &commands::extension::extension_install_files::command_family,
    &commands::extension::extension_package_fetch::command_family,
    &commands::extension::extension_packages::command_family,
    &commands::extension_audio::command_family,
    &commands::extension_data_download::command_family,
    &commands::extension_download_control::command_family,
    &commands::extension_http::command_family,
    &commands::extension_process::command_family,
    &commands::guarded_global_shortcut::command_family,
    &commands::history_artifacts::bridge::command_family,
    &commands::history_artifacts::command_family,
    &commands::local_command::command_family,
    &commands::logs::command_family,
    &commands::managed_image::command_family,
    &commands::mouse_shortcuts::command_family,
    &commands::native_ocr::command_family,
    &commands::screenshot::command_family,
    &commands::qr_detect::command_family,
    &commands::observability::command_family,
    &commands::ocr_cursor::command_family,
    &commands::ocr_cursor::highlight_command_family,
    &commands::ocr_shared::command_family,
    &commands::ocr_window::command_family,
    &commands::ocr_shared::spatial_ocr::command_family,
    &commands::region_translation::command_family,
    &commands::region_translation_toolbar::command_family,
    &commands::selection_resolve::command_family,
    &commands::shortcut::command_family,
    &commands::single_instance::command_family,
    &commands::site_icon_cache::command_family,
    &commands::system_integration::account_secure_store::command_family,
    &commands::system_integration::browser_context::command_family,
    &commands::system_integration::external_url::command_family,
    &commands::system_integration::language_detection::command_family,
    &commands::system_integration::permission::command_family,
    &commands::system_integration::updater::command_family,
    &commands::system_integration::webview_heartbeat::command_family,
    &commands::system_tray::command_family,
    &commands::window::capsule_activity::command_family,
    &commands::window::lifecycle_guarded::command_family,
    &commands::window::light_window_animation::command_family,
    &commands::window::light_window_growth::command_family,
    &commands::window::light_window_reveal::command_family,
    &commands::window::process_icon::command_family,
    &commands::window::reveal_request::command_family,
    &commands::window::task_window::command_family,
    &commands::window::webview_background::command_family,
    &commands::window::webview_queries::command_family,
    &commands::window::window_drag::command_family,
    &commands::window::window_frame::command_family,
    &commands::window::window_material::command_family,
    &commands::window::window_runtime::command_family,
    &commands::window::window_size_diagnostics::command_family,
    &commands::window::window_state::command_family,
    &commands::window::window_visibility::command_family,
    &commands::window_readiness::command_family,
    &commands::windows_run_mode::command_family,
};

struct Table {
  std::vector<shell::CommandFamily> families;
  std::vector<CommandEntry> entries;  // sorted by name in byte order
};

Table build_table() {
  Table table;
  for (FamilyDeclaration declare : family_declarations) table.families.push_back(declare());
  for (std::size_t family = 0; family < table.families.size(); ++family) {
    for (const shell::CommandRow& row : table.families[family].rows) {
      table.entries.push_back(CommandEntry{row.name, shell::mode_of(row.runs_on), &row, family});
    }
  }
  for (const UnbuiltCommand& command : unbuilt_commands()) {
    table.entries.push_back(CommandEntry{command.name, command.mode, nullptr, 0});
  }
  std::ranges::sort(table.entries, {}, &CommandEntry::name);
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const std::string_view name = table.entries[i].name;
    if (i > 0 && table.entries[i - 1].name == name) {
      shell::fatal_error(fmt::format("the command {} is declared twice", name));
    }
    if (name.size() < shortest_command_name_bytes || name.size() > longest_command_name_bytes) {
      shell::fatal_error(fmt::format("the command name {} is outside the table's bounds", name));
    }
  }
  return table;
}

const Table& table() {
  static const Table built = build_table();
  return built;
}

}  // namespace

std::span<const CommandEntry> command_table() {
  return table().entries;
}

std::span<const shell::CommandFamily> command_families() {
  return table().families;
}

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < shortest_command_name_bytes || name.size() > longest_command_name_bytes) {
    return nullptr;
  }
  const std::vector<CommandEntry>& entries = table().entries;
  const auto found = std::ranges::lower_bound(entries, name, {}, &CommandEntry::name);
  if (found == entries.end() || found->name != name) return nullptr;
  return &*found;
}

}  // namespace velquist_lib
