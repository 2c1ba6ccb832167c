#include "src/lib/command_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/commands/app_lifecycle_ipc.h"
#include "src/commands/application_actions_ipc.h"
#include "src/commands/system_tray/tray_commands_ipc.h"
#include "src/commands/application_queries_ipc.h"
#include "src/commands/autostart_ipc.h"
#include "src/commands/capsule_hooks_ipc.h"
#include "src/commands/client_kv_store_ipc.h"
#include "src/commands/client_sqlite_ipc.h"
#include "src/commands/command_bus_ipc.h"
#include "src/commands/data_folder_ipc.h"
#include "src/commands/debug_log_ipc.h"
#include "src/commands/guarded_global_shortcut_ipc.h"
#include "src/commands/history_artifact_bridge_ipc.h"
#include "src/commands/history_artifact_ipc.h"
#include "src/application_window_runtime/home_preload.h"
#include "src/commands/extension/extension_files_ipc.h"
#include "src/commands/extension/extension_install_files_ipc.h"
#include "src/commands/extension_http_ipc.h"
#include "src/commands/logs_ipc.h"
#include "src/commands/mouse_shortcuts_ipc.h"
#include "src/commands/observability_ipc.h"
#include "src/commands/ocr_shared/ocr_temp_files_ipc.h"
#include "src/commands/clipboard/clipboard_ipc.h"
#include "src/commands/clipboard/clipboard_image_ipc.h"
#include "src/commands/selection_resolve/selection_resolve_ipc.h"
#include "src/commands/shortcut/shortcut_commands_ipc.h"
#include "src/commands/single_instance_ipc.h"
#include "src/commands/window/capsule_activity_ipc.h"
#include "src/commands/window/light_window_animation_ipc.h"
#include "src/commands/window/light_window_growth_ipc.h"
#include "src/commands/window/lifecycle_guarded_ipc.h"
#include "src/commands/window/light_window_reveal_ipc.h"
#include "src/commands/window/process_icon_ipc.h"
#include "src/commands/window/reveal_request_ipc.h"
#include "src/commands/window/window_drag_ipc.h"
#include "src/commands/window/window_frame_ipc.h"
#include "src/commands/window/window_size_diagnostics_ipc.h"
#include "src/commands/window/window_material_ipc.h"
#include "src/commands/window/window_runtime_ipc.h"
#include "src/commands/window/task_window_ipc.h"
#include "src/commands/window/window_state_ipc.h"
#include "src/commands/window/webview_background_ipc.h"
#include "src/commands/window/webview_queries_ipc.h"
#include "src/commands/window/window_visibility_ipc.h"
#include "src/commands/window_readiness_ipc.h"
#include "src/plugins/local_command_server/local_command_ipc.h"
#include "src/lib/unbuilt_commands.h"
#include "src/shell/fatal.h"

namespace velquist_lib {

namespace {

using shell::CommandMode;
namespace w = command_wrappers;

constexpr CommandMode sync = CommandMode::sync;
constexpr CommandMode async = CommandMode::async;

// The families declared as rows, each in its own `<family>_ipc.cpp`.
using FamilyDeclaration = shell::CommandFamily (*)();
constexpr FamilyDeclaration family_declarations[] = {
    &commands::application_queries::command_family,
    &commands::autostart::command_family,
    &commands::capsule_hooks::command_family,
    &commands::client_kv_store::command_family,
    &commands::client_sqlite::command_family,
    &commands::clipboard::command_family,
    &commands::command_bus::command_family,
    &commands::data_folder::command_family,
    &commands::debug_log::command_family,
    &commands::extension::command_family,
    &commands::history_artifacts::command_family,
    &commands::history_artifacts::bridge::command_family,
    &commands::mouse_shortcuts::command_family,
    &commands::ocr_shared::command_family,
    &commands::shortcut::command_family,
    &commands::system_tray::command_family,
    &commands::window::capsule_activity::command_family,
    &commands::window::lifecycle_guarded::command_family,
    &commands::window::light_window_animation::command_family,
    &commands::window::light_window_growth::command_family,
    &commands::window::light_window_reveal::command_family,
    &commands::window::reveal_request::command_family,
    &commands::window::task_window::command_family,
    &commands::window::window_state::command_family,
    &commands::window_readiness::command_family,
};

struct WrappedCommand {
  std::string_view name;
  CommandMode mode;
  CommandWrapper wrapper;
};

// The commands whose family is not yet declared as rows: a hand-written
// wrapper each, run as the mode says. A family declared as rows takes its
// commands out of this list.
constexpr WrappedCommand wrapped_commands[] = {
    {"acknowledge_single_instance_reveal", sync, &w::acknowledge_single_instance_reveal},
    {"application_action_router_ack", sync, &w::application_action_router_ack},
    {"application_action_router_ready", sync, &w::application_action_router_ready},
    {"application_action_router_update_display_model", sync, &w::application_action_router_update_display_model},
    {"application_action_startup_failed", sync, &w::application_action_startup_failed},
    {"attach_window_size_diagnostics", sync, &w::attach_window_size_diagnostics},
    {"await_home_preload_deadline", async, &w::await_home_preload_deadline},
    {"collect_user_report_bundle", sync, &w::collect_user_report_bundle},
    {"deep_link_take_pending_single_instance_urls", sync, &w::deep_link_take_pending_single_instance_urls},
    {"ensure_secondary_application_window", async, &w::ensure_secondary_application_window},
    {"extension_http_fallback_cancel_body", async, &w::extension_http_fallback_cancel_body},
    {"extension_http_fallback_cancel_request", async, &w::extension_http_fallback_cancel_request},
    {"extension_http_fallback_read_body", async, &w::extension_http_fallback_read_body},
    {"extension_http_fallback_request", async, &w::extension_http_fallback_request},
    {"extension_take_pending_install_files", sync, &w::extension_take_pending_install_files},
    {"get_application_window_runtime_snapshot", sync, &w::get_application_window_runtime_snapshot},
    {"get_debug_logs_info", sync, &w::get_debug_logs_info},
    {"get_latest_log_file", sync, &w::get_latest_log_file},
    {"get_mini_growth_native_diagnostics", sync, &w::get_mini_growth_native_diagnostics},
    {"get_observability_consent", sync, &w::get_observability_consent},
    {"get_process_icon", async, &w::get_process_icon},
    {"get_runtime_log_filter", sync, &w::get_runtime_log_filter},
    {"get_window_defaults", sync, &w::get_window_defaults},
    {"get_window_frame_state", sync, &w::get_window_frame_state},
    {"get_windows_backdrop_mode", sync, &w::get_windows_backdrop_mode},
    {"hide_window", sync, &w::hide_window},
    {"hide_window_with_lifecycle", sync, &w::hide_window_with_lifecycle},
    {"list_application_webview_labels", sync, &w::list_application_webview_labels},
    {"list_ready_runtime_projection_consumer_labels", sync, &w::list_ready_runtime_projection_consumer_labels},
    {"local_command_consume_request_proof", sync, &w::local_command_consume_request_proof},
    {"local_command_sync_commands", sync, &w::local_command_sync_commands},
    {"main_window_ready", sync, &w::main_window_ready},
    {"make_webview_transparent", sync, &w::make_webview_transparent},
    {"open_application_action", async, &w::open_application_action},
    {"open_main_destination", async, &w::open_main_destination},
    {"pending_single_instance_reveal_challenges", sync, &w::pending_single_instance_reveal_challenges},
    {"prewarm_secondary_application_window", async, &w::prewarm_secondary_application_window},
    {"quit_app", sync, &w::quit_app},
    {"read_window_size_diagnostics", sync, &w::read_window_size_diagnostics},
    {"register_guarded_global_shortcut", sync, &w::register_guarded_global_shortcut},
    {"report_window_size_diagnostics", sync, &w::report_window_size_diagnostics},
    {"resolve_selection_capture", async, &w::resolve_selection_capture},
    {"restart_app", sync, &w::restart_app},
    {"save_window_state", sync, &w::save_window_state},
    {"set_acrylic_tint", sync, &w::set_acrylic_tint},
    {"set_light_window_host_visual_state", sync, &w::set_light_window_host_visual_state},
    {"set_mini_diagnostic_acrylic", sync, &w::set_mini_diagnostic_acrylic},
    {"set_observability_consent", sync, &w::set_observability_consent},
    {"set_runtime_log_level", sync, &w::set_runtime_log_level},
    {"set_webview_background", sync, &w::set_webview_background},
    {"set_window_no_activate", sync, &w::set_window_no_activate},
    {"show_window_no_activate", sync, &w::show_window_no_activate},
    {"start_window_drag", sync, &w::start_window_drag},
    {"start_window_size_diagnostics", sync, &w::start_window_size_diagnostics},
    {"stop_window_size_diagnostics", sync, &w::stop_window_size_diagnostics},
    {"storage_ready", sync, &w::storage_ready},
    {"toggle_window_maximize", sync, &w::toggle_window_maximize},
    {"upgrade_acceptance_active", sync, &w::upgrade_acceptance_active},
    {"upgrade_acceptance_startup_failed", sync, &w::upgrade_acceptance_startup_failed},
    {"upgrade_acceptance_startup_progress", sync, &w::upgrade_acceptance_startup_progress},
    {"write_clipboard_image", async, &w::write_clipboard_image},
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
      table.entries.push_back(CommandEntry{row.name, shell::mode_of(row.runs_on), &row, family, nullptr});
    }
  }
  for (const WrappedCommand& command : wrapped_commands) {
    table.entries.push_back(CommandEntry{command.name, command.mode, nullptr, 0, command.wrapper});
  }
  for (const UnbuiltCommand& command : unbuilt_commands()) {
    table.entries.push_back(CommandEntry{command.name, command.mode, nullptr, 0, nullptr});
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

std::span<const CommandEntry> command_table() { return table().entries; }

std::span<const shell::CommandFamily> command_families() { return table().families; }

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
