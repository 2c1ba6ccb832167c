#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "src/extension_processes/output_buffer.h"
#include "src/extension_processes/process_identifiers.h"
#include "src/extension_processes/process_inputs.h"
#include "src/extension_processes/process_leftovers.h"
#include "src/extension_processes/wake_signal.h"
#include "src/platform/child_process.h"

// The registry's record of one running extension process: its owner, the
// invocation that started it, its child and tree, its standard streams and
// the invocations that are using it.
namespace velquist_lib::extension_processes {

// One invocation's dealings with one process; closed once, never reopened.
struct InvocationRecord {
  std::atomic<bool> closed{false};
  WakeSignal closing;
  void close() {
    closed.store(true);
    closing.notify_all();
  }
};

// A lock handed out in the order it was asked for, whose waiters may give up.
class TicketLock {
 public:
  std::uint64_t take();
  bool is_turn(std::uint64_t ticket);
  // The holder is done, or a waiter gave its place up.
  void release(std::uint64_t ticket);
  WakeSignal turn;

 private:
  void advance_locked();
  std::mutex mutex_;
  // Guarded by mutex_.
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
  std::set<std::uint64_t> abandoned_;
};

// The last bytes handed to the standard-input pipe, written by a thread of its own.
struct StdinHandOff {
  std::mutex mutex;
  // Guarded by mutex.
  bool done = false;
  bool succeeded = false;
  WakeSignal finished;
};

struct StdinWriter {
  std::shared_ptr<platform::PipeEnd> pipe;
  std::shared_ptr<StdinHandOff> last;  // busy while it is not done
};

struct ExitStatus {
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> signal;
  bool operator==(const ExitStatus&) const = default;
};

struct ExtensionProcessHandle {
  std::string process_id;
  InstanceKey owner;
  std::string invocation_id;
  ProcessScope scope = ProcessScope::invocation;

  // The child with its tree; its lock is held for each question and from a
  // kill until the exit (or the limit).
  std::mutex child_mutex;
  std::unique_ptr<platform::ChildProcess> child;
  // What the start after a killed run ends; goes with the handle.
  std::unique_ptr<ProcessRecord> record;

  TicketLock stdin_lock;
  std::mutex stdin_mutex;
  // Guarded by stdin_mutex (taken while holding a stdin_lock turn).
  std::optional<StdinWriter> stdin_writer;

  std::shared_ptr<OutputBuffer> stdout_buffer = std::make_shared<OutputBuffer>();
  std::shared_ptr<OutputBuffer> stderr_buffer = std::make_shared<OutputBuffer>();
  std::shared_ptr<LatestWriteRecord> latest_write = std::make_shared<LatestWriteRecord>();

  std::mutex exit_mutex;
  // Guarded by exit_mutex.
  std::optional<ExitStatus> exit_status;

  std::mutex termination_mutex;

  std::mutex pumps_mutex;
  // Guarded by pumps_mutex.
  std::vector<std::shared_ptr<OutputPump>> pumps;

  std::atomic<bool> invocations_closed{false};
  std::mutex invocations_mutex;
  // Guarded by invocations_mutex.
  std::unordered_map<std::string, std::weak_ptr<InvocationRecord>> invocations;
};

using ProcessHandlePtr = std::shared_ptr<ExtensionProcessHandle>;

}  // namespace velquist_lib::extension_processes
