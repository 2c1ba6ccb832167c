#include "src/lib/invoke_handler.h"

#include <memory>
#include <utility>

#include "src/shell/app.h"
#include "src/lib/command_table.h"

namespace velquist_lib {

bool invoke_handler(shell::Invoke& call) {
  const CommandEntry* entry = find_command(call.command);
  if (!entry) return false;
  if (entry->mode == shell::CommandMode::sync) {
    entry->wrapper(std::move(call));
    return true;
  }
  // The task owns the call; its handle is not kept.
  shell::App& app = *call.app;
  auto boxed = std::make_shared<shell::Invoke>(std::move(call));
  app.runtime().spawn([wrapper = entry->wrapper, boxed] { wrapper(std::move(*boxed)); });
  return true;
}

void install_invoke_handler(shell::Builder& builder) { builder.invoke_handler(&invoke_handler); }

}  // namespace velquist_lib
