#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/clock.h"

// What the router broadcasts and what waiters watch: the delivery outcomes
// (8 kept, a slow reader learns how many it missed), the last accepted
// acknowledgement, the renderer's start-up failure and the one-at-a-time
// delivery queue. One mutex and one condition guard it all, so a waiter can
// watch several of them at once; the router's state lock is always taken
// before this one, never after.
namespace velquist_lib::application_actions {

struct ApplicationActionDeliveryOutcome {
  std::optional<std::string> error;  // none: handed to the renderer
  std::uint64_t id = 0;
};

inline constexpr std::size_t delivery_outcome_capacity = 8;

struct ApplicationActionSignals {
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex.
  std::deque<ApplicationActionDeliveryOutcome> outcomes;  // the newest 8
  std::uint64_t outcomes_sent = 0;                        // sequence number after the newest
  std::size_t outcome_receivers = 0;
  std::uint64_t acknowledged_id = 0;
  std::uint64_t acknowledged_version = 0;
  std::optional<std::string> startup_failure;
  std::uint64_t startup_failure_version = 0;
  std::deque<std::uint64_t> serialization_queue;  // front holds the lock
  std::uint64_t next_serialization_ticket = 1;
  // What each thread inside a wait waits for ("serialization", "delivery",
  // "acknowledgement", ...), so tests that move time know when to.
  std::vector<std::string_view> waiting_on;
  bool closed = false;
};

}  // namespace velquist_lib::application_actions
