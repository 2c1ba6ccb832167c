#pragma once

#include <functional>
#include <string>

#include "src/client_kv_store/store_mutation.h"
#include "src/core/clock.h"
#include "src/core/result.h"

// What a run-mode transition asks of the rest of the program: the product
// runtime (the tray and the input hooks) brought up and taken down, the
// process's exit and the renderer told of a changed state. The start-up
// gives these, since it alone reaches the tray and the hooks; each call does
// its work on the main thread and waits for it.
namespace velquist_lib::windows_run_mode {

struct ProductRuntimeControl {
  std::function<core::Status()> activate;
  // True when the tray icon was taken down.
  std::function<core::Result<bool>()> stop;
  std::function<void()> exit_with_zero;
  std::function<void()> emit_state_changed;
};

class SingleInstanceOwnerState;

// Everything a transition parent works with.
struct TransitionServices {
  std::string identifier;
  const client_kv_store::StoreContext* store = nullptr;
  const ProductRuntimeControl* runtime = nullptr;
  // None outside a primary.
  const SingleInstanceOwnerState* owner = nullptr;
  // The expiry and the retired-launch release wait on it.
  const core::Clock* clock = &core::system_clock();
};

}  // namespace velquist_lib::windows_run_mode
