#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/windows_run_mode/transition_child_context.h"

// The command-line forms of a run-mode transition child: eight direct
// switches, or the administrator task's single encoded entry.
namespace velquist_lib::windows_run_mode {

inline constexpr std::string_view transition_switch_prefix = "--vq-run-mode-transition-";
inline constexpr std::string_view task_entry_prefix = "--vq-run-mode-task-entry=";
inline constexpr std::string_view installer_relaunch_switch = "--velquist-installer-relaunch";
inline constexpr std::size_t task_entry_payload_max_bytes = 16384;

// Removes, keeping the order of the rest, every transition switch, task entry
// and installer-relaunch switch, so they are never taken for deep links,
// files or forwarded arguments.
void strip_process_lifecycle_switches(std::vector<std::string>& args);

// Nothing when no argument after the program path carries the switch
// prefix; otherwise the validated context or the error line.
core::Result<std::optional<TransitionChildContext>> parse_transition_child_switches(
    const std::vector<std::string>& args, std::uint32_t current_process_id);

// Nothing when no argument after the program path carries the task-entry
// prefix; otherwise the validated context or the error line.
core::Result<std::optional<TransitionChildContext>> parse_administrator_task_entry(
    const std::vector<std::string>& args, std::uint32_t current_process_id);

// Token a UUID, port and parent not 0, supervisor not this process.
core::Result<TransitionChildContext> validate_transition_child_context(
    TransitionChildContext context, std::uint32_t current_process_id);

// Unsigned decimal with an optional leading "+", no other character, no
// overflow of `max`.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max);

}  // namespace velquist_lib::windows_run_mode
