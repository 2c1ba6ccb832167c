#include "src/window_behaviour/window_lifecycle.h"

#include <fmt/format.h>

#include <limits>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/capsule_focus_boundary.h"
#include "src/application_window_runtime/secondary_window_lifecycle.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/shortcut_activation_slot.h"
#include "src/window_behaviour/translation_blur_hide.h"
#include "src/window_behaviour/translation_foreground_observer.h"
#include "src/window_behaviour/window_drag.h"

namespace velquist_lib::commands::window {

namespace rl = runtime_logging;

namespace {

constexpr std::string_view window_commands_target = "velquist_lib::commands::window";

}  // namespace

void to_json(core::Json& json, const WindowLifecycleRecord& record) {
  json = core::Json::object();
  json["label"] = record.label;
  json["version"] = record.lifecycle.lifecycle_version;
  json["intent"] = record.lifecycle.hiding ? "hide" : "show";
  if (record.lifecycle.open_intent) json["openIntent"] = "explicitOpen";
  if (record.lifecycle.open_grace_armed)
    json["settlingUntilMs"] = record.lifecycle.open_grace_until_ms;
}

WindowLifecycleEntry& window_lifecycle_entry(
    std::map<std::string, WindowLifecycleEntry, std::less<>>& entries, std::string_view label) {
  auto found = entries.find(label);
  if (found == entries.end())
    found = entries.emplace(std::string(label), WindowLifecycleEntry{}).first;
  return found->second;
}

WindowLifecycle read_window_lifecycle_state(shell::App& app, std::string_view label) {
  auto entries = app.state<WindowLifecycleStateMap>().entries.lock();
  auto found = entries->find(label);
  return found == entries->end() ? WindowLifecycle{} : found->second.published;
}

std::uint64_t next_lifecycle_version(std::uint64_t version) {
  return version == std::numeric_limits<std::uint64_t>::max() ? version : version + 1;
}

void manage_window_command_states(shell::Builder& builder) {
  builder.manage<WindowLifecycleStateMap>();
  builder.manage<TranslationBlurState>();
  builder.manage<OcrBlurVersion>();
  builder.manage<TranslationPinned>();
  builder.manage<TranslationManageModeActive>();
  builder.manage<application_window_runtime::SecondaryWindowLifecycle>();
  manage_window_support_states(builder);
}

void manage_window_support_states(shell::Builder& builder) {
  builder.manage<application_window_runtime::CapsuleFocusBoundary>();
  builder.manage<WindowProcRegistry>();
  builder.manage<WindowDragActive>();
  builder.manage<TranslationForegroundObserver>();
  builder.manage<LatestShortcutActivation>();
}

WindowLifecycleRecord begin_window_show_lifecycle(shell::App& app, std::string_view label,
                                                  bool hiding, std::uint8_t open_intent) {
  WindowLifecycleRecord record{std::string(label), {}};
  auto entries = app.state<WindowLifecycleStateMap>().entries.lock();
  WindowLifecycleEntry& entry = window_lifecycle_entry(*entries, label);
  WindowLifecycle& requested = entry.requested;
  requested.lifecycle_version = next_lifecycle_version(requested.lifecycle_version);
  requested.open_grace_armed = label == "translation" && open_intent != 0 && !hiding;
  requested.open_grace_until_ms = 0;
  if (requested.open_grace_armed) {
    const auto now_ms =
        app.state<application_window_runtime::ApplicationWindowRuntime>().now_unix_ms();
    requested.open_grace_until_ms = now_ms + translation_open_grace_ms;
  }
  requested.hiding = hiding;
  requested.open_intent = open_intent != 0 && !hiding;
  if (label == "translation") raise_translation_blur_generation(app.state<TranslationBlurState>());
  if (label == "ocr") app.state<OcrBlurVersion>().value.fetch_add(1);
  record.lifecycle = requested;
  return record;
}

std::uint64_t raise_translation_blur_generation(TranslationBlurState& state) {
  const std::uint64_t previous = state.blur_generation.fetch_add(1);
  return previous == std::numeric_limits<std::uint64_t>::max() ? previous : previous + 1;
}

void publish_window_lifecycle_record(shell::App& app, const WindowLifecycleRecord& record) {
  std::optional<std::string_view> event;
  {
    auto entries = app.state<WindowLifecycleStateMap>().entries.lock();
    WindowLifecycleEntry& entry = window_lifecycle_entry(*entries, record.label);
    if (entry.requested.lifecycle_version != record.lifecycle.lifecycle_version ||
        entry.requested.hiding != record.lifecycle.hiding) {
      return;
    }
    entry.published = record.lifecycle;
    if (record.label == "translation")
      event = record.lifecycle.hiding ? "translation:hidden" : "translation:show";
  }
  if (!event) return;
  if (auto emitted = app.emit(*event, core::Json(record)); !emitted) {
    if (rl::semantic_kind_enabled(rl::SemanticLogKind::degraded)) {
      rl::log_semantic_event_for_target(
          rl::SemanticLogKind::degraded, window_commands_target,
          fmt::format("[translation-window] event=lifecycle-publish surface=translation-panel "
                      "windowLabel=translation source=lifecycle-owner lifecycleVersion={} "
                      "outcome=failed error={}",
                      record.lifecycle.lifecycle_version, emitted.error()));
    }
  }
  if (!record.lifecycle.hiding) {
    const std::uint64_t generation =
        raise_translation_blur_generation(app.state<TranslationBlurState>());
    decide_translation_blur_hide(app, TranslationBlurSource::lifecycle_outcome, generation);
  }
}

}  // namespace velquist_lib::commands::window
