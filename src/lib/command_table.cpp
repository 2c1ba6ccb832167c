#include "src/lib/command_table.h"

#include <algorithm>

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
#include "src/commands/clipboard/clipboard_monitor_ipc.h"
#include "src/commands/clipboard/clipboard_image_ipc.h"
#include "src/commands/clipboard/clipboard_import_payload_ipc.h"
#include "src/commands/clipboard/clipboard_text_commands_ipc.h"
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

namespace velquist_lib {

namespace command_wrappers {
namespace {

// Answers a command whose module is not part of this build:
// "`{name}` is not available in this build".
void unavailable(shell::Invoke call) {
  call.responder.reject("`" + call.command + "` is not available in this build");
}

}  // namespace
}  // namespace command_wrappers

namespace {

using shell::CommandMode;
namespace w = command_wrappers;

constexpr CommandMode sync = CommandMode::sync;
constexpr CommandMode async = CommandMode::async;

// Every command of the program, in byte order of name so that lookups can
// bisect. A command whose module has not landed answers that it is not
// available; its module replaces `w::unavailable` with its wrapper.
constexpr CommandEntry commands[] = {
    {"abort_windows_run_mode_transition", sync, &w::unavailable},
    {"account_secure_token_clear", async, &w::unavailable},
    {"account_secure_token_get", async, &w::unavailable},
    {"account_secure_token_set", async, &w::unavailable},
    {"acknowledge_single_instance_reveal", sync, &w::acknowledge_single_instance_reveal},
    {"activate_window", sync, &w::activate_window},
    {"activate_window_if_lifecycle_current", sync, &w::activate_window_if_lifecycle_current},
    {"animate_light_window_growth_if_lifecycle_current", async, &w::animate_light_window_growth_if_lifecycle_current},
    {"animate_light_window_position", async, &w::animate_light_window_position},
    {"animate_window_size", async, &w::animate_window_size},
    {"application_action_router_ack", sync, &w::application_action_router_ack},
    {"application_action_router_ready", sync, &w::application_action_router_ready},
    {"application_action_router_update_display_model", sync, &w::application_action_router_update_display_model},
    {"application_action_startup_failed", sync, &w::application_action_startup_failed},
    {"attach_window_size_diagnostics", sync, &w::attach_window_size_diagnostics},
    {"auto_resize_height", sync, &w::auto_resize_height},
    {"await_home_preload_deadline", async, &w::await_home_preload_deadline},
    {"begin_capsule_window_activity", sync, &w::begin_capsule_window_activity},
    {"begin_ocr_highlight_replacement", sync, &w::unavailable},
    {"begin_ocr_highlight_session", sync, &w::unavailable},
    {"begin_shortcut_recording", sync, &w::begin_shortcut_recording},
    {"begin_windows_run_mode_transition", async, &w::unavailable},
    {"cache_object_exists", async, &w::unavailable},
    {"cache_objects_remove", async, &w::unavailable},
    {"cancel_light_window_growth", sync, &w::cancel_light_window_growth},
    {"cancel_screenshot_overlay", async, &w::unavailable},
    {"cancel_screenshot_overlay_session", async, &w::unavailable},
    {"capture_region_translation_frame", sync, &w::unavailable},
    {"client_kv_store_flush", async, &w::client_kv_store_flush},
    {"client_kv_store_get_reserved", async, &w::client_kv_store_get_reserved},
    {"client_kv_store_initialize", async, &w::client_kv_store_initialize},
    {"client_kv_store_mutate", async, &w::client_kv_store_mutate},
    {"client_kv_store_read", async, &w::client_kv_store_read},
    {"client_kv_store_set_reserved", async, &w::client_kv_store_set_reserved},
    {"client_kv_store_snapshot", async, &w::client_kv_store_snapshot},
    {"client_sqlite_clear_write_fence", async, &w::client_sqlite_clear_write_fence},
    {"client_sqlite_close", async, &w::client_sqlite_close},
    {"client_sqlite_execute", async, &w::client_sqlite_execute},
    {"client_sqlite_execute_fenced", async, &w::client_sqlite_execute_fenced},
    {"client_sqlite_execute_transaction", async, &w::client_sqlite_execute_transaction},
    {"client_sqlite_load", sync, &w::client_sqlite_load},
    {"client_sqlite_load_cache_db", sync, &w::client_sqlite_load_cache_db},
    {"client_sqlite_load_client_db", async, &w::client_sqlite_load_client_db},
    {"client_sqlite_register_write_fence", async, &w::client_sqlite_register_write_fence},
    {"client_sqlite_select", async, &w::client_sqlite_select},
    {"close_ocr_highlight_session", sync, &w::unavailable},
    {"collect_user_report_bundle", sync, &w::collect_user_report_bundle},
    {"command_bus_consume_sender_proof", async, &w::command_bus_consume_sender_proof},
    {"command_bus_emit", async, &w::command_bus_emit},
    {"commit_prepared_light_window_reveal", sync, &w::commit_prepared_light_window_reveal},
    {"commit_windows_run_mode_transition", async, &w::unavailable},
    {"current_input_epoch", sync, &w::current_input_epoch},
    {"debug_log", sync, &w::debug_log},
    {"debug_report_webview_heartbeat", sync, &w::unavailable},
    {"deep_link_take_pending_single_instance_urls", sync, &w::deep_link_take_pending_single_instance_urls},
    {"delete_history_artifact", async, &w::delete_history_artifact},
    {"delete_inactive_history_artifact", async, &w::delete_inactive_history_artifact},
    {"delete_ocr_capture", async, &w::delete_ocr_capture},
    {"delete_temp_file", sync, &w::delete_temp_file},
    {"destroy_region_translation_toolbar_window", async, &w::unavailable},
    {"detect_language", sync, &w::unavailable},
    {"direct_updater_check", async, &w::unavailable},
    {"end_shortcut_recording", sync, &w::end_shortcut_recording},
    {"ensure_ocr_window", async, &w::unavailable},
    {"ensure_region_translation_toolbar_window", async, &w::unavailable},
    {"ensure_secondary_application_window", async, &w::ensure_secondary_application_window},
    {"extension_all_data_size", async, &w::extension_all_data_size},
    {"extension_cancel_data_file_download", async, &w::unavailable},
    {"extension_cleanup_temp_dirs", async, &w::unavailable},
    {"extension_clear_data_dir", async, &w::unavailable},
    {"extension_commit_install", async, &w::unavailable},
    {"extension_copy_instance_data_dir", async, &w::extension_copy_instance_data_dir},
    {"extension_data_dir_size", async, &w::extension_data_dir_size},
    {"extension_data_path_size", async, &w::extension_data_path_size},
    {"extension_discard_temp_install", async, &w::unavailable},
    {"extension_download_data_file", async, &w::unavailable},
    {"extension_fetch_to_temp", async, &w::unavailable},
    {"extension_file_copy", async, &w::extension_file_copy},
    {"extension_file_create_directory", async, &w::extension_file_create_directory},
    {"extension_file_delete", async, &w::extension_file_delete},
    {"extension_file_read", async, &w::extension_file_read},
    {"extension_file_read_directory", async, &w::extension_file_read_directory},
    {"extension_file_read_text", async, &w::extension_file_read_text},
    {"extension_file_rename", async, &w::extension_file_rename},
    {"extension_file_write", async, &w::extension_file_write},
    {"extension_file_write_text", async, &w::extension_file_write_text},
    {"extension_finalize_install", async, &w::unavailable},
    {"extension_get_audio_media_error", async, &w::unavailable},
    {"extension_http_fallback_cancel_body", async, &w::extension_http_fallback_cancel_body},
    {"extension_http_fallback_cancel_request", async, &w::extension_http_fallback_cancel_request},
    {"extension_http_fallback_read_body", async, &w::extension_http_fallback_read_body},
    {"extension_http_fallback_request", async, &w::extension_http_fallback_request},
    {"extension_inspect_package_file", async, &w::unavailable},
    {"extension_install_from_file", async, &w::unavailable},
    {"extension_list_dirs", async, &w::unavailable},
    {"extension_pause_data_file_download", async, &w::unavailable},
    {"extension_prepare_audio_media_url", async, &w::unavailable},
    {"extension_prepare_data_file_download", async, &w::unavailable},
    {"extension_process_close_instance", async, &w::unavailable},
    {"extension_process_close_invocation", async, &w::unavailable},
    {"extension_process_close_session", async, &w::unavailable},
    {"extension_process_heartbeat_session", async, &w::unavailable},
    {"extension_process_read_stderr", async, &w::unavailable},
    {"extension_process_read_stdout", async, &w::unavailable},
    {"extension_process_register_session", async, &w::unavailable},
    {"extension_process_spawn", async, &w::unavailable},
    {"extension_process_stdin_close", async, &w::unavailable},
    {"extension_process_stdin_write", async, &w::unavailable},
    {"extension_process_terminate", async, &w::unavailable},
    {"extension_process_wait", async, &w::unavailable},
    {"extension_read_external", async, &w::unavailable},
    {"extension_read_external_bytes", async, &w::unavailable},
    {"extension_read_local_appcast", async, &w::unavailable},
    {"extension_read_prepared_locale", async, &w::unavailable},
    {"extension_release_audio_media_url", async, &w::unavailable},
    {"extension_remove", async, &w::unavailable},
    {"extension_replace_data_file_from_path", async, &w::extension_replace_data_file_from_path},
    {"extension_resolve_data_path", async, &w::extension_resolve_data_path},
    {"extension_rollback_install", async, &w::unavailable},
    {"extension_scan_local_dir", async, &w::unavailable},
    {"extension_stat_data_path", async, &w::extension_stat_data_path},
    {"extension_take_pending_install_files", sync, &w::extension_take_pending_install_files},
    {"finalize_cursor_region_ocr_managed", async, &w::unavailable},
    {"finish_capsule_window_activity", sync, &w::finish_capsule_window_activity},
    {"finish_history_artifact_startup_recovery", sync, &w::finish_history_artifact_startup_recovery},
    {"finish_ocr_window_preparation", sync, &w::unavailable},
    {"get_app_data_dir", sync, &w::get_app_data_dir},
    {"get_application_window_runtime_snapshot", sync, &w::get_application_window_runtime_snapshot},
    {"get_autostart_state", sync, &w::get_autostart_state},
    {"get_browser_context", sync, &w::unavailable},
    {"get_capsule_hooks_failure", sync, &w::get_capsule_hooks_failure},
    {"get_client_sqlite_db_url", sync, &w::get_client_sqlite_db_url},
    {"get_client_store_file_path", sync, &w::get_client_store_file_path},
    {"get_cursor_info", sync, &w::get_cursor_info},
    {"get_cursor_info_for_point", sync, &w::get_cursor_info_for_point},
    {"get_cursor_position", sync, &w::unavailable},
    {"get_debug_logs_info", sync, &w::get_debug_logs_info},
    {"get_desktop_capabilities", sync, &w::unavailable},
    {"get_foreground_process", sync, &w::get_foreground_process},
    {"get_latest_log_file", sync, &w::get_latest_log_file},
    {"get_mini_growth_native_clock", sync, &w::get_mini_growth_native_clock},
    {"get_mini_growth_native_diagnostics", sync, &w::get_mini_growth_native_diagnostics},
    {"get_observability_consent", sync, &w::get_observability_consent},
    {"get_ocr_history_size", async, &w::get_ocr_history_size},
    {"get_ocr_pinned", sync, &w::unavailable},
    {"get_ocr_window_host_state", sync, &w::unavailable},
    {"get_process_icon", async, &w::get_process_icon},
    {"get_runtime_log_filter", sync, &w::get_runtime_log_filter},
    {"get_translation_pinned", sync, &w::get_translation_pinned},
    {"get_window_defaults", sync, &w::get_window_defaults},
    {"get_window_frame_state", sync, &w::get_window_frame_state},
    {"get_window_lifecycle_state", sync, &w::get_window_lifecycle_state},
    {"get_windows_backdrop_mode", sync, &w::get_windows_backdrop_mode},
    {"greet", sync, &w::unavailable},
    {"hide_and_simulate_shortcut", async, &w::hide_and_simulate_shortcut},
    {"hide_ocr_word_highlight", sync, &w::unavailable},
    {"hide_region_translation_toolbar_window", sync, &w::unavailable},
    {"hide_window", sync, &w::hide_window},
    {"hide_window_if_lifecycle_current", sync, &w::hide_window_if_lifecycle_current},
    {"hide_window_with_lifecycle", sync, &w::hide_window_with_lifecycle},
    {"import_history_artifact", async, &w::import_history_artifact},
    {"import_managed_image", async, &w::unavailable},
    {"initialize_windows_selection_recovery", sync, &w::initialize_windows_selection_recovery},
    {"list_application_webview_labels", sync, &w::list_application_webview_labels},
    {"list_ready_runtime_projection_consumer_labels", sync, &w::list_ready_runtime_projection_consumer_labels},
    {"list_running_processes", sync, &w::list_running_processes},
    {"local_command_consume_request_proof", sync, &w::local_command_consume_request_proof},
    {"local_command_sync_commands", sync, &w::local_command_sync_commands},
    {"main_window_ready", sync, &w::main_window_ready},
    {"make_webview_transparent", sync, &w::make_webview_transparent},
    {"native_ocr", async, &w::unavailable},
    {"native_ocr_supported_languages", async, &w::unavailable},
    {"normalize_spatial_ocr_regions", sync, &w::unavailable},
    {"notify_tray_popup_open_failure", async, &w::notify_tray_popup_open_failure},
    {"observe_shortcut_activation", sync, &w::unavailable},
    {"ocr_cursor_capture", async, &w::unavailable},
    {"open_app_data_dir", sync, &w::open_app_data_dir},
    {"open_application_action", async, &w::open_application_action},
    {"open_autostart_system_settings", sync, &w::open_autostart_system_settings},
    {"open_default_browser", sync, &w::unavailable},
    {"open_external_url", sync, &w::unavailable},
    {"open_main_destination", async, &w::open_main_destination},
    {"open_main_from_tray_icon", async, &w::open_main_from_tray_icon},
    {"pause_gesture_matching", sync, &w::pause_gesture_matching},
    {"pending_single_instance_reveal_challenges", sync, &w::pending_single_instance_reveal_challenges},
    {"perform_macos_permission_action", sync, &w::unavailable},
    {"position_and_reveal_light_window", sync, &w::position_and_reveal_light_window},
    {"position_and_reveal_light_window_if_lifecycle_current", sync, &w::position_and_reveal_light_window_if_lifecycle_current},
    {"prepare_capsule_reveal_request", sync, &w::prepare_capsule_reveal_request},
    {"prepare_light_window_reveal_request", sync, &w::prepare_light_window_reveal_request},
    {"prewarm_secondary_application_window", async, &w::prewarm_secondary_application_window},
    {"qr_detect", async, &w::unavailable},
    {"quit_app", sync, &w::quit_app},
    {"read_clipboard", async, &w::read_clipboard},
    {"read_clipboard_import_payload", async, &w::read_clipboard_import_payload},
    {"read_history_artifact", async, &w::read_history_artifact},
    {"read_managed_image", async, &w::unavailable},
    {"read_window_size_diagnostics", sync, &w::read_window_size_diagnostics},
    {"recover_history_artifact_files", async, &w::recover_history_artifact_files},
    {"region_translation_native_capability", sync, &w::unavailable},
    {"register_guarded_global_shortcut", sync, &w::register_guarded_global_shortcut},
    {"release_history_artifact_write_lease", async, &w::release_history_artifact_write_lease},
    {"release_managed_image", sync, &w::unavailable},
    {"report_region_translation_toolbar_ready", sync, &w::unavailable},
    {"report_runtime_projection_receiver_ready", sync, &w::report_runtime_projection_receiver_ready},
    {"report_window_interactive_ready", sync, &w::report_window_interactive_ready},
    {"report_window_size_diagnostics", sync, &w::report_window_size_diagnostics},
    {"reset_region_translation_frame_history", sync, &w::unavailable},
    {"resolve_application_identity", sync, &w::resolve_application_identity},
    {"resolve_selection_capture", async, &w::resolve_selection_capture},
    {"restart_app", sync, &w::restart_app},
    {"resume_gesture_matching", sync, &w::resume_gesture_matching},
    {"retain_managed_image", sync, &w::unavailable},
    {"retarget_light_window_growth_if_current", sync, &w::retarget_light_window_growth_if_current},
    {"save_window_state", sync, &w::save_window_state},
    {"save_windows_run_mode_preference", sync, &w::unavailable},
    {"screenshot_cursor_region", async, &w::unavailable},
    {"search_default_browser", sync, &w::unavailable},
    {"secondary_window_interactive_ready", sync, &w::secondary_window_interactive_ready},
    {"select_managed_image", async, &w::unavailable},
    {"select_managed_images", async, &w::unavailable},
    {"send_region_translation_toolbar_intent", sync, &w::unavailable},
    {"set_acrylic_tint", sync, &w::set_acrylic_tint},
    {"set_autostart_enabled", sync, &w::set_autostart_enabled},
    {"set_capsule_hooks_config", sync, &w::set_capsule_hooks_config},
    {"set_light_window_geometry_if_lifecycle_current", sync, &w::set_light_window_geometry_if_lifecycle_current},
    {"set_light_window_host_visual_state", sync, &w::set_light_window_host_visual_state},
    {"set_mini_diagnostic_acrylic", sync, &w::set_mini_diagnostic_acrylic},
    {"set_mouse_shortcuts", sync, &w::set_mouse_shortcuts},
    {"set_observability_consent", sync, &w::set_observability_consent},
    {"set_ocr_auto_hide", sync, &w::unavailable},
    {"set_ocr_pinned", sync, &w::unavailable},
    {"set_region_translation_toolbar_window_expanded", sync, &w::unavailable},
    {"set_runtime_log_level", sync, &w::set_runtime_log_level},
    {"set_selection_instant_translation_config", sync, &w::set_selection_instant_translation_config},
    {"set_translation_manage_mode_active", sync, &w::set_translation_manage_mode_active},
    {"set_translation_pinned", sync, &w::set_translation_pinned},
    {"set_webview_background", sync, &w::set_webview_background},
    {"set_window_no_activate", sync, &w::set_window_no_activate},
    {"set_window_topmost", sync, &w::set_window_topmost},
    {"show_light_window", sync, &w::show_light_window},
    {"show_main_window", sync, &w::show_main_window},
    {"show_ocr_window", async, &w::unavailable},
    {"show_ocr_word_highlight", sync, &w::unavailable},
    {"show_region_translation_toolbar_window", sync, &w::unavailable},
    {"show_task_window", sync, &w::show_task_window},
    {"show_translation_near_cursor", async, &w::show_translation_near_cursor},
    {"show_window_no_activate", sync, &w::show_window_no_activate},
    {"shutdown_region_translation_overlay", sync, &w::unavailable},
    {"simulate_keyboard_shortcut", async, &w::simulate_keyboard_shortcut},
    {"site_icon_cache_cancel", async, &w::unavailable},
    {"site_icon_cache_fetch", async, &w::unavailable},
    {"site_icon_cache_prepare", async, &w::unavailable},
    {"site_icon_cache_store", async, &w::unavailable},
    {"snapshot_managed_image_to_history", async, &w::snapshot_managed_image_to_history},
    {"start_capsule_hooks", sync, &w::start_capsule_hooks},
    {"start_clipboard_monitor", sync, &w::start_clipboard_monitor},
    {"start_mouse_capture", sync, &w::start_mouse_capture},
    {"start_mouse_shortcut_listener", sync, &w::start_mouse_shortcut_listener},
    {"start_screenshot_overlay", async, &w::unavailable},
    {"start_window_drag", sync, &w::start_window_drag},
    {"start_window_size_diagnostics", sync, &w::start_window_size_diagnostics},
    {"stop_capsule_hooks", sync, &w::stop_capsule_hooks},
    {"stop_clipboard_monitor", sync, &w::stop_clipboard_monitor},
    {"stop_mouse_capture", sync, &w::stop_mouse_capture},
    {"stop_mouse_shortcut_listener", sync, &w::stop_mouse_shortcut_listener},
    {"stop_window_size_diagnostics", sync, &w::stop_window_size_diagnostics},
    {"storage_profile_compatibility_notice", sync, &w::storage_profile_compatibility_notice},
    {"storage_profile_mark_notice_shown", sync, &w::storage_profile_mark_notice_shown},
    {"storage_ready", sync, &w::storage_ready},
    {"toggle_window_maximize", sync, &w::toggle_window_maximize},
    {"tray_activation_listener_not_ready", sync, &w::tray_activation_listener_not_ready},
    {"tray_activation_listener_ready", sync, &w::tray_activation_listener_ready},
    {"update_region_translation_overlay", async, &w::unavailable},
    {"upgrade_acceptance_active", sync, &w::upgrade_acceptance_active},
    {"upgrade_acceptance_startup_failed", sync, &w::upgrade_acceptance_startup_failed},
    {"upgrade_acceptance_startup_progress", sync, &w::upgrade_acceptance_startup_progress},
    {"windows_run_mode_snapshot", sync, &w::unavailable},
    {"write_clipboard", async, &w::write_clipboard},
    {"write_clipboard_image", async, &w::write_clipboard_image},
    {"write_history_artifact", async, &w::write_history_artifact},
};

constexpr bool strictly_ascending() {
  for (std::size_t i = 1; i < std::size(commands); ++i) {
    if (!(commands[i - 1].name < commands[i].name)) return false;
  }
  return true;
}
static_assert(strictly_ascending(), "the command table must be sorted and free of repeats");
static_assert(std::size(commands) == command_count);

}  // namespace

std::span<const CommandEntry> command_table() { return commands; }

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < shortest_command_name_bytes || name.size() > longest_command_name_bytes) {
    return nullptr;
  }
  const auto* found = std::lower_bound(std::begin(commands), std::end(commands), name,
                                       [](const CommandEntry& entry, std::string_view wanted) {
                                         return entry.name < wanted;
                                       });
  if (found == std::end(commands) || found->name != name) return nullptr;
  return found;
}

}  // namespace velquist_lib
