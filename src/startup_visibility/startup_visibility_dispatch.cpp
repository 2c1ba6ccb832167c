#include "src/startup_visibility/startup_visibility_dispatch.h"

#include <future>
#include <memory>

#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/startup_visibility/startup_visibility_decision.h"
#include "src/startup_visibility/startup_visibility_state.h"

namespace velquist_lib::startup_visibility {

namespace {

core::Result<bool> reveal_on_window_thread(shell::App& app, const ShowMainWindow& show_main) {
  auto* state = app.try_state<StartupVisibilityState>();
  if (state == nullptr) return show_main(app);
  auto before_commit = claim_startup_visibility_reveal(*state);
  if (!before_commit) {
    // The launch still gets its window; the commit, if still to come, shows it too.
    runtime_logging::log_semantic_event(
        runtime_logging::SemanticLogKind::terminal_failure,
        "[startup-visibility] secondary reveal coordination failed: " + before_commit.error());
    state->secondary_reveal_requested.store(true, std::memory_order_release);
    return show_main(app);
  }
  if (!*before_commit) return show_main(app);
  // Ordered against the commit, which shows or hides under the same gate.
  auto gate = TRY(lock_startup_visibility_ready_gate(*state));
  return show_main(app);
}

}  // namespace

core::Result<bool> dispatch_startup_visibility(shell::App& app, ShowMainWindow show_main,
                                               std::chrono::milliseconds wait) {
  if (auto* state = app.try_state<StartupVisibilityState>();
      state != nullptr && !state->committed.load(std::memory_order_acquire)) {
    // Early notice to a commit about to run; the claim decides under the gate.
    state->secondary_reveal_requested.store(true, std::memory_order_release);
  }
  auto reply = std::make_shared<std::promise<core::Result<bool>>>();
  std::future<core::Result<bool>> answer = reply->get_future();
  // A job dropped unrun destroys the promise (only the job holds it), which
  // ends the wait below.
  auto job = [&app, show_main = std::move(show_main), reply = std::move(reply)] {
    reply->set_value(reveal_on_window_thread(app, show_main));
  };
  if (auto queued = app.run_on_main_thread_checked(std::move(job)); !queued) {
    return core::fail("dispatch startup visibility to window thread: " + queued.error());
  }
  if (answer.wait_for(wait) != std::future_status::ready) {
    return core::fail(
        std::string("receive startup visibility window-thread result: no answer in time"));
  }
  try {
    return answer.get();
  } catch (const std::future_error& error) {
    return core::fail(std::string("receive startup visibility window-thread result: ") +
                      error.what());
  }
}

void dispatch_startup_visibility_to_window_thread(shell::App& app) {
  auto* state = app.try_state<StartupVisibilityState>();
  if (state == nullptr) return;
  if (!state->committed.load(std::memory_order_acquire)) {
    state->secondary_reveal_requested.store(true, std::memory_order_release);
  }
  if (auto claimed = claim_startup_visibility_reveal(*state); !claimed) {
    runtime_logging::log_semantic_event(
        runtime_logging::SemanticLogKind::terminal_failure,
        "[startup-visibility] route-owned reveal coordination failed: " + claimed.error());
    state->secondary_reveal_requested.store(true, std::memory_order_release);
  }
}

bool read_start_hidden_setting(const core::Result<std::filesystem::path>& settings_store) {
  return read_startup_visibility_settings(settings_store).start_hidden;
}

}  // namespace velquist_lib::startup_visibility
