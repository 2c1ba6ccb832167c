#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/core/clock.h"

// Scripted faults of the stand-in's calls, by the system call's name
// ("SetWindowPos", "SetForegroundWindow", "DwmFlush", ...): fail the next N
// calls with a code, answer after a delay of model time, block until
// released, succeed with a null object, accept only part of the request, or
// succeed with a rectangle moved off the true one (a read that disagrees).
namespace platform::standin {

enum class FaultMode { fail, delay, block, null_object, partial, skew };

struct Fault {
  FaultMode mode = FaultMode::fail;
  std::uint32_t code = 0;      // fail: a last-error code, or an HRESULT's bits
  std::uint32_t delay_ms = 0;  // delay
  std::uint32_t accept = 0;    // partial: how much is accepted (e.g. SendInput's first k events)
  std::int32_t skew_x = 0;     // skew: how far the answered rectangle is off the true one
  std::int32_t skew_y = 0;
  std::int32_t remaining = 1;  // calls it applies to; negative: every call
};

class FaultTable {
 public:
  explicit FaultTable(const core::Clock& clock);

  void fail_next(std::string call, std::uint32_t code, std::int32_t count = 1);
  void delay_next(std::string call, std::uint32_t delay_ms, std::int32_t count = 1);
  // Calls block until release(call), once the next `after` calls have passed.
  void block(std::string call, std::uint32_t after = 0);
  void release(std::string_view call);
  void null_next(std::string call, std::int32_t count = 1);
  void accept_only(std::string call, std::uint32_t accept, std::int32_t count = 1);
  // The call succeeds, its rectangle moved by (dx, dy) (GetWindowRect).
  void skew_next(std::string call, std::int32_t dx, std::int32_t dy, std::int32_t count = 1);
  void clear(std::string_view call);
  void clear_all();

  // The port side, at the start of a call, with no model lock held: counts the
  // call, waits out a delay or a block, and answers the fault that decides the
  // call's outcome (fail, null_object or partial), if any.
  std::optional<Fault> take(std::string_view call);
  // The same for a call that a stop request cancels: a block or a delay ends
  // at the request, and the call then fails with `cancelled_code`.
  std::optional<Fault> take(std::string_view call, std::stop_token stop,
                            std::uint32_t cancelled_code);
  std::uint64_t calls(std::string_view call) const;
  // Whether a call is now waiting in a block.
  bool blocked_waiting(std::string_view call) const;

  void time_moved();

 private:
  void set(std::string call, Fault fault);

  const core::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  // Guarded by mutex_.
  std::map<std::string, Fault, std::less<>> faults_;
  std::map<std::string, std::uint64_t, std::less<>> calls_;
  std::map<std::string, std::uint32_t, std::less<>> blocked_;
  // Calls still let through before a block holds, by call.
  std::map<std::string, std::uint32_t, std::less<>> blocking_;
};

}  // namespace platform::standin
