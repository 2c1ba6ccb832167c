#include "src/windows_run_mode/administrator_task_operation.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "src/core/uuid.h"
#include "src/platform/environment.h"
#include "src/platform/hresult_error_text.h"
#include "src/platform/stack_thread.h"
#include "src/runtime_logging/semantic_log.h"
#include "src/windows_run_mode/run_mode_log.h"

namespace velquist_lib::windows_run_mode {

namespace ts = platform::task_scheduler;

namespace {

std::atomic<bool> operation_gate{false};

constexpr std::size_t worker_stack_bytes = 1024 * 1024;
// One value from the worker to the caller; sending never blocks.
template <class T>
struct ResultSlot {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<core::Result<T, AdministratorTaskError>> value;
  bool worker_done = false;
  bool receiver_gone = false;
};

// Clears the gate at the worker's end, or when its task goes without having run.
class GateRelease {
 public:
  GateRelease() = default;
  GateRelease(const GateRelease&) = delete;
  GateRelease& operator=(const GateRelease&) = delete;
  ~GateRelease() { release(); }
  void release() {
    if (std::exchange(armed_, false)) operation_gate.store(false, std::memory_order_release);
  }

 private:
  bool armed_ = true;
};

}  // namespace

std::string com_error_text(std::string_view context, const ts::TaskSchedulerError& error) {
  std::string text(context);
  text += platform::hresult_error_text(error.code);
  if (error.description && !error.description->empty()) text += ": " + *error.description;
  return text;
}

std::unexpected<std::string> com_fail(std::string_view context,
                                      const ts::TaskSchedulerError& error) {
  return std::unexpected(com_error_text(context, error));
}

core::Result<ts::ComApartment> initialize_com_apartment(std::string_view label) {
  auto apartment = ts::ComApartment::enter_single_threaded();
  if (!apartment)
    return core::fail(
        com_error_text("initialize " + std::string(label) + " COM apartment: ", apartment.error()));
  return std::move(*apartment);
}

core::Result<ts::TaskService> connect_task_scheduler() {
  auto service = ts::TaskService::create();
  if (!service)
    return core::fail(com_error_text("create Task Scheduler service: ", service.error()));
  if (auto connected = service->connect(); !connected)
    return core::fail(com_error_text("connect Task Scheduler service: ", connected.error()));
  return std::move(*service);
}

bool task_operation_gate_busy() {
  return operation_gate.load(std::memory_order_acquire);
}

template <class T>
core::Result<T, AdministratorTaskError> run_task_operation(std::string_view operation,
                                                           std::string_view timeout_text,
                                                           bool timeout_unsettled,
                                                           TaskWorker<T> worker,
                                                           std::chrono::milliseconds wait) {
  const std::string operation_id = core::new_uuid_v4_text();
  bool expected = false;
  if (!operation_gate.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
    return std::unexpected(
        AdministratorTaskError{"another Task Scheduler operation is still settling", false});
  }
  auto slot = std::make_shared<ResultSlot<T>>();
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  const std::string name(operation);
  auto gate = std::make_shared<GateRelease>();
  auto started = platform::spawn_stack_thread(
      worker_stack_bytes, [slot, abandoned, name, operation_id, gate, work = std::move(worker)] {
        platform::set_current_thread_name("vq-run-mode-task-" + name);
        std::optional<core::Result<T, AdministratorTaskError>> result;
        {
          auto apartment = initialize_com_apartment("Task Scheduler");
          if (!apartment) {
            result.emplace(std::unexpected(AdministratorTaskError{apartment.error(), false}));
          } else {
            try {
              result.emplace(work(abandoned));
            } catch (...) {
              // A worker that fails without an answer sends none: its caller says so.
            }
          }
        }
        bool receiver_gone = false;
        {
          std::lock_guard lock(slot->mutex);
          receiver_gone = slot->receiver_gone;
          slot->value = std::move(result);
          // A caller still waiting is told only once the gate is free, so
          // that its next operation is not refused by this finished one.
          if (!receiver_gone) gate->release();
          slot->worker_done = true;
        }
        slot->arrived.notify_all();
        if (receiver_gone && slot->value) {
          const std::string head =
              "[windows-run-mode] event=administrator-task-worker operation=" + name +
              " operation_id=" + operation_id;
          if (*slot->value) {
            runtime_logging::log_semantic_event_for_target(
                runtime_logging::SemanticLogKind::lifecycle, run_mode_log_target,
                head + " outcome=settled-after-timeout");
          } else {
            runtime_logging::log_semantic_event_for_target(
                runtime_logging::SemanticLogKind::terminal_failure, run_mode_log_target,
                head + " outcome=failed-after-timeout error=" + slot->value->error().message);
          }
        }
        gate->release();
      });
  gate.reset();
  if (!started) {
    return std::unexpected(AdministratorTaskError{
        "start administrator task " + name + " worker: " + started.error().text(), false});
  }
  std::unique_lock lock(slot->mutex);
  const bool done = slot->arrived.wait_for(lock, wait, [&] { return slot->worker_done; });
  if (!done) {
    abandoned->store(true);
    slot->receiver_gone = true;
    return std::unexpected(
        AdministratorTaskError{std::string(timeout_text) + operation_id, timeout_unsettled});
  }
  if (!slot->value) {
    return std::unexpected(
        AdministratorTaskError{"administrator task " + name +
                                   " worker terminated unexpectedly operation_id=" + operation_id,
                               false});
  }
  if (!*slot->value) return std::unexpected(slot->value->error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(**slot->value);
  }
}

template core::Result<void, AdministratorTaskError> run_task_operation<void>(
    std::string_view, std::string_view, bool, TaskWorker<void>, std::chrono::milliseconds);
template core::Result<AdministratorTaskState, AdministratorTaskError>
run_task_operation<AdministratorTaskState>(std::string_view, std::string_view, bool,
                                           TaskWorker<AdministratorTaskState>,
                                           std::chrono::milliseconds);
template core::Result<bool, AdministratorTaskError> run_task_operation<bool>(
    std::string_view, std::string_view, bool, TaskWorker<bool>, std::chrono::milliseconds);

}  // namespace velquist_lib::windows_run_mode
