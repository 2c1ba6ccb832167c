// The main renderer's acknowledgement of a later launch's reveal, as the
// command answers it: a refusal for other callers, false for an id no
// challenge can have, for a renderer that is not interactive on that
// navigation and for a challenge that is not waiting, errors only for a
// missing owner or interaction record.
#include "src/windows_run_mode/single_instance_reveal.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "src/core/channel.h"
#include "src/core/uuid.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace sir = velquist_lib::commands::single_instance_reveal;
namespace wrm = velquist_lib::windows_run_mode;

// A holder that fails while holding the lock leaves it poisoned.
template <class T>
void poison(core::PoisonMutex<T>& mutex) {
  try {
    auto held = mutex.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

struct Reveal {
  Reveal() {
    auto record = interaction.lock();
    record->bootstrapping = false;
    record->navigation_generation = 4;
  }
  // A challenge waits for `id`; its waiter's end.
  core::Receiver<wrm::RevealProof> challenge(const std::string& request_id) {
    auto [sender, receiver] = core::oneshot<wrm::RevealProof>();
    transport->fields.lock()->pending_proofs.emplace(request_id, std::move(sender));
    return std::move(receiver);
  }
  bool waiting(const std::string& request_id) {
    return transport->fields.lock()->pending_proofs.contains(request_id);
  }
  std::string acknowledge(const std::string& request_id, std::uint64_t generation,
                          std::string_view caller = "main", bool with_owner = true,
                          bool with_interaction = true) {
    auto answer =
        sir::acknowledge_reveal(caller, with_owner ? transport.get() : nullptr,
                                with_interaction ? &interaction : nullptr, request_id, generation);
    return answer ? answer->dump() : "error: " + answer.error();
  }

  wrm::TransportRef transport =
      std::make_shared<wrm::SingleInstanceTransportState>(wrm::RouteActivation::active);
  awr::WindowBootstrapInteractionState interaction;
  const std::string id = core::new_uuid_v4_text();
};

TEST(SingleInstanceReveal, AcknowledgementAnswersAsTheCommandsTableSays) {
  Reveal reveal;
  auto waiter = reveal.challenge(reveal.id);
  EXPECT_EQ(reveal.acknowledge(reveal.id, 4, "capsule"),
            "error: reveal acknowledgement requires the main renderer");
  EXPECT_EQ(reveal.acknowledge("not-a-uuid", 4, "main", false), "false")
      << "no owner is needed to refuse an id";
  EXPECT_EQ(reveal.acknowledge(reveal.id, 4, "main", false),
            "error: Vel Quist single-instance owner is unavailable");
  EXPECT_EQ(reveal.acknowledge(reveal.id, 4, "main", true, false),
            "error: main renderer interaction state is unavailable");
  EXPECT_EQ(reveal.acknowledge(reveal.id, 3), "false") << "an older navigation";
  EXPECT_TRUE(reveal.waiting(reveal.id));
  reveal.interaction.lock()->bootstrapping = true;
  EXPECT_EQ(reveal.acknowledge(reveal.id, 4), "false") << "not interactive yet";
  reveal.interaction.lock()->bootstrapping = false;
  EXPECT_EQ(reveal.acknowledge(core::new_uuid_v4_text(), 4), "false") << "no such challenge";
  EXPECT_EQ(reveal.acknowledge(reveal.id, 4), "true");
  EXPECT_TRUE(waiter.recv_for(std::chrono::seconds(5)).has_value());
  EXPECT_EQ(reveal.acknowledge(reveal.id, 4), "false") << "a second acknowledgement";

  // A waiter that has gone is told nothing.
  const std::string gone = core::new_uuid_v4_text();
  { auto dropped = reveal.challenge(gone); }
  EXPECT_EQ(reveal.acknowledge(gone, 4), "false");
  EXPECT_FALSE(reveal.waiting(gone));
}

TEST(SingleInstanceReveal, APoisonedLockIsAnEmptyListOrFalseAndAPoisonedRecordAnError) {
  Reveal reveal;
  (void)reveal.challenge(reveal.id);
  poison(reveal.transport->fields);
  auto pending = sir::pending_reveal_challenges("main", reveal.transport.get());
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_EQ(pending->dump(), "[]");
  EXPECT_EQ(reveal.acknowledge(reveal.id, 4), "false");

  Reveal other;
  poison(other.interaction);
  EXPECT_EQ(other.acknowledge(other.id, 4),
            "error: main renderer interaction state is unavailable");
  EXPECT_EQ(sir::pending_reveal_challenges("capsule", other.transport.get()).error(),
            "reveal challenges are only available to the main renderer");
}

}  // namespace
