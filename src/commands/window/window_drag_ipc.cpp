#include "src/commands/window/window_drag_ipc.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"
#include "src/window_behaviour/window_drag.h"
#include "src/window_behaviour/window_handle.h"

namespace velquist_lib::commands::window::window_drag {

namespace {

namespace cw = commands::window;
namespace rl = runtime_logging;

// The app whose window moves, and the flag of a drag in progress.
struct WindowDragContext {
  shell::App& app;
  cw::WindowDragActive& drag;
};
using Context = WindowDragContext;

// The program's drag host: moves go through the main thread of an app that
// may end meanwhile; ticks and the final wait are real time.
cw::WindowDragHost program_drag_host(shell::App& app) {
  cw::WindowDragHost host;
  host.run_on_main_thread =
      [weak = app.weak_from_this()](cw::DragMainThreadTask task) -> core::Status {
    auto running = weak.lock();
    if (!running) return core::fail(std::string(shell::main_loop_ended_text));
    return running->run_on_main_thread_checked(std::move(task));
  };
  host.wait_tick = [] { std::this_thread::sleep_for(cw::drag_tick_interval); };
  host.wait_answer = [](const std::function<bool()>& answered, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!answered()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  return host;
}

core::Result<core::Json> start_drag(Context& context, const std::string& label) {
  std::shared_ptr<std::atomic<bool>> active = context.drag.active;
  if (active->exchange(true)) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::expected_skip,
                    "[{}] re-entry rejected, drag already active", label);
    return core::Json(nullptr);
  }
  auto hwnd = cw::window_handle(context.app, label);
  if (!hwnd) {
    active->store(false);
    return core::fail(std::move(hwnd).error());
  }
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[{}] drag start targetPresent=true", label);
  try {
    std::thread([host = program_drag_host(context.app), active, label, hwnd = *hwnd] {
      (void)cw::run_window_drag_loop(host, *active, label, hwnd);
    }).detach();
  } catch (const std::system_error& error) {
    active->store(false);
    return core::fail(std::string("start drag thread: ") + error.what());
  }
  return core::Json(nullptr);
}

}  // namespace

shell::CommandFamily command_family() {
  return shell::Family<Context>("window_drag")
      .resolved_by([](shell::App& app) -> core::Result<Context> {
        return Context{app, *TRY(shell::registered<cw::WindowDragActive>(app))};
      })
      .row<shell::NoArgs>("start_window_drag", shell::RunsOn::arrival,
                          [](Context& context, shell::NoArgs, const shell::CallFacts& facts) {
                            return start_drag(context, facts.window_label);
                          })
      .done();
}

}  // namespace velquist_lib::commands::window::window_drag
