#include "src/windows_run_mode/single_instance_transport.h"

#include <algorithm>

namespace velquist_lib::windows_run_mode {

namespace {

void drop_expired(TransportFields& fields, std::chrono::steady_clock::time_point now) {
  std::erase_if(fields.receipts,
                [now](const SingleInstanceReceipt& receipt) { return receipt.deadline <= now; });
}

SingleInstanceReceipt* find_receipt(TransportFields& fields, const std::string& request_id) {
  for (auto& receipt : fields.receipts) {
    if (receipt.request_id == request_id) return &receipt;
  }
  return nullptr;
}

}  // namespace

SingleInstanceTransportState::SingleInstanceTransportState(RouteActivation initial,
                                                           const core::Clock& clock)
    : clock_(clock) {
  fields.lock()->activation = initial;
}

IntakeAdmission admit_launch(SingleInstanceTransportState& transport,
                             const std::optional<std::string>& key, bool reveal) {
  auto fields = transport.fields.lock();
  if (fields.poisoned() || fields->activation != RouteActivation::active)
    return IntakeAdmission::refused;
  const auto now = transport.now();
  drop_expired(*fields, now);
  if (key) {
    if (find_receipt(*fields, *key) != nullptr) return IntakeAdmission::repeated;
    if (fields->receipts.size() >= max_receipts) {
      auto finished = std::find_if(
          fields->receipts.begin(), fields->receipts.end(),
          [](const SingleInstanceReceipt& r) { return r.status != ReceiptStatus::pending; });
      if (finished == fields->receipts.end()) return IntakeAdmission::refused;
      fields->receipts.erase(finished);
    }
    ++fields->receipt_sequence;
    fields->receipts.push_back(SingleInstanceReceipt{
        *key, now + receipt_life, fields->receipt_sequence, reveal, ReceiptStatus::pending});
  }
  ++fields->in_flight_launches;
  return IntakeAdmission::accepted;
}

void forget_receipts(SingleInstanceTransportState& transport, const std::string& key) {
  auto fields = transport.fields.lock();
  if (fields.poisoned()) return;
  std::erase_if(fields->receipts,
                [&key](const SingleInstanceReceipt& receipt) { return receipt.request_id == key; });
}

ReceiptQueryAnswer query_receipt(SingleInstanceTransportState& transport,
                                 const std::string& request_id) {
  auto fields = transport.fields.lock();
  if (fields.poisoned()) return ReceiptQueryAnswer::unknown;
  drop_expired(*fields, transport.now());
  const SingleInstanceReceipt* receipt = find_receipt(*fields, request_id);
  if (receipt == nullptr) return ReceiptQueryAnswer::unknown;
  if (receipt->status != ReceiptStatus::succeeded && fields->superseded_before &&
      receipt->sequence < *fields->superseded_before) {
    return ReceiptQueryAnswer::superseded;
  }
  switch (receipt->status) {
    case ReceiptStatus::pending:
      return ReceiptQueryAnswer::pending;
    case ReceiptStatus::succeeded:
      return ReceiptQueryAnswer::succeeded;
    case ReceiptStatus::failed:
      return ReceiptQueryAnswer::failed;
  }
  return ReceiptQueryAnswer::unknown;
}

bool probe_route_token(SingleInstanceTransportState& transport, const std::string& token) {
  auto fields = transport.fields.lock();
  if (fields.poisoned()) return false;
  return fields->activation == RouteActivation::active && fields->route_token &&
         *fields->route_token == token;
}

void record_single_instance_receipt_outcome(SingleInstanceTransportState& transport,
                                            const std::optional<std::string>& request_id,
                                            bool succeeded) {
  if (!request_id) return;
  core::OneshotSender<RevealProof> dropped;
  auto fields = transport.fields.lock();
  if (fields.poisoned()) return;
  if (auto proof = fields->pending_proofs.find(*request_id);
      proof != fields->pending_proofs.end()) {
    dropped = std::move(proof->second);
    fields->pending_proofs.erase(proof);
  }
  SingleInstanceReceipt* receipt = find_receipt(*fields, *request_id);
  if (receipt == nullptr) return;
  const std::uint64_t r = fields->receipt_sequence;
  fields->receipt_sequence = r + 1;
  if (succeeded) {
    if (receipt->reveal) fields->superseded_before = r + 1;
    receipt->status = ReceiptStatus::succeeded;
  } else {
    receipt->status = ReceiptStatus::failed;
  }
}

void release_single_instance_launch(SingleInstanceTransportState& transport) {
  {
    auto fields = transport.fields.lock();
    if (fields.poisoned()) return;
    if (fields->in_flight_launches > 0) --fields->in_flight_launches;
    if (fields->in_flight_launches != 0) return;
  }
  transport.drain_signal.fetch_add(1);
  transport.drain_signal.notify_all();
}

core::Status seed_single_instance_retry_receipts(SingleInstanceTransportState& transport,
                                                 const std::vector<std::string>& request_ids) {
  if (request_ids.size() > max_receipts)
    return core::fail("single-instance retry receipt capacity exceeded");
  auto fields = TRY(transport.fields.lock_or_fail(transport_unavailable_text));
  if (fields->activation != RouteActivation::none)
    return core::fail("single-instance request receipts can only seed a pending route");
  const auto deadline = transport.now() + seeded_receipt_life;
  for (const std::string& id : request_ids) {
    if (find_receipt(*fields, id) != nullptr) continue;
    ++fields->receipt_sequence;
    fields->receipts.push_back(SingleInstanceReceipt{id, deadline, fields->receipt_sequence, false,
                                                     ReceiptStatus::succeeded});
  }
  return {};
}

std::vector<std::string> completed_single_instance_request_ids(
    SingleInstanceTransportState& transport) {
  std::vector<std::string> ids;
  auto fields = transport.fields.lock();
  if (fields.poisoned()) return ids;
  drop_expired(*fields, transport.now());
  for (const auto& receipt : fields->receipts) {
    if (receipt.status == ReceiptStatus::succeeded && ids.size() < max_receipts)
      ids.push_back(receipt.request_id);
  }
  return ids;
}

core::Status preactivate_single_instance_route(SingleInstanceTransportState& transport,
                                               std::string route_token) {
  auto fields = TRY(transport.fields.lock_or_fail(transport_unavailable_text));
  if (fields->activation != RouteActivation::none)
    return core::fail("single-instance transport is not pending");
  if (route_token.empty()) return core::fail("single-instance transition token is empty");
  fields->route_token = std::move(route_token);
  fields->activation = RouteActivation::awaiting_commit;
  return {};
}

core::Status restore_single_instance_route(SingleInstanceTransportState& transport) {
  auto fields = TRY(transport.fields.lock_or_fail(transport_unavailable_text));
  switch (fields->activation) {
    case RouteActivation::active:
      return {};
    case RouteActivation::retired:
      fields->activation = RouteActivation::active;
      return {};
    default:
      return core::fail("single-instance transport cannot restore a pending route");
  }
}

core::Status roll_back_single_instance_activation(SingleInstanceTransportState& transport) {
  auto fields = TRY(transport.fields.lock_or_fail(transport_unavailable_text));
  switch (fields->activation) {
    case RouteActivation::active:
    case RouteActivation::retired:
      return core::fail("single-instance transition activation is already committed");
    case RouteActivation::awaiting_commit:
      fields->activation = RouteActivation::none;
      fields->route_token.reset();
      return {};
    case RouteActivation::none:
      return {};
  }
  return {};
}

CountedLaunch& CountedLaunch::operator=(CountedLaunch&& other) noexcept {
  if (this != &other) {
    release();
    transport_ = std::move(other.transport_);
  }
  return *this;
}

void CountedLaunch::release() {
  if (auto transport = std::move(transport_)) release_single_instance_launch(*transport);
}

}  // namespace velquist_lib::windows_run_mode
