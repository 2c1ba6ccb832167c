#pragma once

#include <optional>
#include <string>

#include "src/core/json.h"
#include "src/extension_processes/process_registry.h"

// The operations behind the extension_process_* commands. Each blocks its
// calling thread until it has its answer (a read waits for output, a close
// for its clean-ups), so callers run each on a thread of its own.
namespace velquist_lib::extension_processes {

inline constexpr std::uint64_t default_read_bytes = 65536;
inline constexpr std::uint64_t max_read_bytes = 262144;
inline constexpr std::size_t max_stdin_write_bytes = 262144;

// ---- Sessions ----
ProcessStatus register_renderer_session(ExtensionProcessRegistry& registry,
                                        const ExtensionProcessSessionInput& input);
ProcessStatus heartbeat_renderer_session(ExtensionProcessRegistry& registry,
                                         const ExtensionProcessSessionInput& input);
ProcessStatus close_renderer_session(ExtensionProcessRegistry& registry,
                                     const ExtensionProcessSessionInput& input);
// One look of the watchdog: ends a stale session's processes. True when it did.
bool run_session_watchdog_check(ExtensionProcessRegistry& registry);

// ---- Processes ----
// {"processId": ...}
ProcessResult<core::Json> spawn_extension_process_command(ExtensionProcessRegistry& registry,
                                                          const ExtensionProcessSpawnInput& input);

enum class OutputStream { stdout_stream, stderr_stream };
// The bytes read, or none once the stream has ended and been read whole.
ProcessResult<std::optional<std::string>> read_extension_process_output(
    ExtensionProcessRegistry& registry, const ExtensionProcessReadInput& input,
    OutputStream stream);
// Answers once the bytes are in the process's input pipe (a reader that
// never takes them fails the write at the registry's write limit).
ProcessStatus write_extension_process_stdin(ExtensionProcessRegistry& registry,
                                            const ExtensionProcessWriteInput& input);
ProcessStatus close_extension_process_stdin(ExtensionProcessRegistry& registry,
                                            const ExtensionProcessOperationInput& input);
ProcessResult<ExitStatus> wait_extension_process(ExtensionProcessRegistry& registry,
                                                 const ExtensionProcessOperationInput& input);
ProcessStatus terminate_extension_process(ExtensionProcessRegistry& registry,
                                          const ExtensionProcessOperationInput& input);

// ---- Closes ----
ProcessStatus close_extension_process_invocation(ExtensionProcessRegistry& registry,
                                                 const ExtensionProcessInvocationInput& input);
ProcessStatus close_extension_process_instance(ExtensionProcessRegistry& registry,
                                               const ExtensionProcessInstanceInput& input);
// Shuts the registry to new work and ends every process, in two passes.
ProcessStatus cleanup_extension_processes_on_app_exit(ExtensionProcessRegistry& registry);

core::Json to_json(const ExitStatus& status);

}  // namespace velquist_lib::extension_processes
