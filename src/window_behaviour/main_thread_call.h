#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/shell/app.h"

// A window operation made on the main thread for a caller on another thread,
// which waits for its answer. Called on the main thread, it runs at once.
namespace velquist_lib::commands::window {

inline constexpr std::string_view main_thread_late_text = "the main thread did not answer in time";

// The body's answer, or the shell's text when the main thread no longer runs;
// with a limit, the late text once it passed unanswered.
template <class T>
core::Result<T> call_on_main_thread(shell::App& app,
                                    std::function<core::Result<T>(shell::App&)> body,
                                    std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  if (app.is_main_thread()) return body(app);
  auto answer = std::make_shared<std::promise<core::Result<T>>>();
  auto future = answer->get_future();
  std::weak_ptr<shell::App> weak = app.weak_from_this();
  // Only the queued work holds the promise: a loop that ends before it ran
  // drops it, and its promise with it, which ends the wait below.
  TRY(app.run_on_main_thread_checked([weak, answer = std::move(answer), body = std::move(body)] {
    if (auto running = weak.lock()) {
      answer->set_value(body(*running));
    } else {
      answer->set_value(core::fail(std::string(shell::main_loop_ended_text)));
    }
  }));
  if (limit && future.wait_for(*limit) != std::future_status::ready)
    return core::fail(std::string(main_thread_late_text));
  try {
    return future.get();
  } catch (const std::future_error&) {
    return core::fail(std::string(shell::main_loop_ended_text));
  }
}

}  // namespace velquist_lib::commands::window
