#include "src/windows_run_mode/single_instance_reveal.h"

#include "src/core/uuid.h"

namespace velquist_lib::commands::single_instance_reveal {

namespace wrm = windows_run_mode;

namespace {
constexpr std::string_view owner_unavailable_text =
    "Vel Quist single-instance owner is unavailable";
}  // namespace

core::Result<core::Json> pending_reveal_challenges(std::string_view caller_label,
                                                   wrm::SingleInstanceTransportState* transport) {
  if (caller_label != "main")
    return core::fail("reveal challenges are only available to the main renderer");
  if (transport == nullptr) return core::fail(std::string(owner_unavailable_text));
  core::Json ids = core::Json::array();
  auto fields = transport->fields.lock();
  // A holder that failed leaves no list anyone can vouch for: none is waiting.
  if (fields.poisoned()) return ids;
  for (const auto& [id, proof] : fields->pending_proofs) ids.push_back(id);
  return ids;
}

core::Result<core::Json> acknowledge_reveal(
    std::string_view caller_label, wrm::SingleInstanceTransportState* transport,
    application_window_runtime::WindowBootstrapInteractionState* interaction,
    const std::string& request_id, std::uint64_t navigation_generation) {
  if (caller_label != "main")
    return core::fail("reveal acknowledgement requires the main renderer");
  // Not an id any challenge can have: nothing else is looked at.
  if (!core::Uuid::parse(request_id)) return false;
  if (transport == nullptr) return core::fail(std::string(owner_unavailable_text));
  constexpr std::string_view interaction_unavailable =
      "main renderer interaction state is unavailable";
  if (interaction == nullptr) return core::fail(std::string(interaction_unavailable));
  core::OneshotSender<wrm::RevealProof> proof;
  {
    // Held while the challenge is taken, so the navigation it was checked
    // against is still the renderer's own.
    auto record = TRY(interaction->lock_or_fail(interaction_unavailable));
    if (record->bootstrapping || record->navigation_generation != navigation_generation)
      return false;
    auto fields = transport->fields.lock();
    if (fields.poisoned()) return false;
    auto found = fields->pending_proofs.find(request_id);
    if (found == fields->pending_proofs.end()) return false;
    proof = std::move(found->second);
    fields->pending_proofs.erase(found);
  }
  return static_cast<bool>(proof.send(wrm::RevealProof{}));
}

}  // namespace velquist_lib::commands::single_instance_reveal
