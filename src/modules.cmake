# The product's units and the arrows between them: each line is a static
# library, velquist_<name>, linked to the units it USES (and, always, to the
# shell, the platform ports and the core below them). scripts/include_check
# reads this file and fails when an include between units is not an arrow
# here, when an arrow here is not an include, or when the arrows close a
# circle; a test program that links one module finds any call it forgot.

# Product modules: a folder under src/ each.
velquist_module(account_secure_store USES desktop_app_identity selection_capture storage_profiles)
velquist_module(app_lifecycle
  USES application_window_runtime client_kv_store desktop_app_identity main_window_recovery
  post_ready_maintenance runtime_logging startup_diagnostics startup_visibility upgrade_acceptance
  webview_liveness window_behaviour windows_run_mode)
velquist_module(application_actions USES runtime_logging startup_diagnostics)
velquist_module(application_context USES embedded_assets shell_permissions)
velquist_module(application_queries USES hooks selection_capture)
velquist_module(application_window_runtime USES desktop_app_identity runtime_logging)
velquist_module(autostart USES runtime_logging)
velquist_module(browser_context)
velquist_module(build_facts)
velquist_module(cache_objects)
velquist_module(client_kv_store USES runtime_logging)
velquist_module(client_sqlite
  USES desktop_app_identity diagnostic_logging runtime_logging LIBS SQLite::SQLite3)
velquist_module(clipboard
  USES editing_shortcuts hooks image_codec managed_image ocr_temp_files runtime_logging
  selection_capture)
velquist_module(command_bus USES command_proofs diagnostic_logging)
velquist_module(command_proofs)
velquist_module(copy_capture
  USES application_window_runtime clipboard editing_shortcuts log_redaction runtime_logging
  selection_capture)
velquist_module(data_folder USES client_kv_store desktop_app_identity storage_profiles)
velquist_module(desktop_app_identity USES runtime_logging storage_profiles)
velquist_module(desktop_build_contract USES application_context desktop_app_identity observability)
velquist_module(desktop_capabilities USES owner_window_state)
velquist_module(diagnostic_logging USES runtime_logging)
velquist_module(editing_shortcuts USES hooks runtime_logging)
velquist_module(embedded_assets USES runtime_logging LIBS PkgConfig::BROTLI)
velquist_module(extension_audio USES extension_http runtime_logging shell_permissions)
velquist_module(extension_data_download
  USES extension_files extension_http shell_permissions zip_archive)
velquist_module(extension_files USES desktop_app_identity)
velquist_module(extension_http USES runtime_logging shell_permissions)
velquist_module(extension_processes USES runtime_logging)
velquist_module(extension_packages USES extension_files runtime_logging zip_archive)
velquist_module(external_links USES selection_capture)
velquist_module(global_shortcuts
  USES application_queries diagnostic_logging hooks log_redaction runtime_logging
  window_behaviour)
velquist_module(history_artifacts USES managed_image runtime_logging)
velquist_module(hooks USES runtime_logging)
velquist_module(image_codec LIBS PNG::PNG JPEG::JPEG)
velquist_module(language_detection USES selection_capture)
velquist_module(log_redaction)
velquist_module(main_window_recovery)
velquist_module(managed_image USES image_codec runtime_logging)
velquist_module(native_ocr USES image_codec ocr_shared ocr_temp_files runtime_logging)
velquist_module(native_screenshot_overlay USES image_codec runtime_logging)
velquist_module(notify_icon)
velquist_module(observability USES log_redaction runtime_logging)
velquist_module(ocr_cursor
  USES application_window_runtime diagnostic_logging image_codec log_redaction managed_image
  ocr_geometry ocr_shared ocr_temp_files owner_window_state runtime_logging window_behaviour)
velquist_module(ocr_geometry USES owner_window_state)
velquist_module(ocr_highlight
  USES diagnostic_logging ocr_cursor ocr_geometry owner_window_state runtime_logging)
velquist_module(ocr_shared USES image_codec runtime_logging)
velquist_module(ocr_window
  USES application_window_runtime client_kv_store log_redaction runtime_logging window_behaviour)
velquist_module(ocr_temp_files USES image_codec)
velquist_module(owner_window_state USES application_window_runtime runtime_logging)
velquist_module(pending_launches)
velquist_module(permission_actions USES log_redaction runtime_logging)
velquist_module(post_ready_maintenance USES runtime_logging startup_diagnostics)
velquist_module(qr_detection USES image_codec ocr_shared ocr_temp_files runtime_logging)
velquist_module(region_translation
  USES application_window_runtime image_codec managed_image ocr_geometry ocr_temp_files
  owner_window_state runtime_logging selection_capture window_behaviour)
velquist_module(runtime_logging USES log_redaction)
velquist_module(screenshot_session
  USES application_window_runtime desktop_capabilities managed_image native_screenshot_overlay
  ocr_cursor ocr_temp_files runtime_logging)
velquist_module(selection_capture USES diagnostic_logging hooks log_redaction runtime_logging)
velquist_module(selection_resolve
  USES build_facts clipboard copy_capture diagnostic_logging editing_shortcuts runtime_logging
  selection_capture)
velquist_module(shell_permissions)
velquist_module(site_icon_cache USES log_redaction)
velquist_module(startup_diagnostics USES desktop_app_identity runtime_logging)
velquist_module(startup_visibility USES client_kv_store runtime_logging selection_capture)
velquist_module(storage_profiles)
velquist_module(system_tray
  USES application_actions diagnostic_logging notify_icon runtime_logging selection_capture
  startup_diagnostics)
velquist_module(updater USES desktop_app_identity)
velquist_module(upgrade_acceptance USES desktop_app_identity)
velquist_module(webview_heartbeat USES log_redaction)
velquist_module(webview_liveness
  USES application_window_runtime log_redaction region_translation runtime_logging
  webview_heartbeat window_behaviour)
velquist_module(window_behaviour
  USES application_actions application_window_runtime client_kv_store diagnostic_logging hooks
  main_window_recovery ocr_geometry owner_window_state runtime_logging startup_diagnostics
  startup_visibility)
velquist_module(windows_run_mode
  USES application_window_runtime client_kv_store desktop_app_identity log_redaction
  pending_launches runtime_logging selection_capture)
velquist_module(zip_archive LIBS ZLIB::ZLIB BZip2::BZip2 LibLZMA::LibLZMA PkgConfig::ZSTD)

# The IPC adapters (every command family; families never include one another),
# the plugins, and the command table with run and setup above them all.
velquist_layer(commands
  USES account_secure_store app_lifecycle application_actions application_context
  application_queries application_window_runtime autostart browser_context cache_objects
  client_kv_store client_sqlite clipboard command_bus copy_capture data_folder
  desktop_app_identity desktop_capabilities diagnostic_logging editing_shortcuts extension_audio
  extension_data_download extension_files extension_http extension_packages extension_processes
  external_links global_shortcuts history_artifacts hooks language_detection managed_image
  native_ocr observability ocr_cursor ocr_geometry ocr_highlight ocr_temp_files ocr_window owner_window_state pending_launches
  permission_actions qr_detection region_translation runtime_logging screenshot_session
  selection_capture selection_resolve site_icon_cache system_tray updater upgrade_acceptance
  webview_heartbeat window_behaviour windows_run_mode)
velquist_layer(plugins USES command_proofs runtime_logging)
velquist_layer(lib
  USES commands plugins app_lifecycle application_actions application_context application_queries
  application_window_runtime autostart build_facts client_kv_store client_sqlite clipboard
  command_bus command_proofs desktop_app_identity desktop_build_contract diagnostic_logging
  extension_audio extension_files extension_http extension_processes history_artifacts hooks
  log_redaction main_window_recovery managed_image native_screenshot_overlay observability
  ocr_cursor ocr_highlight ocr_window owner_window_state pending_launches region_translation
  runtime_logging screenshot_session selection_capture shell_permissions startup_diagnostics
  startup_visibility system_tray updater upgrade_acceptance webview_liveness window_behaviour
  windows_run_mode)
