#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/core/clock.h"

// Named spans of start-up work whose stages go to the runtime log as
// "lifecycle" records.
namespace velquist_lib::startup_diagnostics {

inline constexpr std::string_view startup_diagnostics_target = "velquist_lib::startup_diagnostics";

// A span: its operation, an id from a process-wide counter starting at 1, and
// its start. Logs "started" when made and "scope-exited" when it goes away.
// Owned by one thread.
class StartupLifecycleSpan {
 public:
  explicit StartupLifecycleSpan(std::string operation,
                                const core::Clock& clock = core::system_clock());
  ~StartupLifecycleSpan();
  StartupLifecycleSpan(const StartupLifecycleSpan&) = delete;
  StartupLifecycleSpan& operator=(const StartupLifecycleSpan&) = delete;

  const std::string& operation() const { return operation_; }
  std::uint64_t span_id() const { return span_id_; }
  std::chrono::steady_clock::time_point started() const { return started_; }
  const core::Clock& clock() const { return clock_; }

  void stage(std::string_view name) const;

 private:
  std::string operation_;
  std::uint64_t span_id_;
  std::chrono::steady_clock::time_point started_;
  const core::Clock& clock_;
};

// "[startup-native] pid={} spanId={} operation={} stage={} observedEpochMs={}
// elapsedMs={}".
std::string startup_lifecycle_text(const StartupLifecycleSpan& span, std::string_view stage,
                                   std::uint32_t process_id);

// Writes the span's stage as a lifecycle record of the target
// velquist_lib::startup_diagnostics when info records are enabled for it.
// Never fails.
void log_startup_lifecycle_event(const StartupLifecycleSpan& span, std::string_view stage);

}  // namespace velquist_lib::startup_diagnostics
