#include "src/window_behaviour/secondary_window_ensure.h"

#include <fmt/format.h>

#include "src/application_window_runtime/application_window_builder.h"
#include "src/application_window_runtime/window_material.h"
#include "src/application_window_runtime/window_runtime_log.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/application_window_runtime/windows_compat_chrome_apply.h"
#include "src/platform/dwm.h"
#include "src/platform/webview_background.h"
#include "src/shell/app.h"
#include "src/startup_diagnostics/lifecycle_span.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/main_thread_call.h"
#include "src/window_behaviour/window_chrome.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_material_state.h"

namespace velquist_lib::commands::window {

namespace awr = application_window_runtime;
namespace rl = runtime_logging;
namespace sd = startup_diagnostics;
using awr::SecondaryWindowError;
using awr::SecondaryWindowPhase;
using awr::SecondaryWindowSlot;
using awr::WindowKind;

namespace {

// How long a preparation waits for the main thread to make the host; the
// page itself has the readiness limit.
constexpr std::chrono::seconds host_step_limit{60};

struct StagedWindowSpec {
  std::string_view url;
  shell::Size inner_size;
  std::optional<shell::Size> min_inner_size;
  bool decorations = true;
  bool resizable = false;
};

StagedWindowSpec staged_window_spec(WindowKind kind) {
  // Both are borderless pop-ups: the panel's page draws its own title area
  // (and starts the moves), the capsule's page is the whole window. The
  // person sizes the panel by its edges, down to its minimum size.
  if (kind == WindowKind::translation)
    return {"/translation", {400, 600}, shell::Size{300, 400}, false, true};
  return {"/main-light.html?w=capsule", {300, 50}, std::nullopt, false};
}

void log_secondary(rl::SemanticLogKind kind, std::string_view message) {
  awr::log_window_runtime(kind, awr::secondary_window_log_target, message);
}

// Main thread: the host window with its page, hidden.
core::Status create_host(shell::App& app, WindowKind kind) {
  const std::string_view label = awr::window_catalog_entry(kind).label;
  const StagedWindowSpec spec = staged_window_spec(kind);
  awr::ApplicationWindowSettings settings;
  settings.url = std::string(spec.url);
  settings.title = "Vel Quist";
  settings.inner_size = spec.inner_size;
  settings.min_inner_size = spec.min_inner_size;
  settings.visible = false;
  settings.decorations = spec.decorations;
  settings.resizable = spec.resizable;
  if (auto built = awr::build_application_window(app, label, settings); !built) {
    return core::fail(fmt::format("create {} window: {}", label, built.error()));
  }
  // The runtime knows it hidden from the build on; the bootstrap record is
  // there before the page's first report.
  (void)app.state<awr::ApplicationWindowRuntime>().main_renderer_interaction_state(label);
  if (kind == WindowKind::translation)
    install_window_wndproc(app, label, std::nullopt, std::nullopt);
  apply_windows_compat_chrome(app, label);
  return {};
}

// The panel's material shows through its page where the page draws nothing.
void give_translation_material(shell::App& app, platform::Hwnd hwnd) {
  const WindowMaterialEnvironment environment = window_material_environment(app);
  if (auto material =
          awr::apply_window_vibrancy(environment.chrome, environment.mode, "translation", hwnd);
      !material) {
    log_secondary(rl::SemanticLogKind::degraded,
                  fmt::format("[vibrancy] window 'translation' native material initialization "
                              "failed: {}",
                              material.error()));
  }
  if (auto page = app.webview_port("translation")) {
    (void)platform::set_webview_default_background(*page, platform::WebviewColor{0, 0, 0, 0});
  }
}

// The capsule draws its own surface: no system backdrop behind it (where
// Windows has one) and no border colour around it.
core::Status give_capsule_attributes(shell::App& app, platform::Hwnd hwnd) {
  const auto version = window_material_environment(app).chrome.version;
  if (!version || version->major < 10) return {};
  if (version->build >= platform::dwm_backdrop_first_build) {
    if (auto set = platform::dwm_set_window_attribute(hwnd, platform::dwmwa::systembackdrop_type,
                                                      platform::dwmsbt::none);
        !set) {
      return core::fail("capsule system backdrop: " +
                        awr::describe_dwm_attribute_failure(platform::dwmwa::systembackdrop_type,
                                                            set.error(), version));
    }
  }
  if (version->build >= platform::dwm_corner_first_build) {
    if (auto set = platform::dwm_set_window_attribute(hwnd, platform::dwmwa::border_color,
                                                      platform::dwmwa_color_none);
        !set) {
      return core::fail(
          "capsule DWM border: " +
          awr::describe_dwm_attribute_failure(platform::dwmwa::border_color, set.error(), version));
    }
  }
  return {};
}

// Main thread: what the host needs before its page may count as ready.
core::Status prepare_host(shell::App& app, WindowKind kind) {
  const std::string_view label = awr::window_catalog_entry(kind).label;
  if (!app.window(label))
    return core::fail(fmt::format("{} window disappeared during preparation", label));
  if (kind == WindowKind::translation) {
    auto hwnd = window_handle(app, label);
    if (!hwnd) {
      return core::fail(
          fmt::format("translation hwnd unavailable during preparation: {}", hwnd.error()));
    }
    give_translation_material(app, *hwnd);
  }
  TRY(apply_window_taskbar_policy(app, label));
  TRY(awr::apply_window_visibility(app, label, false));
  if (kind == WindowKind::translation) {
    // Its focus changes reach the blur-hide decision through the window
    // procedure, which hears every activation of the panel.
    install_window_wndproc(app, label, WindowMinimumSize{300, 400}, true);
    return {};
  }
  install_window_wndproc(app, label, std::nullopt, true);
  auto hwnd = window_handle(app, label);
  if (!hwnd) {
    return core::fail(fmt::format("capsule hwnd unavailable during preparation: {}", hwnd.error()));
  }
  return give_capsule_attributes(app, *hwnd);
}

struct EnsureDecision {
  enum class Outcome { join, reuse, create } outcome = Outcome::create;
  std::uint64_t attempt = 0;
};

core::Result<EnsureDecision, SecondaryWindowError> decide(shell::App& app,
                                                          SecondaryWindowSlot& slot,
                                                          std::string_view label) {
  auto state = slot.state.lock_or_fail(awr::secondary_lifecycle_unavailable_for(label));
  if (!state) return core::fail(SecondaryWindowError{0, state.error()});
  awr::SecondaryWindowState& now = (*state)->state;
  if ((*state)->exiting)
    return core::fail(SecondaryWindowError{0, std::string(awr::secondary_window_exiting_text)});
  if (now.running()) return EnsureDecision{EnsureDecision::Outcome::join, now.attempt};
  if (now.phase == SecondaryWindowPhase::ready && app.window(label)) {
    return EnsureDecision{EnsureDecision::Outcome::reuse, now.attempt};
  }
  const std::uint64_t attempt = awr::next_secondary_attempt(now.attempt);
  now = awr::SecondaryWindowState{SecondaryWindowPhase::preparing, attempt, {}};
  return EnsureDecision{EnsureDecision::Outcome::create, attempt};
}

SecondaryWindowError fail_preparation(shell::App& app, SecondaryWindowSlot& slot,
                                      std::string_view label, std::uint64_t attempt,
                                      const std::string& error,
                                      const sd::StartupLifecycleSpan& span) {
  std::string cleanup;
  if (app.window(label)) {
    auto destroyed = call_on_main_thread<void>(
        app, [label](shell::App& main) { return main.destroy_window(label); }, host_step_limit);
    if (!destroyed) cleanup = "; cleanup failed: " + destroyed.error();
  }
  std::string message = fmt::format("prepare {} window: {}{}", label, error, cleanup);
  auto failed = awr::fail_secondary_window_attempt(slot, attempt, message);
  if (!failed)
    return SecondaryWindowError{attempt, std::string(awr::secondary_lifecycle_unavailable_text)};
  span.stage("create-failed");
  return SecondaryWindowError{attempt, std::move(message)};
}

}  // namespace

core::Result<std::string, SecondaryWindowError> ensure_secondary_application_window_inner(
    shell::App& app, WindowKind kind, std::optional<std::uint64_t> delivery_id) {
  const std::string label(awr::window_catalog_entry(kind).label);
  SecondaryWindowSlot* slot = app.state<awr::SecondaryWindowLifecycle>().slot(kind);
  if (slot == nullptr)
    return core::fail(
        SecondaryWindowError{0, fmt::format("'{}' is not a staged secondary WebView", label)});
  const sd::StartupLifecycleSpan span("secondary-window:ensure-" + label);

  const EnsureDecision decision = TRY(decide(app, *slot, label));
  if (delivery_id) {
    auto state = slot->state.lock_or_fail("capsule pending trigger state is unavailable");
    if (!state) return core::fail(SecondaryWindowError{decision.attempt, state.error()});
    auto& pending = (*state)->pending_trigger;
    if (pending && pending->delivery_id == *delivery_id) pending->bound_attempt = decision.attempt;
  }
  switch (decision.outcome) {
    case EnsureDecision::Outcome::reuse:
      span.stage("reused-ready");
      return label;
    case EnsureDecision::Outcome::join:
      span.stage("joined-in-flight");
      break;
    case EnsureDecision::Outcome::create: {
      span.stage("create-started");
      if (auto created = call_on_main_thread<void>(
              app, [kind](shell::App& main) { return create_host(main, kind); }, host_step_limit);
          !created) {
        return core::fail(
            fail_preparation(app, *slot, label, decision.attempt, created.error(), span));
      }
      if (auto prepared = call_on_main_thread<void>(
              app, [kind](shell::App& main) { return prepare_host(main, kind); }, host_step_limit);
          !prepared) {
        return core::fail(
            fail_preparation(app, *slot, label, decision.attempt, prepared.error(), span));
      }
      span.stage("host-created");
      break;
    }
  }
  auto ready = awr::await_secondary_window_ready(app, *slot, kind, decision.attempt);
  if (!ready) {
    span.stage("failed");
    return core::fail(SecondaryWindowError{decision.attempt, ready.error()});
  }
  span.stage("ready");
  return *ready;
}

core::Status stage_capsule_trigger_delivery(shell::App& app, core::Json payload) {
  SecondaryWindowSlot* slot = app.state<awr::SecondaryWindowLifecycle>().slot(WindowKind::capsule);
  // The pipeline logs the trigger's failed terminal line with this error.
  auto gate = TRY(slot->delivery_gate.lock_or_fail("capsule window delivery gate is unavailable"));
  std::optional<awr::PendingCapsuleTrigger> replaced;
  std::uint64_t delivery_id = 0;
  bool emit_now = false;
  {
    auto state = TRY(slot->state.lock_or_fail("capsule window lifecycle is unavailable"));
    awr::SecondaryWindowSlotState& data = *state;
    if (data.state.phase == SecondaryWindowPhase::ready && app.window("capsule")) {
      emit_now = true;
    } else {
      data.last_delivery_id = awr::next_secondary_attempt(data.last_delivery_id);
      delivery_id = data.last_delivery_id;
      std::optional<std::uint64_t> binding;
      if (data.state.running()) binding = data.state.attempt;
      replaced = std::exchange(data.pending_trigger,
                               awr::PendingCapsuleTrigger{binding, payload, delivery_id});
    }
  }
  if (emit_now) {
    auto emitted = app.emit("capsule-trigger", payload);
    if (!emitted) return core::fail("emit capsule trigger: " + emitted.error());
    return {};
  }
  if (replaced) {
    log_secondary(
        rl::SemanticLogKind::expected_skip,
        fmt::format(
            "[capsule.trigger.terminal] diagnosticId={} operation=capsule-trigger outcome=skipped "
            "stage=staged-window-preparation reason=superseded-before-renderer-ready trigger={}",
            awr::trigger_diagnostic_id(replaced->payload), awr::trigger_name(replaced->payload)));
  }
  // The app drains its tasks before it ends.
  app.runtime().spawn(
      [&app, delivery_id] { prepare_capsule_for_staged_trigger(app, delivery_id); });
  return {};
}

void prepare_capsule_for_staged_trigger(shell::App& app, std::uint64_t delivery_id) {
  auto ensured = ensure_secondary_application_window_inner(app, WindowKind::capsule, delivery_id);
  if (ensured) return;
  const SecondaryWindowError& error = ensured.error();
  SecondaryWindowSlot* slot = app.state<awr::SecondaryWindowLifecycle>().slot(WindowKind::capsule);
  std::optional<awr::PendingCapsuleTrigger> retired;
  {
    auto state = slot->state.lock_or_fail(awr::secondary_lifecycle_unavailable_text);
    if (!state) {
      log_secondary(
          rl::SemanticLogKind::degraded,
          fmt::format(
              "[capsule.trigger] failed delivery cleanup unavailable deliveryId={} attempt={} "
              "error=capsule pending trigger state is unavailable",
              delivery_id, error.attempt));
      return;
    }
    awr::SecondaryWindowSlotState& data = **state;
    const auto& pending = data.pending_trigger;
    if (data.state.phase == SecondaryWindowPhase::failed && data.state.attempt == error.attempt &&
        pending && pending->bound_attempt == error.attempt && pending->delivery_id == delivery_id) {
      retired = std::exchange(data.pending_trigger, std::nullopt);
    }
  }
  if (!retired) return;
  log_secondary(
      rl::SemanticLogKind::terminal_failure,
      fmt::format(
          "[capsule.trigger.terminal] diagnosticId={} operation=capsule-trigger outcome=failed "
          "stage=staged-window-preparation reason=window-preparation-failed trigger={} error={}",
          awr::trigger_diagnostic_id(retired->payload), awr::trigger_name(retired->payload),
          error.message));
}

}  // namespace velquist_lib::commands::window
