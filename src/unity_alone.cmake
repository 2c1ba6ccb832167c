# Product files compiled alone, not in a batch (cmake/unity_product.cmake): each
# defines an internal name that another file of its library defines too, or
# keeps a `using namespace` or a macro at file scope. scripts/unity_check keeps
# the list exact (--write rewrites it).
set(VELQUIST_UNITY_ALONE
  application_context/build_settings.cpp  # its macros
  application_window_runtime/windows_compat_chrome_apply.cpp  # frame_refresh_flags
  build_facts/build_facts.cpp  # its macros
  clipboard/clipboard_monitor.cpp  # clipboard_log_target
  commands/ocr_cursor/ocr_highlight_ipc.cpp  # engine, read_args
  diagnostic_logging/logs.cpp  # using namespace runtime_logging
  diagnostic_logging/native_ipc_timing.cpp  # diagnostic_logging_target
  editing_shortcuts/shortcut_input.cpp  # log_line
  extension_data_download/download_request.cpp  # header_value, visible_ascii
  extension_processes/process_registry.cpp  # whole_ms
  external_links/default_browser.cpp  # by hand: -Wshadow, its `scheme`
  managed_image/managed_image_registration.cpp  # content_unavailable, unavailable_cause
  ocr_highlight/highlight_geometry.cpp  # blank
  ocr_highlight/highlight_worker.cpp  # log_line
  platform/http_blocking.cpp  # by hand: g++ 12 calls a TransferError copy uninitialized
  platform/windows/text_shaping.cpp  # failed, using namespace windows::dwrite_com
  platform/windows/webview.cpp  # using namespace windows::webview2
  region_translation/background_patch.cpp  # by hand: -Wshadow, its `radius`
  selection_capture/point_uia_probe.cpp  # Completed, Panicked
  selection_capture/text_selection_handler.cpp  # root_of
  selection_resolve/selection_capture_job.cpp  # log_step, optional_debug
  system_tray/tray_click.cpp  # log_line
  webview_liveness/liveness_findings.cpp  # to_json
  webview_liveness/webview_heap_recorder.cpp  # sample_json
)
