#include "src/ocr_cursor/window_capture_exclusion.h"

#include <fmt/format.h>

#include <atomic>
#include <functional>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/windows_os_version.h"
#include "src/platform/hresult_error_text.h"
#include "src/platform/window_property_removal.h"
#include "src/platform/windowing.h"
#include "src/shell/app.h"
#include "src/window_behaviour/guarded_window_dispatch.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::ocr_cursor {

namespace awr = application_window_runtime;
namespace cw = commands::window;

namespace {

constexpr std::uint64_t no_marker = ~std::uint64_t{0};
constexpr std::uint32_t exclude_from_capture_first_build = 19041;

std::atomic<std::uint64_t> token_counter{1};

std::string system_error(const platform::Win32Error& error) {
  return platform::hresult_error_text(platform::hresult_from_win32(error.code));
}

std::string affinity_error(const platform::Win32Error& error) {
  return format_display_affinity_error(
      static_cast<std::uint32_t>(platform::hresult_from_win32(error.code)));
}

std::uint64_t read_marker(platform::Hwnd hwnd) {
  return static_cast<std::uint64_t>(platform::get_prop(hwnd, capture_window_marker));
}

bool holds_marker(std::uint64_t value) {
  return value != 0 && value != no_marker;
}

CaptureMaskStepOutcome step_failed(std::string error,
                                   std::optional<WindowCaptureExclusion> record = std::nullopt) {
  return CaptureMaskStepOutcome{std::move(record), std::move(error)};
}

}  // namespace

std::string format_display_affinity_error(std::uint32_t native_error_code) {
  return fmt::format("SetWindowDisplayAffinity failed (nativeErrorCode={:#010x})",
                     native_error_code);
}

bool window_capture_exclusion_supported() {
  const auto& version = awr::windows_os_version();
  return version && version->major >= 10 && version->build >= exclude_from_capture_first_build;
}

std::uint64_t next_capture_window_token() {
  for (;;) {
    const std::uint64_t token = token_counter.fetch_add(1);
    if (holds_marker(token)) return token;
  }
}

core::Status remove_capture_window_marker(platform::Hwnd hwnd, std::uint64_t instance_token) {
  auto removed = platform::remove_prop_checked(hwnd, capture_window_marker);
  if (!removed || !holds_marker(static_cast<std::uint64_t>(*removed))) {
    const platform::Win32Error error = removed ? platform::Win32Error{0} : removed.error();
    return core::fail("remove screenshot capture window marker failed: " + system_error(error));
  }
  if (static_cast<std::uint64_t>(*removed) != instance_token) {
    return core::fail("screenshot capture window marker changed before removal");
  }
  return {};
}

CaptureMaskStepOutcome set_window_capture_mask(shell::App& app, std::string_view label,
                                               bool ocr_panel) {
  auto host = cw::window_handle(app, label);
  if (!host) return step_failed(fmt::format("read {} parent HWND: {}", label, host.error()));
  const platform::Hwnd hwnd = platform::get_ancestor(*host, platform::ga::root);
  if (!hwnd)
    return step_failed(fmt::format("resolve {} top-level HWND before screenshot failed", label));
  if (ocr_panel && !platform::is_window_visible(hwnd)) return {};
  if (holds_marker(read_marker(hwnd))) {
    return step_failed(
        fmt::format("{} screenshot capture mask already owns this window instance", label));
  }

  const std::uint64_t token = next_capture_window_token();
  if (auto marked =
          platform::set_prop(hwnd, capture_window_marker, static_cast<std::uintptr_t>(token));
      !marked) {
    return step_failed(fmt::format("mark {} window instance before screenshot failed: {}", label,
                                   system_error(marked.error())));
  }
  std::optional<std::uint32_t> previous;
  std::string exclusion_error;
  if (auto read = platform::get_window_display_affinity(hwnd); !read) {
    exclusion_error = "GetWindowDisplayAffinity failed: " + system_error(read.error());
  } else if (auto set =
                 platform::set_window_display_affinity(hwnd, platform::wda::excludefromcapture);
             !set) {
    exclusion_error = affinity_error(set.error());
  } else {
    previous = *read;
  }
  if (!previous) {
    std::string error =
        fmt::format("exclude {} from screenshot capture failed: {}", label, exclusion_error);
    if (auto cleaned = remove_capture_window_marker(hwnd, token); !cleaned) {
      error += "; marker cleanup failed: " + cleaned.error();
      return step_failed(
          std::move(error),
          WindowCaptureExclusion{WindowCaptureExclusion::Kind::marker_only, 0, hwnd, token});
    }
    return step_failed(std::move(error));
  }

  if (read_marker(hwnd) == token) {
    return CaptureMaskStepOutcome{
        WindowCaptureExclusion{WindowCaptureExclusion::Kind::excluded, *previous, hwnd, token},
        std::nullopt};
  }
  // Another owner took the window meanwhile: its marker stays, our affinity goes.
  std::string error =
      fmt::format("{} window marker changed while applying screenshot capture mask", label);
  if (auto rolled_back = platform::set_window_display_affinity(hwnd, *previous); !rolled_back) {
    error += "; affinity rollback failed: SetWindowDisplayAffinity restore failed: " +
             affinity_error(rolled_back.error());
  }
  return step_failed(std::move(error));
}

core::Result<bool> apply_capture_mask_on_window_thread(
    shell::App& app, bool ocr_panel, std::optional<WindowCaptureExclusion>& slot) {
  if (slot || !window_capture_exclusion_supported()) return false;
  const std::string label = ocr_panel ? "ocr" : "capsule";
  std::function<CaptureMaskStepOutcome(shell::App&)> body = [label, ocr_panel](shell::App& on) {
    return set_window_capture_mask(on, label, ocr_panel);
  };
  CaptureMaskStepOutcome outcome =
      TRY(cw::dispatch_guarded_window_operation<CaptureMaskStepOutcome>(
          app, cw::GuardedOperation{"apply screenshot capture mask", false}, std::move(body),
          app.state<awr::ApplicationWindowRuntime>().clock()));
  if (outcome.record) slot = outcome.record;
  if (outcome.error) return core::fail(std::move(*outcome.error));
  return outcome.record.has_value();
}

core::Status restore_window_capture_affinity(const WindowCaptureExclusion& exclusion,
                                             std::string_view label) {
  if (!platform::is_window(exclusion.hwnd) ||
      read_marker(exclusion.hwnd) != exclusion.instance_token)
    return {};
  if (exclusion.kind == WindowCaptureExclusion::Kind::excluded) {
    if (auto set =
            platform::set_window_display_affinity(exclusion.hwnd, exclusion.previous_affinity);
        !set) {
      return core::fail(fmt::format(
          "restore {} capture affinity failed: SetWindowDisplayAffinity restore failed: {}", label,
          affinity_error(set.error())));
    }
  }
  if (auto removed = remove_capture_window_marker(exclusion.hwnd, exclusion.instance_token);
      !removed) {
    return core::fail(
        fmt::format("finish restoring {} capture affinity failed: {}", label, removed.error()));
  }
  return {};
}

}  // namespace velquist_lib::ocr_cursor
