# Product files compiled alone, not in a batch (cmake/unity_product.cmake): each
# defines an internal name that another file of its library defines too, or
# keeps a `using namespace` or a macro at file scope. scripts/unity_check keeps
# the list exact (--write rewrites it).
set(VELQUIST_UNITY_ALONE
  application_context/build_settings.cpp  # its macros
  application_window_runtime/windows_compat_chrome_apply.cpp  # frame_refresh_flags
  build_facts/build_facts.cpp  # its macros
  client_sqlite/migration_source.cpp  # is_space
  clipboard/clipboard_monitor.cpp  # clipboard_log_target
  commands/ocr_cursor/ocr_highlight_ipc.cpp  # engine, read_args
  copy_capture/ctrl_c_capture.cpp  # sc
  copy_capture/simulated_copy.cpp  # elapsed_ms, pid_of, sc
  core/semver.cpp  # is_digit
  core/url.cpp  # State, is_digit
  diagnostic_logging/logs.cpp  # using namespace runtime_logging
  diagnostic_logging/native_ipc_timing.cpp  # diagnostic_logging_target
  editing_shortcuts/shortcut_input.cpp  # log_line
  extension_data_download/download_request.cpp  # header_value, visible_ascii
  extension_processes/process_registry.cpp  # whole_ms
  external_links/default_browser.cpp  # by hand: -Wshadow, its `scheme`
  lib/start_failure_message.cpp  # lang_chinese, primary_language_mask
  lib/startup_webview_creation.cpp  # main_label
  lib/windows_run_mode_bootstrap.cpp  # optional_mode_text
  managed_image/managed_image_registration.cpp  # content_unavailable, unavailable_cause
  ocr_cursor/cursor_ocr_job_log.cpp  # milliseconds_since
  ocr_cursor/cursor_ocr_worker.cpp  # blank, failed
  ocr_cursor/cursor_region_capture.cpp  # log_step
  ocr_cursor/cursor_region_finalize.cpp  # invalid_evidence, log_degraded
  ocr_cursor/cursor_text_hit_test.cpp  # invalid_evidence
  ocr_cursor/cursor_text_uia_worker.cpp  # failed, log_step, log_target, milliseconds_since
  ocr_cursor/selection_geometry_check.cpp  # blank, max_fragments, sound
  ocr_highlight/highlight_geometry.cpp  # blank
  ocr_highlight/highlight_worker.cpp  # log_line
  platform/http_blocking.cpp  # by hand: g++ 12 calls a TransferError copy uninitialized
  platform/windows/text_shaping.cpp  # failed, using namespace windows::dwrite_com
  platform/windows/webview.cpp  # using namespace windows::webview2
  region_translation/background_patch.cpp  # by hand: -Wshadow, its `radius`
  region_translation/overlay_rendering.cpp  # Span
  region_translation/toolbar_keyboard.cpp  # toolbar_label
  region_translation/toolbar_placement.cpp  # toolbar_label
  selection_capture/point_uia_probe.cpp  # Completed, Panicked
  selection_capture/text_selection_handler.cpp  # root_of
  selection_resolve/selection_capture_job.cpp  # log_step, optional_debug
  shell/app_ipc.cpp  # log_target
  shell/app_windows.cpp  # log_target
  shell/native_window_sync.cpp  # log_target
  shell/window_event.cpp  # KindText, kind_texts
  system_tray/tray_click.cpp  # log_line
  updater/update_feed.cpp  # encoded_placeholder, placeholder
  webview_liveness/liveness_findings.cpp  # to_json
  webview_liveness/webview_heap_recorder.cpp  # sample_json
  window_behaviour/light_window_reveal.cpp  # not_found
  window_behaviour/translation_blur_hide.cpp  # log, translation
  window_behaviour/translation_foreground_observer.cpp  # log, translation
  window_behaviour/translation_panel_placement.cpp  # saturate
  zip_archive/decode_lzma.cpp  # chunk_bytes
  zip_archive/inflate_zlib.cpp  # chunk_bytes
)
