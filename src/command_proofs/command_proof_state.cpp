#include "src/command_proofs/command_proof_state.h"

namespace velquist_lib::command_proofs {

std::string child_webview_refused_text(std::string_view webview_label) {
  return "command bus is unavailable to child webview: " + std::string(webview_label);
}

std::uint64_t unix_ms_now(const core::Clock& clock) {
  const std::int64_t now = clock.unix_ms();
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

}  // namespace velquist_lib::command_proofs
