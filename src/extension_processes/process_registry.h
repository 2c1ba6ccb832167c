#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/core/result.h"
#include "src/extension_processes/environment_baseline.h"
#include "src/extension_processes/process_handle.h"

// The one process-wide state of the extension process runtime: the active
// renderer session and its last heartbeat, the flat process table, and the
// marks the closes and terminations leave. Its lock is held only for
// in-memory checks and changes, never while a process, a pipe, a clean-up or
// a notification is waited for.
namespace velquist_lib::extension_processes {

struct RegistryTimings {
  std::chrono::milliseconds watchdog_period{10000};
  std::chrono::milliseconds stale_after{30000};
  std::chrono::milliseconds grace_delay{500};
  std::chrono::milliseconds exit_wait_limit{5000};
  std::chrono::milliseconds wait_poll{10};
  // How long one hand-off to a process's input may wait for the process to
  // take it; past it the hand-off fails and its write says so.
  std::chrono::milliseconds stdin_write_limit{30000};
};

struct RegistryOptions {
  RegistryTimings timings;
  // Where isolated working directories go; fails when it is not known.
  std::function<core::Result<std::filesystem::path>()> local_data_dir;
  // The environment sources the baseline is built from, read once.
  std::function<EnvironmentSources()> environment_sources = &read_environment_sources;
  std::function<std::chrono::steady_clock::time_point()> now = &std::chrono::steady_clock::now;
};

struct RegistryState {
  std::optional<std::string> active_session;
  std::optional<std::chrono::steady_clock::time_point> last_heartbeat;
  std::unordered_map<std::string, ProcessHandlePtr> processes;
  std::unordered_set<std::string> terminating;
  std::unordered_set<InvocationKey, InvocationKeyHash> closing_invocations;
  std::unordered_set<InstanceKey, InstanceKeyHash> closing_instances;
  std::unordered_map<InvocationKey, std::uint64_t, InvocationKeyHash> pending_spawns;
};

// Shared with the watchdog, which holds it weakly.
struct RegistryCore {
  std::mutex mutex;
  // Guarded by mutex.
  RegistryState state;
  // Signalled whenever a spawn has lowered its pending count.
  WakeSignal changed;
};

// Made with std::make_shared: the watchdog holds it weakly.
class ExtensionProcessRegistry : public std::enable_shared_from_this<ExtensionProcessRegistry> {
 public:
  explicit ExtensionProcessRegistry(RegistryOptions options);
  ExtensionProcessRegistry(const ExtensionProcessRegistry&) = delete;
  ExtensionProcessRegistry& operator=(const ExtensionProcessRegistry&) = delete;

  const RegistryOptions& options() const { return options_; }
  const std::shared_ptr<RegistryCore>& core() const { return core_; }

  // The baseline, built on first use by one caller while the others wait.
  std::shared_ptr<const EnvironmentBaseline> environment_baseline();
  // True only for the first caller: that one starts the watchdog.
  bool claim_watchdog() { return !watchdog_started_.exchange(true); }
  // Copies of the table's processes (for tests and the exit's count).
  std::vector<ProcessHandlePtr> registered_processes();

 private:
  RegistryOptions options_;
  std::shared_ptr<RegistryCore> core_ = std::make_shared<RegistryCore>();
  std::mutex baseline_mutex_;
  // Guarded by baseline_mutex_.
  std::shared_ptr<const EnvironmentBaseline> baseline_;
  std::atomic<bool> watchdog_started_{false};
};

struct LookedUp {
  ProcessHandlePtr handle;
  std::shared_ptr<InvocationRecord> invocation;
};

// The checks every per-process command makes under the registry's lock: the
// active session, the invocation's closing, the table and the owner.
ProcessResult<ProcessHandlePtr> find_owned_process(const RegistryState& state,
                                                   const ExtensionProcessOperationInput& input);

// The first step of every per-process command: the identifiers, the active
// session, the invocation's closing, the table, the owner, a termination
// under way, then the handle's invocation record (made when missing).
ProcessResult<LookedUp> lookup_extension_process(ExtensionProcessRegistry& registry,
                                                 const ExtensionProcessOperationInput& input);

// Empties the record when it names the invocation.
void forget_invocation_latest_write(LatestWriteRecord& record, std::string_view invocation_id);

// ---- The clean-up task ----

// The exit status, cached once known; none while the process runs.
ProcessResult<std::optional<ExitStatus>> query_extension_process_exit_status(
    ExtensionProcessHandle& handle);

// Closes standard input, waits the grace delay, kills the tree, waits for
// the exit; then stops the pumps and ends both buffers whatever happened.
ProcessStatus terminate_extension_process_tree_for_cleanup(const RegistryTimings& timings,
                                                           ExtensionProcessHandle& handle,
                                                           std::string_view reason);

// Cuts each handle off from its invocations, ends every tree at once, and
// removes each one that ended from the table and the terminating set. The
// caller must not hold the registry lock. The first failure in list order.
ProcessStatus run_extension_process_cleanup_task(ExtensionProcessRegistry& registry,
                                                 const std::vector<ProcessHandlePtr>& handles,
                                                 std::string_view reason);

// Takes every handle out of the invocation map and closes the live records.
void close_handle_invocations(ExtensionProcessHandle& handle);

// Waits until no pending spawn matches, then runs `then` under the same lock.
void wait_for_pending_spawns(ExtensionProcessRegistry& registry,
                             const std::function<bool(const InvocationKey&)>& matches,
                             const std::function<void(RegistryState&)>& then);

}  // namespace velquist_lib::extension_processes
