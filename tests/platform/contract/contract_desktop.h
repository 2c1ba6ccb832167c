#pragma once

#include <chrono>
#include <memory>

#include "src/core/clock.h"
#include "src/platform/desktop_types.h"
#include "src/platform/standin/desktop/desktop.h"

namespace contract {

// The desktop a contract case runs on: a fresh stand-in desktop on a manual
// clock. Cases that need what only the model can script (another
// application's timed hold, per-call faults, moving time) reach it here; on
// the Windows backend those cases are skipped with the reason.
class ContractDesktop {
 public:
  ContractDesktop() : scope_(clock_) {}

  platform::standin::Desktop& model() { return scope_.desktop(); }
  void advance(std::chrono::milliseconds by) {
    clock_.advance(by);
    scope_->time_moved();
  }

 private:
  core::ManualClock clock_;
  platform::standin::DesktopScope scope_;
};

}  // namespace contract
