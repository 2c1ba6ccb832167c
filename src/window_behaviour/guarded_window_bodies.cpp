#include "src/window_behaviour/guarded_window_bodies.h"

#include <fmt/format.h>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/capsule_focus_boundary.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/application_window_runtime/windows_compat_chrome_apply.h"
#include "src/main_window_recovery/main_window_recovery_state.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/window_behaviour/guarded_window_dispatch.h"
#include "src/window_behaviour/translation_blur_hide.h"
#include "src/window_behaviour/window_foreground_activation.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_material_state.h"
#include "src/window_behaviour/word_highlight_close.h"

namespace velquist_lib::commands::window {

namespace rl = runtime_logging;
namespace awr = application_window_runtime;

namespace {

constexpr std::uint32_t topmost_flags =
    platform::swp::nosize | platform::swp::nomove | platform::swp::noactivate;

const core::Clock& dispatch_clock(shell::App& app) {
  return app.state<awr::ApplicationWindowRuntime>().clock();
}

// The blur counters a lifecycle change of these windows moves.
void count_blur(shell::App& app, std::string_view label) {
  if (label == "ocr") app.state<OcrBlurVersion>().value.fetch_add(1);
  if (label == "translation") app.state<TranslationBlurState>().blur_generation.fetch_add(1);
}

void clear_capsule_allowance(shell::App& app, std::string_view label) {
  if (label == "capsule")
    app.state<awr::CapsuleFocusBoundary>().set_keyboard_activation_allowed(false);
}

// The hide both guarded hides end with: hidden, observed, published.
core::Status hide_and_publish(shell::App& app, const WindowLifecycleRecord& record) {
  if (record.label == "translation") app.state<TranslationManageModeActive>().value.store(false);
  clear_capsule_allowance(app, record.label);
  const platform::Hwnd hwnd = TRY(window_handle(app, record.label));
  platform::show_window(hwnd, platform::sw::hide);
  if (app.window(record.label)) awr::observe_window_visibility(app, record.label, false);
  publish_window_lifecycle_record(app, record);
  return {};
}

GuardedWindowOutcome failed(std::string error) {
  GuardedWindowOutcome outcome;
  outcome.kind = GuardedWindowOutcome::Kind::failed;
  outcome.error = std::move(error);
  return outcome;
}

GuardedWindowOutcome applied(WindowLifecycleRecord record) {
  GuardedWindowOutcome outcome;
  outcome.kind = GuardedWindowOutcome::Kind::applied;
  outcome.record = std::move(record);
  return outcome;
}

}  // namespace

core::Result<bool> hide_guarded_window(shell::App& app, std::string label,
                                       std::uint64_t expected_version, bool expected_hidden) {
  std::function<core::Result<bool>(shell::App&)> body =
      [label, expected_version, expected_hidden](shell::App& on) -> core::Result<bool> {
    if (!on.window(label)) return core::fail(window_not_found(label));
    WindowLifecycleRecord record{label, {}};
    {
      auto entries = on.state<WindowLifecycleStateMap>().entries.lock();
      WindowLifecycleEntry& entry = window_lifecycle_entry(*entries, label);
      if (entry.requested.lifecycle_version != expected_version ||
          entry.requested.hiding != expected_hidden) {
        return false;
      }
      const std::uint64_t version =
          expected_hidden ? expected_version : next_lifecycle_version(expected_version);
      record.lifecycle = WindowLifecycle{false, 0, version, true, false};
      if (!expected_hidden) {
        entry.requested = record.lifecycle;
        count_blur(on, label);
      }
    }
    TRY(hide_and_publish(on, record));
    return true;
  };
  auto answer = TRY(dispatch_guarded_window_operation<core::Result<bool>>(
      app, GuardedOperation{"hide guarded window", true}, std::move(body), dispatch_clock(app)));
  return answer;
}

core::Result<bool> activate_guarded_window(shell::App& app, std::string label,
                                           std::uint64_t expected_version, bool expected_hidden) {
  std::function<core::Result<bool>(shell::App&)> body =
      [label, expected_version, expected_hidden](shell::App& on) -> core::Result<bool> {
    if (!is_window_lifecycle_current(on, label, expected_version, expected_hidden)) return false;
    TRY(activate_window_foreground(on, label));
    // The map's lock is not held across the activation: a show or hide begun
    // meanwhile makes the answer false although the window was activated.
    return is_window_lifecycle_current(on, label, expected_version, expected_hidden);
  };
  auto answer = TRY(dispatch_guarded_window_operation<core::Result<bool>>(
      app, GuardedOperation{"mutate guarded window", false}, std::move(body), dispatch_clock(app)));
  return answer;
}

core::Result<WindowLifecycleRecord> hide_window_on_window_thread(shell::App& app,
                                                                 std::string label) {
  std::function<core::Result<WindowLifecycleRecord>(shell::App&)> body =
      [label](shell::App& on) -> core::Result<WindowLifecycleRecord> {
    if (!on.window(label)) return core::fail(window_not_found(label));
    WindowLifecycleRecord record{label, {}};
    {
      auto entries = on.state<WindowLifecycleStateMap>().entries.lock();
      WindowLifecycleEntry& entry = window_lifecycle_entry(*entries, label);
      record.lifecycle = WindowLifecycle{
          false, 0, next_lifecycle_version(entry.requested.lifecycle_version), true, false};
      entry.requested = record.lifecycle;
      count_blur(on, label);
    }
    // The word the panel or the capsule showed is no longer looked at.
    close_word_highlight_for(on, label);
    TRY(hide_and_publish(on, record));
    // A hidden main window is no longer the shown one a recovery restores.
    if (label == "main") {
      if (auto* recovery = on.try_state<main_window_recovery::MainWindowRecoveryState>())
        recovery->set_main_window_shown(false);
    }
    return record;
  };
  auto answer = TRY(dispatch_guarded_window_operation<core::Result<WindowLifecycleRecord>>(
      app, GuardedOperation{"hide window", true}, std::move(body), dispatch_clock(app)));
  return answer;
}

bool is_window_lifecycle_current(shell::App& app, std::string_view label, std::uint64_t version,
                                 bool hiding) {
  auto entries = app.state<WindowLifecycleStateMap>().entries.lock();
  auto found = entries->find(label);
  const WindowLifecycle requested =
      found == entries->end() ? WindowLifecycle{} : found->second.requested;
  return requested.lifecycle_version == version && requested.hiding == hiding;
}

GuardedWindowOutcome run_capture_hide_on_main_thread(shell::App& app, std::string_view label) {
  if (!app.window(label)) return failed(window_not_found(label));
  clear_capsule_allowance(app, label);
  auto hwnd = window_handle(app, label);
  if (!hwnd) return failed(hwnd.error());
  if (!platform::is_window_visible(*hwnd)) return GuardedWindowOutcome{};
  WindowLifecycleRecord record{std::string(label), {}};
  {
    auto entries = app.state<WindowLifecycleStateMap>().entries.lock();
    WindowLifecycleEntry& entry = window_lifecycle_entry(*entries, label);
    record.lifecycle = WindowLifecycle{
        false, 0, next_lifecycle_version(entry.requested.lifecycle_version), true, false};
    entry.requested = record.lifecycle;
    count_blur(app, label);
  }
  if (label == "translation") app.state<TranslationManageModeActive>().value.store(false);
  platform::show_window(*hwnd, platform::sw::hide);
  const std::string owned(label);
  const std::uint64_t version = record.lifecycle.lifecycle_version;
  std::function<bool(shell::App&)> observe = [owned, version](shell::App& on) {
    if (is_window_lifecycle_current(on, owned, version, true))
      awr::observe_window_visibility(on, owned, false);
    return true;
  };
  auto observed =
      dispatch_guarded_window_operation<bool>(app, GuardedOperation{"mutate guarded window", false},
                                              std::move(observe), dispatch_clock(app));
  if (!observed) return failed(observed.error());
  publish_window_lifecycle_record(app, record);
  return applied(std::move(record));
}

GuardedWindowOutcome commit_capture_restore_show(shell::App& app, std::string_view label,
                                                 std::uint64_t expected_version,
                                                 bool expected_hidden) {
  WindowLifecycle copy;
  const std::uint64_t version = next_lifecycle_version(expected_version);
  const WindowLifecycle shown{false, 0, version, false, false};
  {
    auto entries = app.state<WindowLifecycleStateMap>().entries.lock();
    WindowLifecycleEntry& entry = window_lifecycle_entry(*entries, label);
    copy = entry.requested;
    if (copy.lifecycle_version != expected_version || copy.hiding != expected_hidden)
      return GuardedWindowOutcome{};
    entry.requested = shown;
    count_blur(app, label);
  }
  const GuardedShowRollback rollback{
      WindowLifecycle{copy.open_grace_armed, copy.open_grace_until_ms, 0, expected_hidden,
                      copy.open_intent},
      shown};
  if (auto checked = show_window_checked(app, label, true, "translation"); !checked) {
    roll_back_guarded_show(app, label, rollback);
    return failed(checked.error());
  }
  auto hwnd = window_handle(app, label);
  if (!hwnd) {
    roll_back_guarded_show(app, label, rollback);
    return failed(hwnd.error());
  }
  if (!platform::is_window_visible(*hwnd)) {
    roll_back_guarded_show(app, label, rollback);
    return failed(fmt::format("{} is still hidden after guarded restore", label));
  }
  {
    auto entries = app.state<WindowLifecycleStateMap>().entries.lock();
    WindowLifecycleEntry& entry = window_lifecycle_entry(*entries, label);
    if (!(entry.requested == shown)) return GuardedWindowOutcome{};
    entry.published = shown;
  }
  if (label == "translation") bump_translation_blur_generation(app);
  return applied(WindowLifecycleRecord{std::string(label), shown});
}

core::Status show_window_checked(shell::App& app, std::string_view label, bool keep_topmost,
                                 std::string_view exempt_label) {
  const platform::Hwnd hwnd = TRY(window_handle(app, label));
  // The capsule comes back passive: no activation until its keyboard use.
  clear_capsule_allowance(app, label);
  if (label == "capsule") (void)app.state<awr::CapsuleFocusBoundary>().install(hwnd);
  const auto ex_style = platform::get_window_long_ptr(hwnd, platform::gwl::exstyle);
  const bool was_topmost =
      ex_style && (static_cast<std::uint32_t>(*ex_style) & platform::ws_ex::topmost) != 0;
  if (was_topmost && label != exempt_label &&
      rl::semantic_kind_enabled(rl::SemanticLogKind::degraded)) {
    rl::log_semantic_event_for_target(
        rl::SemanticLogKind::degraded, "velquist_lib::platform::windows::window_commands",
        fmt::format("[window] '{}' has unexpected WS_EX_TOPMOST before show, will force-clear",
                    label));
  }
  platform::show_window(hwnd, platform::sw::shownoactivate);
  (void)platform::set_window_pos(hwnd, platform::hwnd_topmost, 0, 0, 0, 0, topmost_flags);
  if (!keep_topmost && !(label == exempt_label && was_topmost)) {
    (void)platform::set_window_pos(hwnd, platform::hwnd_notopmost, 0, 0, 0, 0, topmost_flags);
  }
  // A window just shown takes its chrome now, not at its next resize; the
  // exempt window's corners and border come back with it.
  const auto environment = window_material_environment(app);
  if (label == exempt_label) {
    awr::apply_dwm_window_attributes(environment.chrome, label, hwnd);
  } else {
    awr::refresh_window_chrome_frame(environment.chrome, label, hwnd);
  }
  return {};
}

void roll_back_guarded_show(shell::App& app, std::string_view label,
                            const GuardedShowRollback& rollback) {
  {
    auto entries = app.state<WindowLifecycleStateMap>().entries.lock();
    WindowLifecycleEntry& entry = window_lifecycle_entry(*entries, label);
    const WindowLifecycle& now = entry.requested;
    const WindowLifecycle& expected = rollback.expected;
    const bool grace_matches =
        now.open_grace_armed == expected.open_grace_armed &&
        (!now.open_grace_armed || now.open_grace_until_ms == expected.open_grace_until_ms);
    if (now.lifecycle_version != expected.lifecycle_version || now.hiding != expected.hiding ||
        now.open_intent != expected.open_intent || !grace_matches) {
      return;
    }
    entry.requested =
        WindowLifecycle{rollback.restore.open_grace_armed, rollback.restore.open_grace_until_ms,
                        next_lifecycle_version(now.lifecycle_version), rollback.restore.hiding,
                        rollback.restore.open_intent};
    count_blur(app, label);
  }
  if (label == "translation") {
    const std::uint64_t generation =
        raise_translation_blur_generation(app.state<TranslationBlurState>());
    decide_translation_blur_hide(app, TranslationBlurSource::lifecycle_outcome, generation);
  }
}

void bump_translation_blur_generation(shell::App& app) {
  const std::uint64_t generation =
      raise_translation_blur_generation(app.state<TranslationBlurState>());
  decide_translation_blur_hide(app, TranslationBlurSource::guarded_show, generation);
}

}  // namespace velquist_lib::commands::window
