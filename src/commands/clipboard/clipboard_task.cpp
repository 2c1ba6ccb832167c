#include "src/commands/clipboard/clipboard_task.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "src/shell/app.h"

namespace velquist_lib::commands::clipboard {

namespace {

std::uint64_t next_task_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void answer_with_clipboard_task(const shell::Invoke& call, std::function<core::Result<core::Json>()> body) {
  call.app->runtime().spawn_blocking([id = next_task_id(), body = std::move(body), responder = call.responder] {
    try {
      auto reply = body();
      if (!reply) {
        responder.reject(std::move(reply).error());
        return;
      }
      responder.resolve(std::move(*reply));
    } catch (const std::exception& fault) {
      responder.reject("Task failed: task " + std::to_string(id) + " panicked: " + fault.what());
      throw;
    } catch (...) {
      responder.reject("Task failed: task " + std::to_string(id) + " panicked");
      throw;
    }
  });
}

}  // namespace velquist_lib::commands::clipboard
