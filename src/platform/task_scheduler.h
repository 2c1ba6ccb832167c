#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "src/core/result.h"
#include "src/platform/desktop_types.h"

// The Windows Task Scheduler as its COM interfaces offer it: a service
// connected for the current user, folders of registered tasks addressed by
// path ("\" is the root), and the running instances of a task. Every call
// answers the HRESULT it failed with and the error information the call left
// behind. Objects belong to the thread that made them, inside its apartment.
// Windows: taskschd's COM classes; the stand-in: one store file under the
// stand-in root, shared by every process of the user, whose running
// instances are real processes (stopping one asks it to end, as the system
// does; one that does not end stays counted).
namespace platform::task_scheduler {

namespace code {
inline constexpr HResult file_not_found = static_cast<HResult>(0x80070002u);
inline constexpr HResult path_not_found = static_cast<HResult>(0x80070003u);
inline constexpr HResult already_exists = static_cast<HResult>(0x800700B7u);
inline constexpr HResult dir_not_empty = static_cast<HResult>(0x80070091u);
// SCHED_E_TASK_NOT_RUNNING.
inline constexpr HResult task_not_running = static_cast<HResult>(0x8004130Bu);
// RPC_E_CHANGED_MODE: the thread is in another apartment already.
inline constexpr HResult changed_mode = static_cast<HResult>(0x80010106u);
}  // namespace code

struct TaskSchedulerError {
  HResult code = 0;
  // The description the failing call left as its error information (the
  // restricted description where there is one); none when it left none.
  std::optional<std::string> description;
};

template <class T>
using TaskResult = core::Result<T, TaskSchedulerError>;

// Whether a failure means the folder or task is not there.
bool is_not_found(const TaskSchedulerError& error);

// CoInitializeEx(COINIT_APARTMENTTHREADED) for the calling thread; any
// success code counts, also S_FALSE (already initialised). CoUninitialize
// when it goes.
class ComApartment {
 public:
  static TaskResult<ComApartment> enter_single_threaded();
  ComApartment(ComApartment&& other) noexcept;
  ComApartment& operator=(ComApartment&&) = delete;
  ComApartment(const ComApartment&) = delete;
  ~ComApartment();

 private:
  ComApartment() = default;
  bool entered_ = false;
};

class TaskFolder;
class RegisteredTask;

// IRunningTaskCollection.
class RunningTasks {
 public:
  struct Impl;
  explicit RunningTasks(std::unique_ptr<Impl> impl);
  RunningTasks(RunningTasks&&) noexcept;
  ~RunningTasks();
  // get_Count.
  TaskResult<std::int32_t> count() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// IRegisteredTask.
class RegisteredTask {
 public:
  struct Impl;
  explicit RegisteredTask(std::unique_ptr<Impl> impl);
  RegisteredTask(RegisteredTask&&) noexcept;
  ~RegisteredTask();
  // Stop(0): every running instance is asked to end; task_not_running when none runs.
  TaskResult<void> stop() const;
  // GetInstances(0).
  TaskResult<RunningTasks> instances() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// ITaskFolder.
class TaskFolder {
 public:
  struct Impl;
  explicit TaskFolder(std::unique_ptr<Impl> impl);
  TaskFolder(TaskFolder&&) noexcept;
  ~TaskFolder();
  // GetTask: file_not_found when the folder holds no such task.
  TaskResult<RegisteredTask> get_task(const std::string& name) const;
  // DeleteTask(name, 0).
  TaskResult<void> delete_task(const std::string& name) const;
  // DeleteFolder(name, 0): a folder that still holds tasks is refused.
  TaskResult<void> delete_folder(const std::string& name) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// ITaskService from CoCreateInstance(CLSID_TaskScheduler, in-process server).
class TaskService {
 public:
  struct Impl;
  static TaskResult<TaskService> create();
  explicit TaskService(std::unique_ptr<Impl> impl);
  TaskService(TaskService&&) noexcept;
  ~TaskService();
  // Connect with four empty VARIANTs: this machine, the current user.
  TaskResult<void> connect() const;
  // GetFolder: path_not_found (or file_not_found) when there is no such folder.
  TaskResult<TaskFolder> get_folder(const std::string& path) const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::task_scheduler
