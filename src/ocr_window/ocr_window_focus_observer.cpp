#include "src/ocr_window/ocr_window_focus_observer.h"

#include <fmt/format.h>

#include <memory>
#include <thread>

#include "src/ocr_window/ocr_window_focus.h"
#include "src/ocr_window/ocr_window_host_error.h"
#include "src/ocr_window/ocr_window_log.h"
#include "src/platform/input.h"
#include "src/platform/windowing.h"
#include "src/window_behaviour/guarded_window_bodies.h"
#include "src/window_behaviour/main_thread_call.h"
#include "src/window_behaviour/ocr_window_flags.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"

namespace velquist_lib::ocr_window {

namespace cw = commands::window;
namespace rl = runtime_logging;

namespace {

struct WindowPresence {
  bool focused = false;
  bool minimized = false;
};

// A failed query counts as neither.
WindowPresence read_presence(shell::App& app) {
  auto read = cw::call_on_main_thread<WindowPresence>(
      app, [](shell::App& on) -> core::Result<WindowPresence> {
        WindowPresence presence;
        if (auto hwnd = cw::window_handle(on, ocr_host_label); hwnd)
          presence.focused = platform::get_foreground_window() == *hwnd;
        if (auto window = on.window(ocr_host_label)) presence.minimized = window->minimized;
        return presence;
      });
  return read.value_or(WindowPresence{});
}

void run_blur_auto_hide(shell::App& app, std::uint64_t task_version) {
  const std::uint64_t current = app.state<cw::OcrBlurVersion>().value.load();
  const WindowPresence presence = read_presence(app);
  if (!blur_auto_hide_is_due(task_version, current, presence.focused, presence.minimized)) return;
  log_ocr(rl::SemanticLogKind::step, ocr_window_log_target, "[ocr] blur auto-hide → HIDING");
  if (auto hidden = cw::hide_window_on_window_thread(app, std::string(ocr_host_label)); !hidden) {
    log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
            fmt::format("[ocr] blur auto-hide failed: {}", hidden.error()));
  }
}

}  // namespace

OcrWindowFocusObserver::~OcrWindowFocusObserver() {
  if (const std::uintptr_t held = hook.exchange(0))
    (void)platform::unhook_win_event(platform::HwinEventHook{held});
}

void register_ocr_window_focus_observer(shell::App& app) {
  auto& observer = app.state<OcrWindowFocusObserver>();
  if (observer.hook.load() != 0) return;
  std::weak_ptr<shell::App> weak = app.weak_from_this();
  auto made = platform::set_win_event_hook(
      platform::event_id::system_foreground, platform::event_id::system_foreground,
      [weak](platform::HwinEventHook, std::uint32_t event, platform::Hwnd hwnd, std::int32_t,
             std::int32_t, platform::ThreadId, std::uint32_t) {
        if (event != platform::event_id::system_foreground) return;
        auto running = weak.lock();
        if (!running) return;
        std::weak_ptr<shell::App> again = running->weak_from_this();
        (void)running->run_on_main_thread_checked([again, hwnd] {
          if (auto app_now = again.lock()) on_ocr_foreground_change(*app_now, hwnd);
        });
      },
      0, 0, platform::winevent::outofcontext);
  if (!made || !*made) {
    log_ocr(rl::SemanticLogKind::degraded, ocr_window_log_target,
            "[ocr] focus observer registration failed");
    return;
  }
  std::uintptr_t expected = 0;
  if (!observer.hook.compare_exchange_strong(expected, made->value))
    (void)platform::unhook_win_event(*made);
}

void on_ocr_foreground_change(shell::App& app, platform::Hwnd foreground) {
  auto* observer = app.try_state<OcrWindowFocusObserver>();
  if (observer == nullptr) return;
  auto ocr = cw::window_handle(app, ocr_host_label);
  const bool is_ocr =
      ocr && foreground && platform::get_ancestor(foreground, platform::ga::root) == *ocr;
  if (is_ocr == observer->focused.load()) return;
  observer->focused.store(is_ocr);
  const auto task = on_ocr_window_focus_change(
      OcrFocusFlags{app.state<OcrPinned>().value, app.state<OcrAutoHide>().value,
                    app.state<cw::OcrBlurVersion>().value},
      is_ocr ? OcrFocusChange::gained : OcrFocusChange::lost);
  if (!task) return;
  std::weak_ptr<shell::App> weak = app.weak_from_this();
  const std::uint64_t version = *task;
  app.runtime().spawn_blocking([weak, version] {
    // The program is not held while the task waits.
    std::this_thread::sleep_for(blur_auto_hide_delay);
    if (auto running = weak.lock()) run_blur_auto_hide(*running, version);
  });
}

}  // namespace velquist_lib::ocr_window
