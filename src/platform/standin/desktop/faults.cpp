#include "src/platform/standin/desktop/faults.h"

#include <utility>

namespace platform::standin {

namespace {
// Model-time waits look again this often, in case nobody calls time_moved
// (the system clock moves by itself).
constexpr std::chrono::milliseconds delay_recheck_interval{5};
}  // namespace

FaultTable::FaultTable(const core::Clock& clock) : clock_(clock) {}

void FaultTable::set(std::string call, Fault fault) {
  {
    std::lock_guard lock(mutex_);
    faults_[std::move(call)] = fault;
  }
  changed_.notify_all();
}

void FaultTable::fail_next(std::string call, std::uint32_t code, std::int32_t count) {
  set(std::move(call), Fault{.mode = FaultMode::fail, .code = code, .remaining = count});
}

void FaultTable::delay_next(std::string call, std::uint32_t delay_ms, std::int32_t count) {
  set(std::move(call), Fault{.mode = FaultMode::delay, .delay_ms = delay_ms, .remaining = count});
}

void FaultTable::block(std::string call, std::uint32_t after) {
  {
    std::lock_guard lock(mutex_);
    blocking_[call] = after;
  }
  changed_.notify_all();
}

void FaultTable::release(std::string_view call) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = blocking_.find(call); it != blocking_.end()) blocking_.erase(it);
  }
  changed_.notify_all();
}

void FaultTable::null_next(std::string call, std::int32_t count) {
  set(std::move(call), Fault{.mode = FaultMode::null_object, .remaining = count});
}

void FaultTable::accept_only(std::string call, std::uint32_t accept, std::int32_t count) {
  set(std::move(call), Fault{.mode = FaultMode::partial, .accept = accept, .remaining = count});
}

void FaultTable::skew_next(std::string call, std::int32_t dx, std::int32_t dy, std::int32_t count) {
  set(std::move(call),
      Fault{.mode = FaultMode::skew, .skew_x = dx, .skew_y = dy, .remaining = count});
}

void FaultTable::clear(std::string_view call) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = faults_.find(call); it != faults_.end()) faults_.erase(it);
    if (auto it = blocking_.find(call); it != blocking_.end()) blocking_.erase(it);
  }
  changed_.notify_all();
}

void FaultTable::clear_all() {
  {
    std::lock_guard lock(mutex_);
    faults_.clear();
    blocking_.clear();
  }
  changed_.notify_all();
}

std::optional<Fault> FaultTable::take(std::string_view call) {
  return take(call, std::stop_token{}, 0);
}

std::optional<Fault> FaultTable::take(std::string_view call, std::stop_token stop,
                                      std::uint32_t cancelled_code) {
  const Fault cancelled{FaultMode::fail, cancelled_code};
  std::unique_lock lock(mutex_);
  auto counted = calls_.find(call);
  if (counted == calls_.end()) counted = calls_.emplace(std::string(call), 0).first;
  ++counted->second;
  auto holding = blocking_.find(call);
  if (holding != blocking_.end() && holding->second > 0) {
    --holding->second;
  } else if (holding != blocking_.end()) {
    auto& waiting = blocked_[std::string(call)];
    ++waiting;
    changed_.notify_all();
    const bool released = changed_.wait(lock, stop, [&] { return !blocking_.contains(call); });
    --blocked_[std::string(call)];
    if (!released) return cancelled;
  }
  auto it = faults_.find(call);
  if (it == faults_.end()) return std::nullopt;
  Fault fault = it->second;
  if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
  if (fault.mode == FaultMode::delay) {
    const auto deadline = clock_.monotonic() + std::chrono::milliseconds(fault.delay_ms);
    while (clock_.monotonic() < deadline) {
      if (stop.stop_requested()) return cancelled;
      changed_.wait_for(lock, stop, delay_recheck_interval, [] { return false; });
    }
    return std::nullopt;
  }
  return fault;
}

std::uint64_t FaultTable::calls(std::string_view call) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

bool FaultTable::blocked_waiting(std::string_view call) const {
  std::lock_guard lock(mutex_);
  auto it = blocked_.find(call);
  return it != blocked_.end() && it->second > 0;
}

void FaultTable::time_moved() {
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

}  // namespace platform::standin
