#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/core/channel.h"
#include "src/core/clock.h"
#include "src/core/poison_mutex.h"
#include "src/core/result.h"

// The shared state of the single-instance transport: the route's activation,
// the retry receipts of accepted launches, the reveal proofs waiting for the
// main renderer and the count of launches in flight. One lock guards it; the
// owner install, the mutex owner thread, the single-instance window, the
// launch handler and the renderer-proof worker hold references.
namespace velquist_lib::windows_run_mode {

enum class RouteActivation : std::uint8_t {
  none = 0,
  awaiting_commit = 1,
  active = 2,
  retired = 3
};

enum class ReceiptStatus : std::uint8_t { pending = 0, succeeded = 1, failed = 2 };

enum class ReceiptQueryAnswer : std::uint32_t {
  unknown = 0,
  pending = 1,
  succeeded = 2,
  failed = 3,
  superseded = 4
};

inline constexpr std::size_t max_receipts = 256;
inline constexpr std::chrono::seconds receipt_life{120};

struct SingleInstanceReceipt {
  std::string request_id;
  std::chrono::steady_clock::time_point deadline;
  std::uint64_t sequence = 0;
  bool reveal = false;
  ReceiptStatus status = ReceiptStatus::pending;
};

// The one signal a reveal proof carries.
struct RevealProof {};

struct TransportFields {
  RouteActivation activation = RouteActivation::active;
  std::optional<std::string> route_token;
  std::deque<SingleInstanceReceipt> receipts;  // insertion order
  std::optional<std::uint64_t> superseded_before;
  std::map<std::string, core::OneshotSender<RevealProof>> pending_proofs;
  std::uint64_t receipt_sequence = 0;
  std::uint64_t in_flight_launches = 0;
};

inline constexpr std::string_view transport_unavailable_text =
    "single-instance transport state is unavailable";

class SingleInstanceTransportState {
 public:
  // A transition child starts with no route; every other process routes.
  explicit SingleInstanceTransportState(RouteActivation initial = RouteActivation::active,
                                        const core::Clock& clock = core::system_clock());

  core::PoisonMutex<TransportFields> fields;
  // Raised, with every waiter woken, whenever the in-flight count drops to 0.
  std::atomic<std::uint32_t> drain_signal{0};

  std::chrono::steady_clock::time_point now() const { return clock_.monotonic(); }

 private:
  const core::Clock& clock_;
};

using TransportRef = std::shared_ptr<SingleInstanceTransportState>;

// What the intake decided for one launch, under the lock.
enum class IntakeAdmission { accepted, repeated, refused };

// Intake bookkeeping of one launch: receipt (for a request id) and in-flight
// count. repeated: the id is already held, answer 1 without handling again.
IntakeAdmission admit_launch(SingleInstanceTransportState& transport,
                             const std::optional<std::string>& key, bool reveal);
// The main-thread queue refused the job: its receipts go (the dropped job
// releases the in-flight count itself).
void forget_receipts(SingleInstanceTransportState& transport, const std::string& key);

ReceiptQueryAnswer query_receipt(SingleInstanceTransportState& transport,
                                 const std::string& request_id);
// True when the route is active and named by token.
bool probe_route_token(SingleInstanceTransportState& transport, const std::string& token);

void record_single_instance_receipt_outcome(SingleInstanceTransportState& transport,
                                            const std::optional<std::string>& request_id,
                                            bool succeeded);
void release_single_instance_launch(SingleInstanceTransportState& transport);

// A transition child keeps answering retries of the launches its parent
// completed: up to 256 ids, seeded as succeeded for 65 s while the route is
// still pending; an id given twice is seeded once.
inline constexpr std::chrono::seconds seeded_receipt_life{65};
core::Status seed_single_instance_retry_receipts(SingleInstanceTransportState& transport,
                                                 const std::vector<std::string>& request_ids);
// The ids of the completed receipts still alive, oldest first, for the next
// process of a transition.
std::vector<std::string> completed_single_instance_request_ids(
    SingleInstanceTransportState& transport);

// The route operations the run-mode transition and the owner thread use.
core::Status preactivate_single_instance_route(SingleInstanceTransportState& transport,
                                               std::string route_token);
core::Status restore_single_instance_route(SingleInstanceTransportState& transport);
core::Status roll_back_single_instance_activation(SingleInstanceTransportState& transport);

// A launch's share of the in-flight count: releasing it, wherever that
// happens (handled, dropped unrun, proof job dropped), releases the launch once.
class CountedLaunch {
 public:
  CountedLaunch() = default;
  explicit CountedLaunch(TransportRef transport) : transport_(std::move(transport)) {}
  CountedLaunch(CountedLaunch&& other) noexcept : transport_(std::move(other.transport_)) {}
  CountedLaunch& operator=(CountedLaunch&& other) noexcept;
  CountedLaunch(const CountedLaunch&) = delete;
  CountedLaunch& operator=(const CountedLaunch&) = delete;
  ~CountedLaunch() { release(); }
  void release();
  const TransportRef& transport() const { return transport_; }

 private:
  TransportRef transport_;
};

}  // namespace velquist_lib::windows_run_mode
