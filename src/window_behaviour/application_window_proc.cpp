#include "src/window_behaviour/application_window_proc.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "src/application_window_runtime/capsule_focus_boundary.h"
#include "src/application_window_runtime/window_runtime_log.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/hooks/input_hook_runtime.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/owner_window_state/owner_window_state.h"
#include "src/platform/input.h"
#include "src/window_behaviour/native_window_reports.h"
#include "src/window_behaviour/session_end_exit.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/window_behaviour/window_proc_chrome.h"
#include "src/window_behaviour/word_highlight_close.h"

namespace velquist_lib::commands::window {

namespace awr = application_window_runtime;
namespace rl = runtime_logging;
namespace v = window_proc_values;
using platform::LResult;

namespace {

void log_proc(rl::SemanticLogKind kind, std::string_view message) {
  awr::log_window_runtime(kind, awr::window_commands_log_target, message);
}

template <class T, class Format>
std::string optional_text(const std::optional<T>& value, Format format) {
  return value ? "Some(" + format(*value) + ")" : std::string("None");
}

std::string min_size_text(const std::optional<WindowMinimumSize>& size) {
  return optional_text(
      size, [](const WindowMinimumSize& s) { return fmt::format("({}, {})", s.width, s.height); });
}

std::string close_policy_text(const std::optional<bool>& policy) {
  return optional_text(policy, [](bool raw) { return std::string(raw ? "true" : "false"); });
}

hooks::InputHookRuntime* input_hooks(shell::App& app) {
  return app.try_state<hooks::InputHookRuntime>();
}

std::int32_t scale_to_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(std::trunc(value));
}

// Windows asking the application to end (Restart Manager, an installer):
// the exit starts once, whichever window hears it first.
std::optional<LResult> handle_end_session(shell::App& app, WindowProcRegistry& registry,
                                          std::uint32_t message, platform::WParam wparam,
                                          platform::LParam lparam) {
  if (message != v::wm_queryendsession && message != v::wm_endsession) return std::nullopt;
  if ((lparam & v::endsession_closeapp) == 0) return std::nullopt;
  if (message == v::wm_queryendsession) return 1;
  if (wparam == 0) return 0;
  if (registry.end_session_started.exchange(true)) return 0;
  auto* exit = app.try_state<SessionEndExit>();
  if (exit == nullptr || !exit->run) {
    // Too early to exit in order: a later request may still find the exit in place.
    registry.end_session_started.store(false);
    log_proc(rl::SemanticLogKind::terminal_failure, "[update-exit] APP_HANDLE not initialized");
    return std::nullopt;
  }
  log_proc(rl::SemanticLogKind::lifecycle, "[update-exit] Windows requested application exit");
  exit->run(app);
  return 0;
}

void handle_main_window_notifications(shell::App& app, platform::Hwnd hwnd, std::uint32_t message,
                                      platform::WParam wparam) {
  auto* hooks = input_hooks(app);
  if (hooks == nullptr) return;
  if (message == platform::wm::powerbroadcast || message == platform::wm::wtssession_change) {
    hooks->continuity().observe_window_message(message, wparam);
  } else if (message == platform::wm::ncdestroy) {
    hooks->continuity().unregister_session_notifications(hwnd);
  }
}

// While the page is not yet interactive the whole window drags by its caption.
std::optional<LResult> handle_bootstrap_caption(const WindowProcEntry& entry, platform::Hwnd hwnd,
                                                std::uint32_t message, platform::WParam wparam,
                                                platform::LParam lparam) {
  if (!entry.interaction) return std::nullopt;
  if (message != platform::wm::nchittest && message != v::wm_nclbuttondblclk &&
      message != v::wm_ncrbuttonup) {
    return std::nullopt;
  }
  const auto snapshot = awr::snapshot_bootstrap_interaction_state(*entry.interaction);
  const bool bootstrapping = !snapshot || snapshot->bootstrapping;
  if (!bootstrapping) return std::nullopt;
  if (message == platform::wm::nchittest) {
    const LResult hit = platform::call_window_proc(entry.previous, hwnd, message, wparam, lparam);
    return hit >= v::ht_left && hit <= v::ht_bottomright ? hit : v::ht_caption;
  }
  if (static_cast<LResult>(wparam) == v::ht_caption) return 0;
  return std::nullopt;
}

std::optional<LResult> handle_min_max_info(const WindowProcEntry& entry, platform::Hwnd hwnd,
                                           std::uint32_t message, platform::LParam lparam) {
  if (message != v::wm_getminmaxinfo || !entry.min_size || lparam == 0) return std::nullopt;
  auto* info = reinterpret_cast<MinMaxInfo*>(lparam);
  info->min_track_size = scaled_min_track_size(*entry.min_size, platform::get_dpi_for_window(hwnd));
  return 0;
}

void hide_before_close_log(std::string_view label, std::string_view how) {
  log_proc(rl::SemanticLogKind::step,
           fmt::format("[wndproc:{}] WM_CLOSE intercepted → {}", label, how));
}

// Close-to-hide: the window goes away from the screen and stays alive.
LResult close_to_hide(shell::App& app, const WindowProcEntry& entry, platform::Hwnd hwnd,
                      bool raw) {
  const std::string& label = entry.label;
  // The place the user left the window is kept before it goes out of sight.
  if ((label == "main" || label == "translation") &&
      app.try_state<owner_window_state::OwnerWindowState>() != nullptr) {
    const core::Status saved = label == "main"
                                   ? owner_window_state::save_main_window_state(app)
                                   : owner_window_state::save_translation_window_state(app);
    if (!saved) {
      log_proc(rl::SemanticLogKind::degraded,
               fmt::format("[window-state] {} save before close-to-hide failed: {}", label,
                           saved.error()));
    }
  }
  if (label == "capsule")
    app.state<awr::CapsuleFocusBoundary>().set_keyboard_activation_allowed(false);
  if (raw) {
    hide_before_close_log(label, "raw SW_HIDE");
    const WindowLifecycleRecord record = begin_window_show_lifecycle(app, label, true, 0);
    if (label == "translation") app.state<TranslationManageModeActive>().value.store(false);
    // The word the panel or the capsule showed is no longer looked at.
    close_word_highlight_for(app, label);
    platform::show_window(hwnd, platform::sw::hide);
    if (app.window(label)) awr::observe_window_visibility(app, label, false);
    publish_window_lifecycle_record(app, record);
    return 0;
  }
  hide_before_close_log(label, "hide through the shell's window API");
  const WindowLifecycleRecord record = begin_window_show_lifecycle(app, label, true, 0);
  if (label == "translation") app.state<TranslationManageModeActive>().value.store(false);
  close_word_highlight_for(app, label);
  if (!app.window(label)) {
    log_proc(rl::SemanticLogKind::terminal_failure,
             fmt::format("[wndproc:{}] window not found in app handle", label));
    return 0;
  }
  if (auto hidden = app.hide_window(label); !hidden) {
    log_proc(rl::SemanticLogKind::terminal_failure,
             fmt::format("[wndproc:{}] hide() failed: {}", label, hidden.error()));
    return 0;
  }
  // A hidden main window is no longer the shown one a recovery restores.
  if (label == "main") {
    if (auto* recovery = app.try_state<main_window_recovery::MainWindowRecoveryState>()) {
      recovery->set_main_window_shown(false);
    }
  }
  if (app.window(label)) awr::observe_window_visibility(app, label, false);
  publish_window_lifecycle_record(app, record);
  return 0;
}

// A copy of the window's entry, taken under the lock and released at once.
std::optional<WindowProcEntry> copy_entry(WindowProcRegistry& registry, platform::Hwnd hwnd) {
  auto entries = registry.entries.lock();
  if (entries.poisoned()) return std::nullopt;
  auto found = entries->find(hwnd.value);
  if (found == entries->end()) return std::nullopt;
  return found->second;
}

void remove_entry(WindowProcRegistry& registry, platform::Hwnd hwnd) {
  auto entries = registry.entries.lock();
  entries->erase(hwnd.value);
}

}  // namespace

platform::Point scaled_min_track_size(WindowMinimumSize size, std::uint32_t dpi) {
  const double factor = static_cast<double>(dpi) / 96.0;
  return platform::Point{scale_to_int32(size.width * factor), scale_to_int32(size.height * factor)};
}

platform::Hwnd capsule_window_handle(shell::App& app) {
  auto* registry = app.try_state<WindowProcRegistry>();
  return registry == nullptr ? platform::Hwnd{} : platform::Hwnd{registry->capsule_window.load()};
}

void install_window_wndproc(shell::App& app, std::string_view label,
                            std::optional<WindowMinimumSize> min_size,
                            std::optional<bool> close_to_hide) {
  auto hwnd = window_handle(app, label);
  if (!hwnd) {
    log_proc(rl::SemanticLogKind::terminal_failure,
             fmt::format("[install-window-wndproc:{}] hwnd() failed: {}", label, hwnd.error()));
    return;
  }
  auto interaction =
      app.state<awr::ApplicationWindowRuntime>().main_renderer_interaction_state(label);
  auto& registry = app.state<WindowProcRegistry>();
  {
    // A poisoned lock does not stop the install: the map is still used.
    auto entries = registry.entries.lock();
    if (auto found = entries->find(hwnd->value); found != entries->end()) {
      if (min_size) found->second.min_size = min_size;
      if (close_to_hide) found->second.close_to_hide = close_to_hide;
      if (interaction) found->second.interaction = interaction;
      return;
    }
  }
  // The subclass reaches the app only while it lives, and otherwise passes
  // every message on to the procedure it replaced.
  auto previous_cell = std::make_shared<platform::WindowProc>();
  std::weak_ptr<shell::App> weak = app.weak_from_this();
  auto replaced = platform::set_window_proc(
      *hwnd,
      [weak, previous_cell](platform::Hwnd window, std::uint32_t message, platform::WParam wparam,
                            platform::LParam lparam) -> LResult {
        if (auto running = weak.lock()) {
          return application_window_proc(*running, *previous_cell, window, message, wparam, lparam);
        }
        return platform::call_window_proc(*previous_cell, window, message, wparam, lparam);
      });
  if (!replaced) {
    log_proc(rl::SemanticLogKind::terminal_failure,
             fmt::format("[install-window-wndproc:{}] subclassing failed: {}", label,
                         replaced.error().code));
    return;
  }
  *previous_cell = *replaced;
  {
    auto entries = registry.entries.lock();
    (*entries)[hwnd->value] =
        WindowProcEntry{std::string(label), *replaced, interaction, min_size, close_to_hide};
  }
  if (label == "capsule") {
    registry.capsule_window.store(hwnd->value);
    if (auto* hooks = input_hooks(app)) hooks->record_capsule_window(*hwnd);
  }
  log_proc(rl::SemanticLogKind::step,
           fmt::format("[install-window-wndproc:{}] installed (min_size={}, close_to_hide={})",
                       label, min_size_text(min_size), close_policy_text(close_to_hide)));
}

LResult application_window_proc(shell::App& app, const platform::WindowProc& previous,
                                platform::Hwnd hwnd, std::uint32_t message, platform::WParam wparam,
                                platform::LParam lparam) {
  auto* registry = app.try_state<WindowProcRegistry>();
  // Without its entry the window still gets the shell's own procedure: the
  // default procedure alone would break the webview window.
  std::optional<WindowProcEntry> copied = registry ? copy_entry(*registry, hwnd) : std::nullopt;
  if (!copied) return platform::call_window_proc(previous, hwnd, message, wparam, lparam);
  const WindowProcEntry& entry = *copied;

  if (auto answered = handle_end_session(app, *registry, message, wparam, lparam)) return *answered;

  if (message == platform::wm::ncdestroy && entry.label == "capsule") {
    std::uintptr_t held = hwnd.value;
    if (registry->capsule_window.compare_exchange_strong(held, 0)) {
      if (auto* hooks = input_hooks(app)) hooks->record_capsule_window(platform::Hwnd{});
    }
  }

  if (entry.label == "capsule") {
    auto& boundary = app.state<awr::CapsuleFocusBoundary>();
    const std::uint32_t report = boundary.report_message();
    if (report != 0 && message == report && hwnd == boundary.root())
      return boundary.handle_report();
  }

  keep_window_chrome_on_message(app, entry.label, hwnd, message, wparam, lparam);
  report_native_window_message(app, entry.label, hwnd, message, wparam, lparam);

  if (entry.label == "main") handle_main_window_notifications(app, hwnd, message, wparam);

  if (auto answered = handle_bootstrap_caption(entry, hwnd, message, wparam, lparam))
    return *answered;
  if (auto answered = handle_min_max_info(entry, hwnd, message, lparam)) return *answered;

  if (message == platform::wm::close) {
    if (!entry.close_to_hide) {
      // Not turned into a hide: the window's place is kept before the shell closes it.
      owner_window_state::save_owner_window_on_close(app, entry.label);
      return platform::call_window_proc(entry.previous, hwnd, message, wparam, lparam);
    }
    return close_to_hide(app, entry, hwnd, *entry.close_to_hide);
  }

  if (message == platform::wm::mouseactivate && entry.label == "capsule")
    return platform::ma::noactivate;

  const LResult result = platform::call_window_proc(entry.previous, hwnd, message, wparam, lparam);
  if (message == platform::wm::ncdestroy) remove_entry(*registry, hwnd);
  return result;
}

}  // namespace velquist_lib::commands::window
