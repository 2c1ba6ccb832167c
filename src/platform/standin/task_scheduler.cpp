// The Task Scheduler as one JSON store file under the stand-in root, read and
// rewritten under an exclusive file lock for every call:
//   {"folders": {"<folded path>": {"path": ..., "tasks": {"<folded name>":
//     {"name": ..., "instances": [pid, ...]}}}}}
// A running instance is a real process; it counts while it lives. Stopping
// sends it SIGTERM, as the system asks a task's process to end; one that
// ignores the request keeps running and keeps counting. Folders and tasks
// keep their SDDL text as it was given ("security"); a task keeps its
// definition's values ("definition"), its counts and its enabled state.
#include "src/platform/task_scheduler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "src/platform/atomic_file.h"
#include "src/platform/files.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/detached_start.h"
#include "src/platform/standin/proc_files.h"
#include "src/platform/standin/standin_root.h"
#include "src/platform/standin/task_scheduler_store.h"

extern char** environ;

namespace platform::task_scheduler {

namespace {

using TaskJson = nlohmann::json;

std::unexpected<TaskSchedulerError> fail(HResult code) {
  return std::unexpected(TaskSchedulerError{code, std::nullopt});
}

std::optional<HResult> fault_of(std::string_view call) {
  auto fault = standin::current_desktop()->faults().take(call);
  if (!fault) return std::nullopt;
  return static_cast<HResult>(fault->code);
}

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "\\A\\\\B\\" and "\\a\\b" are one folder; the root is "\\".
std::string normal_folder(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (out.empty() || out.back() != '\\') out.push_back('\\');
    } else {
      out.push_back(c);
    }
  }
  if (out.empty() || out.front() != '\\') out.insert(out.begin(), '\\');
  if (out.size() > 1 && out.back() == '\\') out.pop_back();
  return out;
}

std::string child_folder(const std::string& parent, std::string_view name) {
  return normal_folder(parent == "\\" ? "\\" + std::string(name)
                                      : parent + "\\" + std::string(name));
}

// What Windows gives a folder made without a descriptor of its own.
constexpr std::string_view default_folder_security = "D:(A;;FA;;;BA)(A;;FA;;;SY)(A;;GRGX;;;AU)";

bool process_alive(std::int32_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  // An ended child not yet reaped by its parent is no longer running.
  const auto fields = standin::proc_stat_fields("/proc/" + std::to_string(pid));
  return !fields || fields->empty() || fields->front() != "Z";
}

class Store {
 public:
  Store() {
    const auto folder = standin::standin_root() / "task-scheduler";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    file_ = folder / "tasks.json";
    lock_fd_ = ::open((folder / "tasks.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ >= 0) {
      while (::flock(lock_fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    if (auto text = read_file(file_)) data_ = TaskJson::parse(*text, nullptr, false);
    if (!data_.is_object() || !data_.contains("folders") || !data_["folders"].is_object()) {
      data_ = {{"folders", TaskJson::object()}};
    }
    ensure_folder("\\");
  }
  ~Store() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool ok() const { return lock_fd_ >= 0; }
  TaskJson* folder(const std::string& path) {
    auto found = data_["folders"].find(folded(normal_folder(path)));
    return found == data_["folders"].end() ? nullptr : &*found;
  }
  TaskJson& ensure_folder(const std::string& path) {
    const std::string normal = normal_folder(path);
    TaskJson& folders = data_["folders"];
    const std::string key = folded(normal);
    if (!folders.contains(key)) {
      folders[key] = {{"path", normal},
                      {"tasks", TaskJson::object()},
                      {"security", std::string(default_folder_security)}};
    }
    return folders[key];
  }
  bool has_sub_folders(const std::string& path) const {
    const std::string prefix = folded(normal_folder(path)) + "\\";
    for (const auto& [key, record] : data_["folders"].items()) {
      if (key.starts_with(prefix)) return true;
    }
    return false;
  }
  void erase_folder(const std::string& path) {
    data_["folders"].erase(folded(normal_folder(path)));
  }
  bool save() { return static_cast<bool>(write_file_atomically(file_, data_.dump(1))); }

 private:
  std::filesystem::path file_;
  int lock_fd_ = -1;
  TaskJson data_;
};

TaskJson* task_in(TaskJson& folder, const std::string& name) {
  auto found = folder["tasks"].find(folded(name));
  return found == folder["tasks"].end() ? nullptr : &*found;
}

// The instances still running; the ended ones leave the record.
std::vector<std::int32_t> live_instances(TaskJson& task) {
  std::vector<std::int32_t> alive;
  for (const TaskJson& pid : task["instances"]) {
    if (pid.is_number_integer() && process_alive(pid.get<std::int32_t>()))
      alive.push_back(pid.get<std::int32_t>());
  }
  task["instances"] = alive;
  return alive;
}

thread_local int apartment_depth = 0;

bool caller_elevated() {
  auto desktop = standin::current_desktop();
  auto self = desktop->process(desktop->self_process_id());
  return self && self->spec.integrity_rid >= integrity_rid_high;
}

TaskJson settings_json(const TaskSettingsValues& settings) {
  return {{"allow_demand_start", settings.allow_demand_start},
          {"multiple_instances", settings.multiple_instances},
          {"stop_if_going_on_batteries", settings.stop_if_going_on_batteries},
          {"disallow_start_if_on_batteries", settings.disallow_start_if_on_batteries},
          {"start_when_available", settings.start_when_available},
          {"execution_time_limit", settings.execution_time_limit},
          {"enabled", settings.enabled}};
}

TaskSettingsValues settings_of(const TaskJson& value) {
  TaskSettingsValues settings;
  settings.allow_demand_start = value.value("allow_demand_start", settings.allow_demand_start);
  settings.multiple_instances = value.value("multiple_instances", settings.multiple_instances);
  settings.stop_if_going_on_batteries =
      value.value("stop_if_going_on_batteries", settings.stop_if_going_on_batteries);
  settings.disallow_start_if_on_batteries =
      value.value("disallow_start_if_on_batteries", settings.disallow_start_if_on_batteries);
  settings.start_when_available =
      value.value("start_when_available", settings.start_when_available);
  settings.execution_time_limit =
      value.value("execution_time_limit", settings.execution_time_limit);
  settings.enabled = value.value("enabled", settings.enabled);
  return settings;
}

TaskJson definition_json(const NewTaskDefinition& definition) {
  TaskJson actions = TaskJson::array();
  actions.push_back({{"path", definition.action.path},
                     {"arguments", definition.action.arguments},
                     {"working_directory", definition.action.working_directory}});
  return {{"author", definition.author},
          {"description", definition.description},
          {"settings", settings_json(definition.settings)},
          {"user_id", definition.user_id},
          {"logon_type", definition.logon_type},
          {"run_level", definition.run_level},
          {"actions", actions},
          {"trigger_count", 0}};
}

// The command line's arguments as CommandLineToArgvW splits the plain cases:
// white space between arguments, double quotes around one with spaces.
std::vector<std::string> split_arguments(std::string_view line) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) out.push_back(std::exchange(current, {}));
      any = false;
    } else {
      current.push_back(c);
      any = true;
    }
  }
  if (any) out.push_back(current);
  return out;
}

std::string substituted(std::string text, const std::string& parameter) {
  const std::string marker = "$(Arg0)";
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + parameter.size())) {
    text.replace(at, marker.size(), parameter);
  }
  return text;
}

// Starts the action as a process of its own and answers its id, or 0.
std::int32_t start_action(const TaskJson& action, const std::string& parameter, bool elevated) {
  std::vector<std::string> arguments{action.value("path", std::string())};
  for (auto& argument : split_arguments(substituted(action.value("arguments", ""), parameter)))
    arguments.push_back(std::move(argument));
  return standin::start_detached_at_integrity(std::move(arguments),
                                              action.value("working_directory", std::string()),
                                              elevated ? "high" : "medium");
}

}  // namespace

struct RunningTasks::Impl {
  std::int32_t count = 0;
};

struct RegisteredTask::Impl {
  std::string folder;
  std::string name;
};

struct TaskFolder::Impl {
  std::string path;
};

struct TaskService::Impl {};

bool is_not_found(const TaskSchedulerError& error) {
  return error.code == code::file_not_found || error.code == code::path_not_found;
}

TaskResult<ComApartment> ComApartment::enter_single_threaded() {
  if (auto fault = fault_of("CoInitializeEx")) return fail(*fault);
  ComApartment apartment;
  apartment.entered_ = true;
  ++apartment_depth;
  return apartment;
}

ComApartment::ComApartment(ComApartment&& other) noexcept
    : entered_(std::exchange(other.entered_, false)) {}

ComApartment::~ComApartment() {
  if (entered_) --apartment_depth;
}

RunningTasks::RunningTasks(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RunningTasks::RunningTasks(RunningTasks&&) noexcept = default;
RunningTasks::~RunningTasks() = default;

TaskResult<std::int32_t> RunningTasks::count() const {
  if (auto fault = fault_of("IRunningTaskCollection::get_Count")) return fail(*fault);
  return impl_->count;
}

RegisteredTask::RegisteredTask(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegisteredTask::RegisteredTask(RegisteredTask&&) noexcept = default;
RegisteredTask::~RegisteredTask() = default;

TaskResult<void> RegisteredTask::stop() const {
  if (auto fault = fault_of("IRegisteredTask::Stop")) return fail(*fault);
  Store store;
  TaskJson* folder = store.folder(impl_->folder);
  TaskJson* task = folder ? task_in(*folder, impl_->name) : nullptr;
  if (!task) return fail(code::file_not_found);
  const auto alive = live_instances(*task);
  (void)store.save();
  if (alive.empty()) return fail(code::task_not_running);
  for (std::int32_t pid : alive) (void)::kill(pid, SIGTERM);
  return {};
}

TaskResult<RunningTasks> RegisteredTask::instances() const {
  if (auto fault = fault_of("IRegisteredTask::GetInstances")) return fail(*fault);
  Store store;
  TaskJson* folder = store.folder(impl_->folder);
  TaskJson* task = folder ? task_in(*folder, impl_->name) : nullptr;
  // A task deleted meanwhile has no instances.
  const std::int32_t count = task ? static_cast<std::int32_t>(live_instances(*task).size()) : 0;
  (void)store.save();
  return RunningTasks(std::make_unique<RunningTasks::Impl>(RunningTasks::Impl{count}));
}

TaskResult<void> RegisteredTask::run(const std::string& parameter) const {
  if (auto fault = fault_of("IRegisteredTask::Run")) return fail(*fault);
  Store store;
  TaskJson* folder = store.folder(impl_->folder);
  TaskJson* task = folder ? task_in(*folder, impl_->name) : nullptr;
  if (!task) return fail(code::file_not_found);
  const TaskJson definition = task->value("definition", TaskJson::object());
  const TaskSettingsValues settings = settings_of(definition.value("settings", TaskJson::object()));
  if (!task->value("enabled", true) || !settings.enabled) return fail(code::task_disabled);
  const TaskJson actions = definition.value("actions", TaskJson::array());
  if (actions.empty()) return fail(hresult::e_fail);
  // A new instance beside a running one is not started, and that is no error.
  if (settings.multiple_instances == instances_ignore_new && !live_instances(*task).empty()) {
    (void)store.save();
    return {};
  }
  const std::int32_t started =
      start_action(actions.front(), parameter,
                   definition.value("run_level", run_level_lua) == run_level_highest);
  if (started == 0) return fail(hresult::e_fail);
  (*task)["instances"].push_back(started);
  if (!store.save()) return fail(hresult::e_fail);
  return {};
}

DefinitionResult<TaskDefinitionReadback> RegisteredTask::read_definition() const {
  const auto step_fail = [](DefinitionStep step, HResult code) {
    return std::unexpected(DefinitionError{step, TaskSchedulerError{code, std::nullopt}});
  };
  if (auto fault = fault_of("IRegisteredTask::get_Definition"))
    return step_fail(DefinitionStep::read_definition, *fault);
  Store store;
  TaskJson* folder = store.folder(impl_->folder);
  TaskJson* task = folder ? task_in(*folder, impl_->name) : nullptr;
  if (!task) return step_fail(DefinitionStep::read_definition, code::file_not_found);
  const TaskJson definition = task->value("definition", TaskJson::object());
  TaskDefinitionReadback readback;
  if (auto fault = fault_of("IPrincipal::get_UserId"))
    return step_fail(DefinitionStep::read_principal_fields, *fault);
  readback.user_id = definition.value("user_id", std::string());
  readback.logon_type = definition.value("logon_type", 0);
  readback.run_level = definition.value("run_level", run_level_lua);
  readback.trigger_count = definition.value("trigger_count", 0u);
  const TaskJson actions = definition.value("actions", TaskJson::array());
  readback.action_count = static_cast<std::uint32_t>(actions.size());
  if (readback.action_count != 1) return readback;
  readback.action = ExecActionValues{actions.front().value("path", std::string()),
                                     actions.front().value("arguments", std::string()),
                                     actions.front().value("working_directory", std::string())};
  if (auto fault = fault_of("ITaskSettings::get_ExecutionTimeLimit"))
    return step_fail(DefinitionStep::read_setting_fields, *fault);
  readback.settings = settings_of(definition.value("settings", TaskJson::object()));
  return readback;
}

TaskResult<bool> RegisteredTask::enabled() const {
  if (auto fault = fault_of("IRegisteredTask::get_Enabled")) return fail(*fault);
  Store store;
  TaskJson* folder = store.folder(impl_->folder);
  TaskJson* task = folder ? task_in(*folder, impl_->name) : nullptr;
  if (!task) return fail(code::file_not_found);
  return task->value("enabled", true);
}

TaskResult<std::string> RegisteredTask::security_descriptor(std::int32_t information) const {
  (void)information;
  if (auto fault = fault_of("IRegisteredTask::GetSecurityDescriptor")) return fail(*fault);
  Store store;
  TaskJson* folder = store.folder(impl_->folder);
  TaskJson* task = folder ? task_in(*folder, impl_->name) : nullptr;
  if (!task) return fail(code::file_not_found);
  return task->value("security", folder->value("security", std::string()));
}

TaskFolder::TaskFolder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TaskFolder::TaskFolder(TaskFolder&&) noexcept = default;
TaskFolder::~TaskFolder() = default;

TaskResult<RegisteredTask> TaskFolder::get_task(const std::string& name) const {
  if (auto fault = fault_of("ITaskFolder::GetTask")) return fail(*fault);
  Store store;
  TaskJson* folder = store.folder(impl_->path);
  if (!folder) return fail(code::path_not_found);
  TaskJson* task = task_in(*folder, name);
  if (!task) return fail(code::file_not_found);
  return RegisteredTask(
      std::make_unique<RegisteredTask::Impl>(RegisteredTask::Impl{impl_->path, (*task)["name"]}));
}

TaskResult<void> TaskFolder::delete_task(const std::string& name) const {
  if (auto fault = fault_of("ITaskFolder::DeleteTask")) return fail(*fault);
  Store store;
  TaskJson* folder = store.folder(impl_->path);
  if (!folder) return fail(code::path_not_found);
  if (!task_in(*folder, name)) return fail(code::file_not_found);
  (*folder)["tasks"].erase(folded(name));
  if (!store.save()) return fail(hresult::e_fail);
  return {};
}

TaskResult<void> TaskFolder::delete_folder(const std::string& name) const {
  if (auto fault = fault_of("ITaskFolder::DeleteFolder")) return fail(*fault);
  Store store;
  const std::string path = child_folder(impl_->path, name);
  TaskJson* folder = store.folder(path);
  if (!folder || path == "\\") return fail(code::file_not_found);
  if (!(*folder)["tasks"].empty() || store.has_sub_folders(path)) return fail(code::dir_not_empty);
  store.erase_folder(path);
  if (!store.save()) return fail(hresult::e_fail);
  return {};
}

TaskResult<TaskFolder> TaskFolder::create_folder(const std::string& name,
                                                 const std::string& sddl) const {
  if (auto fault = fault_of("ITaskFolder::CreateFolder")) return fail(*fault);
  if (!caller_elevated()) return fail(code::access_denied);
  Store store;
  const std::string path = child_folder(impl_->path, name);
  if (store.folder(path)) return fail(code::already_exists);
  TaskJson& folder = store.ensure_folder(path);
  if (!sddl.empty()) folder["security"] = sddl;
  if (!store.save()) return fail(hresult::e_fail);
  return TaskFolder(std::make_unique<TaskFolder::Impl>(TaskFolder::Impl{folder["path"]}));
}

TaskResult<std::string> TaskFolder::security_descriptor(std::int32_t information) const {
  (void)information;
  if (auto fault = fault_of("ITaskFolder::GetSecurityDescriptor")) return fail(*fault);
  Store store;
  TaskJson* folder = store.folder(impl_->path);
  if (!folder) return fail(code::file_not_found);
  return folder->value("security", std::string());
}

TaskResult<void> TaskFolder::set_security_descriptor(const std::string& sddl) const {
  if (auto fault = fault_of("ITaskFolder::SetSecurityDescriptor")) return fail(*fault);
  if (!caller_elevated()) return fail(code::access_denied);
  Store store;
  TaskJson* folder = store.folder(impl_->path);
  if (!folder) return fail(code::file_not_found);
  (*folder)["security"] = sddl;
  if (!store.save()) return fail(hresult::e_fail);
  return {};
}

DefinitionResult<RegisteredTask> TaskFolder::register_task_definition(
    const TaskService& service, const std::string& name, const NewTaskDefinition& definition,
    std::int32_t flags, const std::string& user_id, std::int32_t logon_type,
    const std::string& sddl) const {
  (void)service;
  const auto step_fail = [](DefinitionStep step, HResult code) {
    return std::unexpected(DefinitionError{step, TaskSchedulerError{code, std::nullopt}});
  };
  if (auto fault = fault_of("ITaskService::NewTask"))
    return step_fail(DefinitionStep::new_task, *fault);
  if (auto fault = fault_of("ITaskSettings::put_ExecutionTimeLimit"))
    return step_fail(DefinitionStep::configure_settings, *fault);
  if (auto fault = fault_of("ITaskFolder::RegisterTaskDefinition"))
    return step_fail(DefinitionStep::register_definition, *fault);
  // The highest run level is granted to an elevated caller only.
  if (definition.run_level == run_level_highest && !caller_elevated())
    return step_fail(DefinitionStep::register_definition, code::access_denied);
  Store store;
  TaskJson* folder = store.folder(impl_->path);
  if (!folder) return step_fail(DefinitionStep::register_definition, code::path_not_found);
  TaskJson* existing = task_in(*folder, name);
  const bool may_create = (flags & 0x2) != 0, may_update = (flags & 0x4) != 0;
  if (existing && !may_update)
    return step_fail(DefinitionStep::register_definition, code::already_exists);
  if (!existing && !may_create)
    return step_fail(DefinitionStep::register_definition, code::file_not_found);
  TaskJson record = {{"name", name},
                     {"instances", existing ? (*existing)["instances"] : TaskJson::array()},
                     {"definition", definition_json(definition)},
                     {"enabled", true}};
  record["definition"]["user_id"] = user_id.empty() ? definition.user_id : user_id;
  record["definition"]["logon_type"] = logon_type;
  if (!sddl.empty()) record["security"] = sddl;
  (*folder)["tasks"][folded(name)] = record;
  if (!store.save()) return step_fail(DefinitionStep::register_definition, hresult::e_fail);
  return RegisteredTask(std::make_unique<RegisteredTask::Impl>(
      RegisteredTask::Impl{(*folder)["path"].get<std::string>(), name}));
}

TaskResult<TaskService> TaskService::create() {
  if (auto fault = fault_of("CoCreateInstance")) return fail(*fault);
  // CO_E_NOTINITIALIZED outside an apartment.
  if (apartment_depth == 0) return fail(static_cast<HResult>(0x800401F0u));
  return TaskService(std::make_unique<Impl>());
}

TaskService::TaskService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TaskService::TaskService(TaskService&&) noexcept = default;
TaskService::~TaskService() = default;

TaskResult<void> TaskService::connect() const {
  if (auto fault = fault_of("ITaskService::Connect")) return fail(*fault);
  return {};
}

TaskResult<TaskFolder> TaskService::get_folder(const std::string& path) const {
  if (auto fault = fault_of("ITaskService::GetFolder")) return fail(*fault);
  Store store;
  TaskJson* folder = store.folder(path);
  if (!folder) return fail(code::file_not_found);
  return TaskFolder(std::make_unique<TaskFolder::Impl>(TaskFolder::Impl{(*folder)["path"]}));
}

}  // namespace platform::task_scheduler

namespace platform::standin {

using TaskJson = nlohmann::json;

core::Status register_standin_task(const std::string& folder_path, const std::string& name) {
  task_scheduler::Store store;
  if (!store.ok()) return core::fail("the task store could not be locked");
  TaskJson& folder = store.ensure_folder(folder_path);
  if (!task_scheduler::task_in(folder, name)) {
    folder["tasks"][task_scheduler::folded(name)] = {{"name", name},
                                                     {"instances", TaskJson::array()}};
  }
  if (!store.save()) return core::fail("the task store could not be written");
  return {};
}

core::Status add_standin_task_instance(const std::string& folder_path, const std::string& name,
                                       std::int32_t pid) {
  task_scheduler::Store store;
  TaskJson* folder = store.folder(folder_path);
  TaskJson* task = folder ? task_scheduler::task_in(*folder, name) : nullptr;
  if (!task) return core::fail("no such task");
  (*task)["instances"].push_back(pid);
  if (!store.save()) return core::fail("the task store could not be written");
  return {};
}

core::Status change_standin_task(const std::string& folder_path, const std::string& name,
                                 const std::function<void(TaskJson& task)>& change) {
  task_scheduler::Store store;
  TaskJson* folder = store.folder(folder_path);
  TaskJson* task = folder ? task_scheduler::task_in(*folder, name) : nullptr;
  if (!task) return core::fail("no such task");
  change(*task);
  if (!store.save()) return core::fail("the task store could not be written");
  return {};
}

core::Status change_standin_task_folder(const std::string& folder_path,
                                        const std::function<void(TaskJson& folder)>& change) {
  task_scheduler::Store store;
  TaskJson* folder = store.folder(folder_path);
  if (!folder) return core::fail("no such folder");
  change(*folder);
  if (!store.save()) return core::fail("the task store could not be written");
  return {};
}

bool standin_task_folder_exists(const std::string& folder_path) {
  task_scheduler::Store store;
  return store.folder(folder_path) != nullptr;
}

bool standin_task_exists(const std::string& folder_path, const std::string& name) {
  task_scheduler::Store store;
  TaskJson* folder = store.folder(folder_path);
  return folder && task_scheduler::task_in(*folder, name);
}

}  // namespace platform::standin
