#pragma once

namespace shell {

// Where a command's body runs, as the dispatcher and the renderer's command
// list know it.
enum class CommandMode {
  sync,   // runs on the main thread, one at a time
  async,  // runs on the task runtime, concurrently
};

}  // namespace shell
