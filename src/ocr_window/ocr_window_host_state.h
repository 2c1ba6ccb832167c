#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "src/core/poison_mutex.h"

// The OCR result window's host state, one per program: the lock that keeps
// preparations and shows of the host one at a time with the slot it guards,
// and the preparation leases the page holds until it shows or gives them back.
namespace velquist_lib::ocr_window {

struct OcrHostSlot {
  // The joined failures of the last preparation or show that used up the rebuild.
  std::optional<std::string> last_failure;
  // Set after a failed rebuild or a failed rebuilt host; never cleared.
  bool rebuild_exhausted = false;
};

struct OcrWindowHostState {
  // Held across a whole preparation or show, on a blocking-pool thread.
  std::mutex host_lock;
  OcrHostSlot slot;  // guarded by host_lock

  // Lease id -> whether that preparation created the host. Held only for one
  // insert or removal; a poisoned map is used as it is.
  core::PoisonMutex<std::unordered_map<std::uint64_t, bool>> preparation_leases;

  void insert_preparation(std::uint64_t lease_id, bool host_created) {
    (*preparation_leases.lock())[lease_id] = host_created;
  }
  // The preparation's host_created, taken out; none for an id not handed out.
  std::optional<bool> take_preparation(std::uint64_t lease_id) {
    auto leases = preparation_leases.lock();
    auto found = leases->find(lease_id);
    if (found == leases->end()) return std::nullopt;
    const bool created = found->second;
    leases->erase(found);
    return created;
  }
};

}  // namespace velquist_lib::ocr_window
