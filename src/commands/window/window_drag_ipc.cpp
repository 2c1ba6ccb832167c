#include "src/commands/window/window_drag_ipc.h"

#include <thread>

#include <fmt/format.h>

#include "src/window_behaviour/window_drag.h"
#include "src/window_behaviour/window_handle.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/shell/app.h"

namespace velquist_lib::command_wrappers {

namespace cw = commands::window;
namespace rl = runtime_logging;

namespace {

// The program's drag host: moves go through the main thread of an app that
// may end meanwhile; ticks and the final wait are real time.
cw::WindowDragHost program_drag_host(shell::App& app) {
  cw::WindowDragHost host;
  host.run_on_main_thread = [weak = app.weak_from_this()](cw::DragMainThreadTask task) -> core::Status {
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

}  // namespace

void start_window_drag(shell::Invoke call) {
  shell::App& app = *call.app;
  const std::string label = call.window_label;
  std::shared_ptr<std::atomic<bool>> active = app.state<cw::WindowDragActive>().active;
  if (active->exchange(true)) {
    VQ_LOG_SEMANTIC(rl::SemanticLogKind::expected_skip, "[{}] re-entry rejected, drag already active", label);
    return call.responder.resolve(nullptr);
  }
  auto hwnd = cw::window_handle(app, label);
  if (!hwnd) {
    active->store(false);
    return call.responder.reject(hwnd.error());
  }
  VQ_LOG_SEMANTIC(rl::SemanticLogKind::step, "[{}] drag start targetPresent=true", label);
  try {
    std::thread([host = program_drag_host(app), active, label, hwnd = *hwnd] {
      (void)cw::run_window_drag_loop(host, *active, label, hwnd);
    }).detach();
  } catch (const std::system_error& error) {
    active->store(false);
    return call.responder.reject(std::string("start drag thread: ") + error.what());
  }
  call.responder.resolve(nullptr);
}

}  // namespace velquist_lib::command_wrappers
