#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace velquist_lib::startup_diagnostics {

// The milestones of a process's life, by index.
enum class StartupPhase : std::uint8_t {
  process_entry = 0,
  paths_ready = 1,
  panic_hook_ready = 2,
  logger_ready = 3,
  setup_entered = 4,
  webviews_ready = 5,
  event_loop_started = 6,
  storage_ready = 7,
  main_ready = 8,
  exit = 9,
  panic = 10,
};

inline constexpr std::array<std::pair<StartupPhase, std::string_view>, 11> startup_phase_texts{{
    {StartupPhase::process_entry, "process_entry"},
    {StartupPhase::paths_ready, "paths_ready"},
    {StartupPhase::panic_hook_ready, "panic_hook_ready"},
    {StartupPhase::logger_ready, "logger_ready"},
    {StartupPhase::setup_entered, "setup_entered"},
    {StartupPhase::webviews_ready, "webviews_ready"},
    {StartupPhase::event_loop_started, "event_loop_started"},
    {StartupPhase::storage_ready, "storage_ready"},
    {StartupPhase::main_ready, "main_ready"},
    {StartupPhase::exit, "exit"},
    {StartupPhase::panic, "panic"},
}};

std::string_view startup_phase_text(StartupPhase phase);

// Phases after "storage_ready" end the start-up window.
constexpr bool ends_startup_window(StartupPhase phase) {
  return static_cast<std::uint8_t>(phase) > static_cast<std::uint8_t>(StartupPhase::storage_ready);
}

}  // namespace velquist_lib::startup_diagnostics
