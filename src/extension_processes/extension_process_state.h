#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "src/extension_processes/process_operations.h"

// The registry as the program keeps it: one managed state from start-up to
// exit, and the exit's clean-up with a bounded wait.
namespace velquist_lib::extension_processes {

// The exit's limit: both passes take at most about 11 seconds when nothing
// hangs; past this the exit goes on and says so.
inline constexpr std::chrono::milliseconds app_exit_cleanup_limit_ms{15000};

struct ExtensionProcessState {
  explicit ExtensionProcessState(RegistryOptions options)
      : registry(std::make_shared<ExtensionProcessRegistry>(std::move(options))) {}
  std::shared_ptr<ExtensionProcessRegistry> registry;
};

// Runs the exit clean-up on a thread of its own and waits for it at most
// `limit`. Fails with the PascalCase name of the clean-up's error kind, or
// with "CleanupTimedOut" when the limit passed first.
core::Status clean_up_extension_processes_at_exit(
    const std::shared_ptr<ExtensionProcessRegistry>& registry,
    std::chrono::milliseconds limit = app_exit_cleanup_limit_ms);

}  // namespace velquist_lib::extension_processes
