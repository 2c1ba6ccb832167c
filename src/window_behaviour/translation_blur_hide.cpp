#include "src/window_behaviour/translation_blur_hide.h"

#include <fmt/format.h>

#include <limits>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/window_behaviour/guarded_window_bodies.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::window {

namespace rl = runtime_logging;
namespace awr = application_window_runtime;

namespace {

constexpr std::string_view blur_hide_log_target = "velquist_lib::commands::window";
void log_blur_hide(rl::SemanticLogKind kind, const std::string& message) {
  if (rl::semantic_kind_enabled(kind))
    rl::log_semantic_event_for_target(kind, blur_hide_log_target, message);
}

std::string head(std::string_view event, std::uint8_t source, std::uint64_t version) {
  return fmt::format(
      "[translation-window] event={} surface=translation-panel windowLabel=translation source={} "
      "lifecycleVersion={}",
      event,
      source <= 10 ? translation_blur_source_text(static_cast<TranslationBlurSource>(source))
                   : "none",
      version);
}

WindowLifecycle requested_translation_lifecycle(shell::App& app) {
  auto entries = app.state<WindowLifecycleStateMap>().entries.lock();
  auto found = entries->find(translation_label);
  return found == entries->end() ? WindowLifecycle{} : found->second.requested;
}

}  // namespace

std::string_view translation_blur_source_text(TranslationBlurSource source) {
  switch (source) {
    case TranslationBlurSource::guarded_show:
      return "guarded-show";
    case TranslationBlurSource::lifecycle_outcome:
      return "lifecycle-outcome";
    case TranslationBlurSource::macos_focused_reveal:
      return "macos-focused-reveal";
    case TranslationBlurSource::macos_activation:
      return "macos-activation";
    case TranslationBlurSource::pin_change:
      return "pin-change";
    case TranslationBlurSource::manage_mode_change:
      return "manage-mode-change";
    case TranslationBlurSource::topmost_change:
      return "topmost-change";
    case TranslationBlurSource::maximize_change:
      return "maximize-change";
    case TranslationBlurSource::window_focus_event:
      return "window-focus-event";
    case TranslationBlurSource::macos_workspace_activation:
      return "macos-workspace-activation";
    case TranslationBlurSource::win_event_foreground:
      return "win-event-foreground";
  }
  return "none";
}

void decide_translation_blur_hide(shell::App& app, TranslationBlurSource source_value,
                                  std::uint64_t blur_generation) {
  const auto source = static_cast<std::uint8_t>(source_value);
  auto& blur = app.state<TranslationBlurState>();
  const bool pinned = app.state<TranslationPinned>().value.load();
  const bool manage = app.state<TranslationManageModeActive>().value.load();
  const WindowLifecycle lifecycle = requested_translation_lifecycle(app);
  const std::uint64_t version = lifecycle.lifecycle_version;
  if (!app.window(translation_label)) {
    log_blur_hide(rl::SemanticLogKind::degraded, head("blur-hide-decision", source, version) +
                                                     " decision=skipped reason=window-missing");
    return;
  }
  auto focus = read_window_focus_state(app, translation_label);
  if (!focus) {
    log_blur_hide(rl::SemanticLogKind::degraded,
                  head("blur-hide-decision", source, version) +
                      " decision=skipped reason=frame-read-failed error=" + focus.error());
    return;
  }
  if (source_value == TranslationBlurSource::window_focus_event) {
    log_blur_hide(
        rl::SemanticLogKind::step,
        fmt::format("{} outcome=observed focused={} pinned={} manageModeActive={}",
                    head("focus-observed", source, version), focus->focused, pinned, manage));
  }
  auto& runtime = app.state<awr::ApplicationWindowRuntime>();
  const std::uint64_t now = runtime.now_unix_ms();
  if (focus->focused && !lifecycle.hiding) blur.focused_version.store(version);
  const char* reason = nullptr;
  if (!focus->visible) {
    reason = "already-hidden";
  } else if (pinned) {
    reason = "pinned";
  } else if (manage) {
    reason = "manage-mode-active";
  } else if (focus->focused) {
    reason = "focused";
  } else if (lifecycle.hiding) {
    reason = "lifecycle-not-showing";
  } else if (blur.focused_version.load() != version) {
    reason = "focus-not-acquired";
  }
  const std::string fields = fmt::format(" visible={} focused={} pinned={} manageModeActive={}",
                                         focus->visible, focus->focused, pinned, manage);
  if (reason) {
    log_blur_hide(rl::SemanticLogKind::step, head("blur-hide-decision", source, version) + fields +
                                                 " decision=skipped reason=" + reason);
    return;
  }
  std::uint64_t delay = blur_hide_grace_ms;
  if (lifecycle.open_intent && lifecycle.open_grace_armed && lifecycle.open_grace_until_ms > now) {
    const std::uint64_t rest = lifecycle.open_grace_until_ms - now;
    delay = rest > std::numeric_limits<std::uint64_t>::max() - blur_hide_grace_ms
                ? std::numeric_limits<std::uint64_t>::max()
                : rest + blur_hide_grace_ms;
  }
  log_blur_hide(rl::SemanticLogKind::step,
                head("blur-hide-decision", source, version) + fields +
                    " decision=schedule-hide delayMs=" + std::to_string(delay));
  const BlurHideRequest request{blur_generation, delay, version, source};
  (void)awr::run_window_runtime_timer(
      app,
      std::chrono::milliseconds(
          static_cast<std::int64_t>(std::min<std::uint64_t>(delay, INT64_MAX))),
      [&app, request] {
        auto posted = app.run_on_main_thread_checked(
            [&app, request] { complete_translation_blur_hide(app, request); });
        if (!posted) {
          log_blur_hide(
              rl::SemanticLogKind::degraded,
              head("blur-hide-completed", request.source, request.lifecycle_version) +
                  " outcome=failed reason=window-thread-dispatch-failed error=" + posted.error());
        }
      });
}

void complete_translation_blur_hide(shell::App& app, const BlurHideRequest& request) {
  auto& blur = app.state<TranslationBlurState>();
  const std::uint64_t g = request.blur_generation;
  const std::string completed =
      head("blur-hide-completed", request.source, request.lifecycle_version);
  if (blur.foreground_observations_pending.load() != 0) {
    std::lock_guard lock(blur.deferred_mutex);
    if (blur.foreground_observations_pending.load() != 0) {
      if (!blur.deferred || g >= blur.deferred->blur_generation) blur.deferred = request;
      log_blur_hide(
          rl::SemanticLogKind::step,
          completed +
              " outcome=deferred reason=foreground-observation-pending expectedBlurVersion=" +
              std::to_string(g));
      return;
    }
  }
  const std::uint64_t current = blur.blur_generation.load();
  const bool pinned = app.state<TranslationPinned>().value.load();
  const bool manage = app.state<TranslationManageModeActive>().value.load();
  if (!app.window(translation_label)) {
    log_blur_hide(rl::SemanticLogKind::step,
                  completed + " outcome=cancelled reason=window-missing");
    return;
  }
  auto focus = read_window_focus_state(app, translation_label);
  if (!focus) {
    log_blur_hide(
        rl::SemanticLogKind::degraded,
        completed + " outcome=failed reason=frame-read-failed errorCategory=window-frame-read");
    return;
  }
  const char* reason = nullptr;
  if (!focus->visible) {
    reason = "already-hidden";
  } else if (pinned) {
    reason = "pinned";
  } else if (manage) {
    reason = "manage-mode-active";
  } else if (focus->focused) {
    reason = "refocused";
  } else if (current != g) {
    reason = "superseded-observation";
  }
  if (reason) {
    log_blur_hide(rl::SemanticLogKind::step,
                  fmt::format("{} outcome=cancelled reason={} expectedBlurVersion={} "
                              "currentBlurVersion={}",
                              completed, reason, g, current));
    return;
  }
  std::uint64_t expected = g;
  const std::uint64_t next = g == std::numeric_limits<std::uint64_t>::max() ? g : g + 1;
  if (!blur.blur_generation.compare_exchange_strong(expected, next)) {
    log_blur_hide(
        rl::SemanticLogKind::step,
        fmt::format("{} outcome=cancelled reason=superseded-observation expectedBlurVersion={} "
                    "currentBlurVersion={}",
                    completed, g, expected));
    return;
  }
  auto hidden =
      hide_guarded_window(app, std::string(translation_label), request.lifecycle_version, false);
  if (!hidden) {
    log_blur_hide(rl::SemanticLogKind::degraded,
                  completed + " outcome=failed error=" + hidden.error());
  } else if (*hidden) {
    log_blur_hide(rl::SemanticLogKind::lifecycle, completed + " outcome=hidden");
  } else {
    log_blur_hide(rl::SemanticLogKind::step,
                  completed + " outcome=cancelled reason=superseded-lifecycle");
  }
}

}  // namespace velquist_lib::commands::window
