#pragma once

#include "src/shell/invoke.h"

// The IPC side of each command: decode the arguments by key, find the state
// objects, run the body, answer the call. Each wrapper is named after its
// command; the body it calls lives in the command's own module.
namespace velquist_lib::command_wrappers {

// Answers a command whose module is not part of this build:
// "`{name}` is not available in this build".
void unavailable(shell::Invoke call);

void debug_log(shell::Invoke call);

// The caller's label is the calling webview's.
void report_window_interactive_ready(shell::Invoke call);
void report_runtime_projection_receiver_ready(shell::Invoke call);
void secondary_window_interactive_ready(shell::Invoke call);
void storage_ready(shell::Invoke call);
void main_window_ready(shell::Invoke call);
void upgrade_acceptance_active(shell::Invoke call);

void command_bus_emit(shell::Invoke call);
void command_bus_consume_sender_proof(shell::Invoke call);

void local_command_sync_commands(shell::Invoke call);
void local_command_consume_request_proof(shell::Invoke call);

void set_runtime_log_level(shell::Invoke call);
void get_runtime_log_filter(shell::Invoke call);
void get_latest_log_file(shell::Invoke call);
void get_debug_logs_info(shell::Invoke call);
void collect_user_report_bundle(shell::Invoke call);
void get_observability_consent(shell::Invoke call);
void set_observability_consent(shell::Invoke call);

// Run on the blocking pool under the store file's lock.
void client_kv_store_initialize(shell::Invoke call);
void client_kv_store_read(shell::Invoke call);
void client_kv_store_snapshot(shell::Invoke call);
void client_kv_store_mutate(shell::Invoke call);
void client_kv_store_get_reserved(shell::Invoke call);
void client_kv_store_set_reserved(shell::Invoke call);
void client_kv_store_flush(shell::Invoke call);

// The three synchronous ones run on the main thread, the others on the
// blocking pool.
void get_client_sqlite_db_url(shell::Invoke call);
void client_sqlite_load(shell::Invoke call);
void client_sqlite_load_cache_db(shell::Invoke call);
void client_sqlite_load_client_db(shell::Invoke call);
void client_sqlite_select(shell::Invoke call);
void client_sqlite_execute(shell::Invoke call);
void client_sqlite_execute_transaction(shell::Invoke call);
void client_sqlite_register_write_fence(shell::Invoke call);
void client_sqlite_clear_write_fence(shell::Invoke call);
void client_sqlite_execute_fenced(shell::Invoke call);
void client_sqlite_close(shell::Invoke call);

// The data-file commands over an extension instance's data directory; they
// block on the file system on the blocking pool.
void extension_resolve_data_path(shell::Invoke call);
void extension_stat_data_path(shell::Invoke call);
void extension_file_read(shell::Invoke call);
void extension_file_read_text(shell::Invoke call);
void extension_file_write(shell::Invoke call);
void extension_file_write_text(shell::Invoke call);
void extension_file_create_directory(shell::Invoke call);
void extension_file_read_directory(shell::Invoke call);
void extension_file_delete(shell::Invoke call);
void extension_file_copy(shell::Invoke call);
void extension_file_rename(shell::Invoke call);
void extension_replace_data_file_from_path(shell::Invoke call);
void extension_copy_instance_data_dir(shell::Invoke call);
void extension_data_path_size(shell::Invoke call);
void extension_data_dir_size(shell::Invoke call);
void extension_all_data_size(shell::Invoke call);

// On the task runtime; they answer from the HTTP transfer thread once the
// network has.
void extension_http_fallback_request(shell::Invoke call);
void extension_http_fallback_cancel_request(shell::Invoke call);
void extension_http_fallback_read_body(shell::Invoke call);
void extension_http_fallback_cancel_body(shell::Invoke call);

}  // namespace velquist_lib::command_wrappers
