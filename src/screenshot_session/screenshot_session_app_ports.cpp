#include "src/screenshot_session/screenshot_session_app_ports.h"

#include <fmt/format.h>

#include "src/application_window_runtime/process_tree_observation.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/managed_image/managed_image_registration.h"
#include "src/managed_image/managed_image_store.h"
#include "src/native_screenshot_overlay/overlay_log.h"
#include "src/native_screenshot_overlay/overlay_thread.h"
#include "src/ocr_cursor/screenshot_capture_mask.h"
#include "src/ocr_temp_files/ocr_temp_files.h"
#include "src/platform/input.h"
#include "src/shell/app.h"

namespace velquist_lib::screenshot_session {

namespace awr = application_window_runtime;
namespace mi = commands::managed_image;
namespace nso = native_screenshot_overlay;
namespace rl = runtime_logging;

namespace {

class AppCaptureMask final : public CaptureMask {
 public:
  explicit AppCaptureMask(ocr_cursor::ScreenshotCaptureGuard guard) : guard_(std::move(guard)) {}
  ~AppCaptureMask() override { ocr_cursor::release_screenshot_capture_guard(guard_); }

  core::Status release() override { return ocr_cursor::release_screenshot_capture_mask(guard_); }
  void restore() override { ocr_cursor::release_screenshot_capture_guard(guard_); }

 private:
  ocr_cursor::ScreenshotCaptureGuard guard_;
};

double megabytes(std::uint64_t bytes) {
  return static_cast<double>(bytes) / 1048576.0;
}

// "[ocr-memory] phase=..." with the program's working set, at hot-path level.
void log_memory_phase(std::string_view phase) {
  if (!rl::semantic_kind_enabled(rl::SemanticLogKind::hot_path)) return;
  auto observed = awr::observe_process_tree(awr::system_process_tree_source());
  if (!observed) {
    nso::log_screenshot_line(rl::SemanticLogKind::degraded, nso::screenshot_target,
                             "[ocr-memory] phase={} snapshot failed: {}", phase, observed.error());
    return;
  }
  const auto& root = observed->application;
  nso::log_screenshot_line(rl::SemanticLogKind::hot_path, nso::screenshot_target,
                           "[ocr-memory] phase={} root_pid={} root_ws_mb={:.1f} tree_processes={} "
                           "tree_ws_mb={:.1f}",
                           phase, observed->app_pid, megabytes(root ? root->working_set_bytes : 0),
                           observed->totals.process_count,
                           megabytes(observed->totals.working_set_bytes));
}

std::string managed_image_failure_text(const mi::ManagedImageError& error) {
  const core::Json json = to_json(error);
  return fmt::format("managed image operation failed: code={} stage={} diagnosticId={}",
                     json.value("code", ""), json.value("stage", ""), error.diagnostic_id);
}

}  // namespace

ScreenshotSessionPorts app_screenshot_session_ports(shell::App& app) {
  ScreenshotSessionPorts ports;
  ports.emit = [&app](std::string_view event, const core::Json& payload) {
    return app.emit(event, payload);
  };
  ports.apply_mask = [&app](bool source_is_ocr) -> core::Result<std::unique_ptr<CaptureMask>> {
    auto guard = ocr_cursor::apply_screenshot_capture_mask(app, source_is_ocr, false);
    if (!guard) return core::fail(guard.error());
    return std::make_unique<AppCaptureMask>(std::move(*guard));
  };
  ports.cursor = []() -> core::Result<platform::Point> {
    auto cursor = platform::get_cursor_pos();
    if (!cursor)
      return core::fail(platform::hresult_hex(platform::hresult_from_win32(cursor.error().code)));
    return *cursor;
  };
  ports.lock_window_runtime = [&app] {
    return awr::begin_native_surface_activity(app, awr::WindowKind::screenshot_overlay);
  };
  ports.release_window_runtime = [&app] {
    awr::release_window_runtime_resources(app, awr::WindowKind::screenshot_overlay);
  };
  ports.memory_phase = log_memory_phase;
  ports.import_image =
      [&app](const std::filesystem::path& path) -> core::Result<ManagedImageImport> {
    auto* store = app.try_state<mi::ManagedImageStore>();
    if (store == nullptr) return core::fail(std::string("managed image store is not available"));
    auto handle = mi::import_managed_image_file(*store, path);
    if (!handle) return core::fail(managed_image_failure_text(handle.error()));
    return ManagedImageImport{to_json(*handle), handle->width, handle->height};
  };
  ports.spawn_blocking = [&app](std::function<void()> task) {
    app.runtime().spawn_blocking(std::move(task));
  };
  ports.start_overlay = [](nso::NativeOverlayLaunch launch) {
    return nso::start_native_screenshot_overlay_thread(std::move(launch));
  };
  ports.temp_folder = commands::ocr_shared::ocr_temp_folder();
  return ports;
}

}  // namespace velquist_lib::screenshot_session
