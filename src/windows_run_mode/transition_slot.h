#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "src/platform/loopback_socket.h"
#include "src/windows_run_mode/run_mode_codes.h"

// What the one transition slot of the process may hold: nothing, a launch
// on its way, a launch given up but not yet released, a child that reported
// ready, or the markers of a running handoff or ownership recovery.
namespace velquist_lib::windows_run_mode {

// Why the slot cannot be read: a holder of its lock panicked.
inline constexpr std::string_view transition_slot_unavailable =
    "Windows run-mode transition state is unavailable";

struct EmptySlot {};
struct LaunchReservation {
  std::string token;
};
struct RetiredLaunch {
  std::string token;
};
struct PendingTransition {
  std::string token;
  WindowsRunMode target = WindowsRunMode::ordinary;
  bool persist_preference = false;
  std::uint32_t child_process_id = 0;
  std::int64_t child_single_instance_window = 0;
  // The child registered the administrator task for this transition.
  bool administrator_task_repaired = false;
  WindowsRunMode previous_preference = WindowsRunMode::ordinary;
  std::shared_ptr<platform::LoopbackSocket> connection;
  // The development supervisor given to the child; 0: none.
  std::uint32_t development_supervisor_process_id = 0;
};
struct HandoffMarker {
  std::string token;
  std::uint32_t child_process_id = 0;
  WindowsRunMode target = WindowsRunMode::ordinary;
};
struct RecoveryMarker {
  std::string token;
};

using TransitionSlot = std::variant<EmptySlot, LaunchReservation, RetiredLaunch, PendingTransition,
                                    HandoffMarker, RecoveryMarker>;

inline bool slot_empty(const TransitionSlot& slot) {
  return std::holds_alternative<EmptySlot>(slot);
}

}  // namespace velquist_lib::windows_run_mode
