#include "src/window_behaviour/translation_foreground_observer.h"

#include <fmt/format.h>

#include <limits>
#include <memory>

#include "src/application_window_runtime/window_runtime_log.h"
#include "src/window_behaviour/translation_blur_hide.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::window {

namespace awr = application_window_runtime;
namespace rl = runtime_logging;

namespace {

constexpr std::string_view registration_head =
    "[translation-window] event=foreground-observer-registration surface=translation-panel "
    "windowLabel=translation "
    "source=win-event-hook lifecycleVersion=not-applicable outcome=";
constexpr std::string_view observed_head =
    "[translation-window] event=foreground-observed surface=translation-panel "
    "windowLabel=translation "
    "source=win-event-foreground lifecycleVersion=";

void log_foreground_observer(rl::SemanticLogKind kind, std::string_view message) {
  awr::log_window_runtime(kind, awr::window_commands_log_target, message);
}

void apply_deferred(shell::App& app, const std::optional<BlurHideRequest>& deferred) {
  if (deferred) complete_translation_blur_hide(app, *deferred);
}

std::uint64_t translation_lifecycle_version(shell::App& app) {
  auto entries = app.state<WindowLifecycleStateMap>().entries.lock();
  auto found = entries->find(translation_label);
  return found == entries->end() ? 0 : found->second.requested.lifecycle_version;
}

}  // namespace

TranslationForegroundObserver::~TranslationForegroundObserver() {
  if (const std::uintptr_t held = hook.exchange(0))
    (void)platform::unhook_win_event(platform::HwinEventHook{held});
}

void register_translation_foreground_observer(shell::App& app) {
  auto& observer = app.state<TranslationForegroundObserver>();
  if (observer.hook.load() != 0) {
    log_foreground_observer(rl::SemanticLogKind::expected_skip,
                            std::string(registration_head) + "skipped reason=already-registered");
    return;
  }
  std::weak_ptr<shell::App> weak = app.weak_from_this();
  auto made = platform::set_win_event_hook(
      platform::event_id::system_foreground, platform::event_id::system_foreground,
      [weak](platform::HwinEventHook, std::uint32_t event, platform::Hwnd hwnd, std::int32_t,
             std::int32_t, platform::ThreadId, std::uint32_t) {
        if (auto running = weak.lock()) on_translation_foreground_event(*running, event, hwnd);
      },
      0, 0, platform::winevent::outofcontext);
  if (!made || !*made) {
    log_foreground_observer(rl::SemanticLogKind::degraded,
                            std::string(registration_head) + "failed");
    return;
  }
  std::uintptr_t expected = 0;
  if (!observer.hook.compare_exchange_strong(expected, made->value)) {
    (void)platform::unhook_win_event(*made);
    log_foreground_observer(
        rl::SemanticLogKind::expected_skip,
        std::string(registration_head) + "skipped reason=concurrent-registration");
    return;
  }
  log_foreground_observer(rl::SemanticLogKind::step, std::string(registration_head) + "registered");
}

void unregister_translation_foreground_observer(shell::App& app) {
  auto* observer = app.try_state<TranslationForegroundObserver>();
  if (observer == nullptr) return;
  const std::uintptr_t held = observer->hook.exchange(0);
  if (held == 0) return;
  if (!platform::unhook_win_event(platform::HwinEventHook{held})) {
    log_foreground_observer(
        rl::SemanticLogKind::degraded,
        "[translation-window] event=foreground-observer-unregister surface=translation-panel "
        "windowLabel=translation "
        "source=win-event-hook lifecycleVersion=not-applicable outcome=failed");
  }
}

void on_translation_foreground_event(shell::App& app, std::uint32_t event, platform::Hwnd hwnd) {
  if (event != platform::event_id::system_foreground || !hwnd) return;
  auto* observer = app.try_state<TranslationForegroundObserver>();
  auto* blur_state = app.try_state<TranslationBlurState>();
  if (observer == nullptr || blur_state == nullptr) return;
  observer->foreground_changes.fetch_add(1);
  TranslationBlurState& blur = *blur_state;
  std::uint64_t previous = 0;
  std::uint64_t token = 0;
  {
    std::lock_guard lock(blur.rollback_mutex);
    if (blur.foreground_observations_pending.load() == 0) blur.rollback.clear();
    blur.foreground_observations_pending.fetch_add(1);
    previous = blur.blur_generation.fetch_add(1);
    token = previous == std::numeric_limits<std::uint64_t>::max() ? previous : previous + 1;
  }
  std::weak_ptr<shell::App> weak = app.weak_from_this();
  auto posted = app.run_on_main_thread_checked([weak, previous, token, hwnd] {
    if (auto running = weak.lock())
      evaluate_translation_foreground(*running, previous, token, hwnd);
  });
  if (posted) return;
  if (auto deferred = finish_foreground_evaluation(blur, previous, token, false)) {
    const BlurHideRequest request = *deferred;
    auto resent = app.run_on_main_thread_checked([weak, request] {
      if (auto running = weak.lock()) complete_translation_blur_hide(*running, request);
    });
    if (!resent) {
      log_foreground_observer(
          rl::SemanticLogKind::degraded,
          fmt::format("[translation-window] event=blur-hide-completed surface=translation-panel "
                      "windowLabel=translation source={} lifecycleVersion={} outcome=failed "
                      "reason=window-thread-redispatch-failed error={}",
                      request.source <= 10 ? translation_blur_source_text(
                                                 static_cast<TranslationBlurSource>(request.source))
                                           : "none",
                      request.lifecycle_version, resent.error()));
    }
  }
  log_foreground_observer(
      rl::SemanticLogKind::degraded,
      std::string(observed_head) +
          "unknown outcome=failed reason=window-thread-dispatch-failed error=" + posted.error());
}

std::optional<BlurHideRequest> finish_foreground_evaluation(TranslationBlurState& state,
                                                            std::uint64_t previous,
                                                            std::uint64_t token, bool keep) {
  {
    std::lock_guard lock(state.rollback_mutex);
    if (!keep) {
      state.rollback[token] = previous;
      for (;;) {
        std::uint64_t current = state.blur_generation.load();
        auto found = state.rollback.find(current);
        if (found == state.rollback.end()) break;
        if (!state.blur_generation.compare_exchange_strong(current, found->second)) continue;
        state.rollback.erase(found);
      }
    }
    const std::uint64_t left = state.foreground_observations_pending.fetch_sub(1) - 1;
    if (left > 0) return std::nullopt;
    state.rollback.clear();
  }
  std::lock_guard lock(state.deferred_mutex);
  std::optional<BlurHideRequest> deferred = std::move(state.deferred);
  state.deferred.reset();
  return deferred;
}

void evaluate_translation_foreground(shell::App& app, std::uint64_t previous, std::uint64_t token,
                                     platform::Hwnd foreground) {
  TranslationBlurState& blur = app.state<TranslationBlurState>();
  if (!app.window(translation_label)) {
    apply_deferred(app, finish_foreground_evaluation(blur, previous, token, true));
    return;
  }
  auto frame = read_window_focus_state(app, translation_label);
  if (!frame) {
    apply_deferred(app, finish_foreground_evaluation(blur, previous, token, false));
    log_foreground_observer(
        rl::SemanticLogKind::degraded,
        std::string(observed_head) +
            "unknown outcome=failed reason=frame-read-failed error=" + frame.error());
    return;
  }
  if (!frame->visible) {
    apply_deferred(app, finish_foreground_evaluation(blur, previous, token, true));
    return;
  }
  auto panel = window_handle(app, translation_label);
  if (!panel) {
    apply_deferred(app, finish_foreground_evaluation(blur, previous, token, false));
    log_foreground_observer(
        rl::SemanticLogKind::degraded,
        std::string(observed_head) +
            "unknown outcome=failed reason=window-handle-read-failed error=" + panel.error());
    return;
  }
  const bool focused = foreground == *panel;
  log_foreground_observer(
      rl::SemanticLogKind::step,
      fmt::format("{}{} outcome=observed foregroundHwnd={} translationHwnd={} focused={}",
                  observed_head, translation_lifecycle_version(app), foreground.value, panel->value,
                  focused));
  apply_deferred(app, finish_foreground_evaluation(blur, previous, token, true));
  decide_translation_blur_hide(app, TranslationBlurSource::win_event_foreground, token);
}

std::uint64_t translation_foreground_change_count(shell::App& app) {
  auto* observer = app.try_state<TranslationForegroundObserver>();
  return observer == nullptr ? 0 : observer->foreground_changes.load();
}

bool translation_foreground_observer_registered(shell::App& app) {
  auto* observer = app.try_state<TranslationForegroundObserver>();
  return observer != nullptr && observer->hook.load() != 0;
}

}  // namespace velquist_lib::commands::window
