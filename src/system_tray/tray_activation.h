#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/core/json.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"
#include "src/runtime_logging/semantic_log.h"

// What a tray click asks for, and the capsule listener that takes it: the
// capsule renderer reports a ready listener and gets a lease; a popup request
// that comes while no listener is ready waits for the next one. A main-window
// request never waits: without a listener the program opens the window itself.
namespace velquist_lib::commands::system_tray {

inline constexpr std::string_view system_tray_target = "velquist_lib::plugins::system_tray";

// A semantic line under system_tray_target, when its kind is on.
inline void log_tray_line(runtime_logging::SemanticLogKind kind, const std::string& text) {
  if (runtime_logging::semantic_kind_enabled(kind))
    runtime_logging::log_semantic_event_for_target(kind, system_tray_target, text);
}
inline constexpr std::string_view tray_activated_event = "tray-icon-activated";
inline constexpr std::string_view delivery_poisoned_text = "tray activation delivery lock poisoned";

enum class TrayActivationIntent { open_main, open_popup };

// "open-main" / "open-popup".
std::string_view intent_wire_text(TrayActivationIntent intent);
// "OpenMain" / "OpenPopup".
std::string_view intent_log_text(TrayActivationIntent intent);

// Physical pixels of the virtual desktop; the work area leaves out the taskbar.
struct TrayPopupGeometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t monitor_x = 0;
  std::int32_t monitor_y = 0;
  std::int32_t monitor_width = 0;
  std::int32_t monitor_height = 0;
  double dpi_scale = 1.0;
};

// The eight keys in order; coordinate_space is always "global_physical".
core::Json to_json(const TrayPopupGeometry& geometry);

struct TrayActivation {
  TrayActivationIntent intent = TrayActivationIntent::open_main;
  std::optional<TrayPopupGeometry> popup{};
};

// {"intent": ..., "popup": geometry or null}.
core::Json tray_activated_payload(const TrayActivation& activation);

struct TrayActivationFields {
  std::optional<std::uint64_t> listener;
  std::optional<TrayActivation> pending_popup;
  std::uint64_t next_lease = 0;
};

// Held only while the fields are read and changed; never across an emit.
struct TrayActivationDelivery {
  core::PoisonMutex<TrayActivationFields> fields;
};

enum class TrayDispatchOutcome { emit, queued, open_main_without_renderer };

// Under the lock: emit to a ready listener, else keep a popup for the next
// listener (replacing one that waits), else drop a waiting popup and open
// the main window natively.
core::Result<TrayDispatchOutcome> route_tray_activation(TrayActivationDelivery& delivery,
                                                        const TrayActivation& activation);
// After an emit to the listener failed: the listener is gone; a popup waits again.
core::Status forget_listener_after_failed_emit(TrayActivationDelivery& delivery,
                                               const TrayActivation& activation);

// A ready report: the new lease and the popup that waited for it, if any.
core::Result<std::pair<std::uint64_t, std::optional<TrayActivation>>> report_listener_ready(
    TrayActivationDelivery& delivery);
// The waiting popup could not be emitted: it waits again, and the listener
// goes unless a newer ready report replaced it.
core::Status restore_popup_after_failed_emit(TrayActivationDelivery& delivery, std::uint64_t lease,
                                             const TrayActivation& activation);
// Withdraws the listener when it still holds lease; a stale lease changes nothing.
core::Status report_listener_not_ready(TrayActivationDelivery& delivery, std::uint64_t lease);

}  // namespace velquist_lib::commands::system_tray
