# Test programs of the Windows build, run under Wine by scripts/test-windows.
# A file that cannot run on Windows is listed with the reason, never dropped
# from the Linux build.
set(_posix_only
  # Crash recovery kills a forked writer mid-write; Windows has no fork.
  client_kv_store/store_crash_test.cpp
  client_sqlite/crash_recovery_test.cpp
  # Two forked processes open one database at the same moment.
  client_sqlite/migration_race_test.cpp
  # Mounts the folder read-only in a mount namespace of its own, which Windows has not.
  client_kv_store/store_read_only_test.cpp
  # These set TZ for the C library's local time; the Windows backend asks the
  # system's time zone instead, which a test cannot set for one process.
  runtime_logging/runtime_log_writer_start_test.cpp
  runtime_logging/async_log_writer_test.cpp
  runtime_logging/log_line_format_test.cpp
  # The store's change events go through the shell's fake webview, which the
  # Windows suites do not build.
  client_kv_store/client_kv_store_events_test.cpp)

include(${CMAKE_CURRENT_SOURCE_DIR}/test_locations.cmake)

# velquist_windows_suite(<name> <folders> LIBS <libraries>)
function(velquist_windows_suite name)
  cmake_parse_arguments(_suite "" "" "FOLDERS;LIBS" ${ARGN})
  set(_sources "")
  foreach(_folder ${_suite_FOLDERS})
    velquist_glob_sources(_found ${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/*.cpp)
    list(APPEND _sources ${_found})
  endforeach()
  foreach(_skip ${_posix_only})
    list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_skip})
  endforeach()
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE ${_suite_LIBS} velquist_test_locations GTest::gtest GTest::gtest_main GTest::gmock velquist_warnings
    velquist_test_optimisation)
  velquist_precompile_tests(${name})
  velquist_batch_test_sources(${name})
endfunction()

velquist_windows_suite(velquist_core_tests FOLDERS core LIBS velquist_core)
velquist_windows_suite(velquist_storage_tests FOLDERS client_kv_store client_sqlite
  LIBS velquist_client_kv_store velquist_client_sqlite SQLite::SQLite3)
velquist_windows_suite(velquist_logging_tests FOLDERS runtime_logging LIBS velquist_runtime_logging)
# The desktop ports' contract tables, against the Windows backend.
velquist_windows_suite(velquist_platform_contract_tests FOLDERS platform/contract LIBS velquist_platform velquist_core)
# What the Windows backends compute themselves, without the system.
velquist_windows_suite(velquist_windows_backend_tests FOLDERS platform/windows_backend LIBS velquist_platform velquist_core)

# The QR decoder on the images the Linux cases draw, with zxing-cpp's own encoder.
velquist_windows_suite(velquist_qr_detection_tests FOLDERS qr_detection
  LIBS velquist_qr_detection PkgConfig::ZXING)

add_executable(velquist_store_round_trip store_round_trip/store_round_trip_main.cpp)
target_link_libraries(velquist_store_round_trip PRIVATE velquist_client_kv_store velquist_client_sqlite
  velquist_warnings)

# The contract tables run against the system here, not the stand-in model.
if(TARGET velquist_platform_contract_tests)
  target_compile_definitions(velquist_platform_contract_tests PRIVATE VELQUIST_CONTRACT_MODEL=0)
endif()

# The HTTP port's loopback tests, against WinHTTP.
add_executable(velquist_http_tests platform/http_client_test.cpp platform/http_transfer_test.cpp)
target_link_libraries(velquist_http_tests PRIVATE velquist_platform velquist_core ws2_32 GTest::gtest GTest::gtest_main
  velquist_warnings)

# The webview runtime double (test code, never installed): a DLL of our own
# named and placed as the runtime's entry library, driving the Linux side's
# Chromium over its DevTools port. scripts/test-windows lays out its runtime
# folder and starts the browser.
velquist_glob_sources(_double_sources ${CMAKE_CURRENT_SOURCE_DIR}/webview_runtime_double/*.cpp)
add_library(velquist_webview_runtime_double SHARED ${_double_sources})
set_target_properties(velquist_webview_runtime_double PROPERTIES
  OUTPUT_NAME EmbeddedBrowserWebView PREFIX "" RUNTIME_OUTPUT_DIRECTORY
  ${CMAKE_CURRENT_BINARY_DIR}/webview_runtime_double/EBWebView/x64)
target_include_directories(velquist_webview_runtime_double PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(velquist_webview_runtime_double PRIVATE velquist_image_codec velquist_core ws2_32 shlwapi ole32
  velquist_warnings -static)

# The WebView2 backend against the double, under Wine.
# The program's own page scheme is served in one of its cases.
velquist_windows_suite(velquist_windows_webview_tests FOLDERS platform/windows_webview
  LIBS velquist_application_context velquist_renderer_assets velquist_platform velquist_core)
