#include "src/startup_diagnostics/startup_phase.h"

namespace velquist_lib::startup_diagnostics {

std::string_view startup_phase_text(StartupPhase phase) {
  for (const auto& [value, text] : startup_phase_texts) {
    if (value == phase) return text;
  }
  return "panic";
}

}  // namespace velquist_lib::startup_diagnostics
