#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/clock.h"
#include "src/core/result.h"

namespace shell {
class App;
}  // namespace shell

// A window change made on the main thread for a requester on any thread: the
// body either runs exactly once and answers, or never runs because the
// requester gave up first (2 s without a start). A late body therefore never
// changes a window after its requester reported a time-out. Requested on the
// main thread, the body runs inline and the answer is there at once.
namespace velquist_lib::commands::window {

inline constexpr std::chrono::milliseconds guarded_start_timeout{2000};

struct GuardedOperation {
  std::string_view name;    // "hide window", "hide guarded window", ...
  bool phase_lines = true;  // off for "mutate guarded window"
};

// The type-free core: runs body on the main thread under the start claim
// and returns once it answered (it sets its own answer before returning), or
// with one of the dispatch's failure texts. The clock paces the start wait.
core::Status dispatch_guarded_body(shell::App& app, const GuardedOperation& operation,
                                   std::function<void(shell::App&)> body, const core::Clock& clock);

// The body's answer, or the dispatch's failure text.
template <class Answer>
core::Result<Answer> dispatch_guarded_window_operation(
    shell::App& app, const GuardedOperation& operation, std::function<Answer(shell::App&)> body,
    const core::Clock& clock = core::system_clock()) {
  auto answer = std::make_shared<std::optional<Answer>>();
  TRY(dispatch_guarded_body(
      app, operation,
      [answer, body = std::move(body)](shell::App& on) { answer->emplace(body(on)); }, clock));
  return std::move(**answer);
}

}  // namespace velquist_lib::commands::window
