#include "src/window_behaviour/shortcut_activation_slot.h"

#include <fmt/format.h>

#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"

namespace velquist_lib::commands::window {

void record_shortcut_activation(shell::App& app, std::string diagnostic_id) {
  auto* slot = app.try_state<LatestShortcutActivation>();
  if (!slot) return;
  std::lock_guard lock(slot->mutex);
  slot->id = std::move(diagnostic_id);
}

bool is_shortcut_activation_current(shell::App& app, std::string_view label,
                                    const std::optional<std::string>& expected_diagnostic_id) {
  if (!expected_diagnostic_id) return true;
  bool current = false;
  if (auto* slot = app.try_state<LatestShortcutActivation>()) {
    std::lock_guard lock(slot->mutex);
    current = slot->id && *slot->id == *expected_diagnostic_id;
  }
  if (current) return true;
  runtime_logging::log_semantic_event(
      runtime_logging::SemanticLogKind::step,
      fmt::format("[translation-window] event=show-skipped diagnosticId={} "
                  "surface=translation-panel windowLabel={} "
                  "source=shortcut-generation lifecycleVersion=none outcome=suppressed "
                  "reason=newer-shortcut-activation",
                  *expected_diagnostic_id, label));
  return false;
}

}  // namespace velquist_lib::commands::window
