// The child-process port on kernel32 and advapi32: anonymous pipes, a
// suspended start placed in a job object of its own, and the environment
// keys of the registry.
#include "src/platform/child_process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <string>
#include <vector>

#include "src/core/windows_command_line.h"
#include "src/platform/windows/last_error.h"
#include "src/platform/windows/wide.h"

namespace platform {

namespace {

using windows::from_wide;
using windows::to_wide;

std::string failure_text(std::string_view what) {
  return std::string(what) + ": " + windows::last_windows_error().text();
}

HANDLE handle_of(const PipeEnd& pipe) {
  return reinterpret_cast<HANDLE>(pipe.native());
}

struct OwnedHandle {
  HANDLE value = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : value(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
  HANDLE release() {
    HANDLE taken = value;
    value = nullptr;
    return taken;
  }
};

// The child lives in a job of its own: the job is its tree. The job kills
// its processes when its last handle closes, and only this program holds
// one: however the program ends, the tree ends with it.
class JobChild final : public ChildProcess {
 public:
  JobChild(HANDLE process, HANDLE job, HANDLE port, DWORD id)
      : process_(process), job_(job), port_(port), id_(id) {}

  core::Result<std::optional<std::int32_t>> exit_code_now() override {
    const DWORD state = WaitForSingleObject(process_.value, 0);
    if (state == WAIT_TIMEOUT) return std::optional<std::int32_t>{};
    if (state != WAIT_OBJECT_0) return core::fail(failure_text("WaitForSingleObject"));
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.value, &code))
      return core::fail(failure_text("GetExitCodeProcess"));
    return std::optional<std::int32_t>(static_cast<std::int32_t>(code));
  }

  core::Status kill_tree() override {
    if (!TerminateJobObject(job_.value, 1)) return core::fail(failure_text("TerminateJobObject"));
    return {};
  }

  core::Result<std::optional<std::int32_t>> wait_exit(std::chrono::milliseconds limit) override {
    const DWORD state = WaitForSingleObject(process_.value, static_cast<DWORD>(limit.count()));
    if (state == WAIT_TIMEOUT) return std::optional<std::int32_t>{};
    if (state != WAIT_OBJECT_0) return core::fail(failure_text("WaitForSingleObject"));
    return exit_code_now();
  }

  std::uint32_t system_id() const override { return id_; }

  // The job ends the tree with the program; a later run has nothing to end.
  std::optional<ProcessIdentity> identity() const override { return std::nullopt; }

 private:
  OwnedHandle process_;
  OwnedHandle job_;
  OwnedHandle port_;
  DWORD id_;
};

struct Pipe {
  OwnedHandle read;
  OwnedHandle write;
};

// Both ends inheritable at first; the caller makes its own end private.
bool make_pipe(Pipe& pipe) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return false;
  pipe.read.value = read;
  pipe.write.value = write;
  return true;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t at = 0; at < suffix.size(); ++at) {
    char c = text[text.size() - suffix.size() + at];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[at]) return false;
  }
  return true;
}

bool is_batch_program(std::string_view program) {
  return ends_with_ignoring_case(program, ".bat") || ends_with_ignoring_case(program, ".cmd");
}

// An argument the command interpreter reads as one plain argument: nothing
// it would expand, redirect, chain or unquote.
bool is_safe_batch_argument(std::string_view argument) {
  for (char c : argument) {
    switch (c) {
      case '"':
      case '%':
      case '!':
      case '^':
      case '&':
      case '|':
      case '<':
      case '>':
      case '(':
      case ')':
      case '\r':
      case '\n':
      case '\0':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::wstring quoted_argument(std::string_view argument) {
  const std::u16string text = core::quote_windows_argument(core::utf8_to_utf16(argument));
  return std::wstring(text.begin(), text.end());
}

std::wstring system_directory() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"C:\\Windows\\System32";
  return std::wstring(folder, length);
}

// The application to start and its command line; none for a batch program
// that cannot be passed to the interpreter safely.
bool command_line_of(const ChildLaunch& launch, std::wstring& application, std::wstring& line) {
  if (!is_batch_program(launch.program)) {
    application = to_wide(launch.program);
    line = L"\"" + application + L"\"";
    for (const auto& argument : launch.args) line += L" " + quoted_argument(argument);
    return true;
  }
  if (launch.program.find('"') != std::string::npos || launch.program.ends_with('\\')) return false;
  std::wstring inner = L"\"" + to_wide(launch.program) + L"\"";
  for (const auto& argument : launch.args) {
    if (!is_safe_batch_argument(argument)) return false;
    inner += L" " + (argument.empty() || argument.find_first_of(" \t") != std::string::npos
                         ? L"\"" + to_wide(argument) + L"\""
                         : to_wide(argument));
  }
  application = system_directory() + L"\\cmd.exe";
  line = L"\"" + application + L"\" /e:ON /v:OFF /d /c \"" + inner + L"\"";
  return true;
}

std::vector<wchar_t> environment_block(const ChildLaunch& launch) {
  std::vector<wchar_t> block;
  for (const auto& [name, value] : launch.environment) {
    const std::wstring entry = to_wide(name) + L"=" + to_wide(value);
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

bool resume_threads_of(DWORD process_id) {
  OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (snapshot.value == INVALID_HANDLE_VALUE) return false;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  bool resumed = false;
  for (BOOL more = Thread32First(snapshot.value, &entry); more;
       more = Thread32Next(snapshot.value, &entry)) {
    if (entry.th32OwnerProcessID != process_id) continue;
    OwnedHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
    if (thread.value == nullptr) return false;
    if (ResumeThread(thread.value) == static_cast<DWORD>(-1)) return false;
    resumed = true;
  }
  return resumed;
}

constexpr DWORD launch_flags = 0x08000000 /* CREATE_NO_WINDOW */ |
                               0x00000004 /* CREATE_SUSPENDED */ |
                               0x00000400 /* CREATE_UNICODE_ENVIRONMENT */;

HKEY root_of(EnvironmentSource source) {
  return source == EnvironmentSource::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

const wchar_t* subkey_of(EnvironmentSource source) {
  switch (source) {
    case EnvironmentSource::machine:
      return L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    case EnvironmentSource::user:
      return L"Environment";
    case EnvironmentSource::volatile_:
      break;
  }
  return L"Volatile Environment";
}

bool is_valid_utf16(std::wstring_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const wchar_t unit = text[at];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at + 1 >= text.size() || text[at + 1] < 0xDC00 || text[at + 1] > 0xDFFF) return false;
      ++at;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

PipeEnd::~PipeEnd() {
  close();
}

void PipeEnd::close() {
  if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = -1;
}

core::Result<std::size_t> read_pipe(PipeEnd& pipe, char* buffer, std::size_t capacity) {
  DWORD got = 0;
  if (!ReadFile(handle_of(pipe), buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
    // The writer closing its end is the end of the stream.
    if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
    return core::fail(failure_text("ReadFile"));
  }
  return static_cast<std::size_t>(got);
}

core::Status write_pipe(PipeEnd& pipe, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!WriteFile(handle_of(pipe), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr))
      return core::fail(failure_text("WriteFile"));
    bytes.remove_prefix(put);
  }
  return {};
}

core::Result<LaunchedChild> launch_child_process(const ChildLaunch& launch) {
  std::wstring application;
  std::wstring line;
  if (!command_line_of(launch, application, line))
    return core::fail("the batch program or its arguments cannot be passed to cmd.exe safely");
  Pipe in;
  Pipe out;
  Pipe err;
  if (!make_pipe(in) || !make_pipe(out) || !make_pipe(err))
    return core::fail(failure_text("CreatePipe"));
  // Our ends stay with us; only the child's three are inherited, and only by it.
  for (HANDLE own : {in.write.value, out.read.value, err.read.value}) {
    if (!SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0))
      return core::fail(failure_text("SetHandleInformation"));
  }
  HANDLE inherited[3] = {in.read.value, out.write.value, err.write.value};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<std::byte> list_storage(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size))
    return core::fail(failure_text("InitializeProcThreadAttributeList"));
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { DeleteProcThreadAttributeList(list); }
  } guard{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof(inherited), nullptr, nullptr))
    return core::fail(failure_text("UpdateProcThreadAttribute"));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.read.value;
  startup.StartupInfo.hStdOutput = out.write.value;
  startup.StartupInfo.hStdError = err.write.value;
  startup.lpAttributeList = attributes;
  auto environment = environment_block(launch);
  const std::wstring directory = to_wide(launch.working_directory);
  std::vector<wchar_t> mutable_line(line.begin(), line.end());
  mutable_line.push_back(L'\0');
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(application.c_str(), mutable_line.data(), nullptr, nullptr, TRUE,
                      launch_flags | EXTENDED_STARTUPINFO_PRESENT, environment.data(),
                      directory.c_str(), &startup.StartupInfo, &started))
    return core::fail(failure_text("CreateProcessW"));
  OwnedHandle process(started.hProcess);
  OwnedHandle main_thread(started.hThread);
  // The child's pipe ends now belong to it alone.
  CloseHandle(in.read.release());
  CloseHandle(out.write.release());
  CloseHandle(err.write.release());

  const auto abandon = [&](std::string_view what) -> core::Result<LaunchedChild> {
    std::string text = failure_text(what);
    // A child we cannot put in its job is not left running outside it.
    TerminateProcess(process.value, 1);
    return core::fail(std::move(text));
  };
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job.value == nullptr) return abandon("CreateJobObjectW");
  OwnedHandle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (port.value == nullptr) return abandon("CreateIoCompletionPort");
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
  association.CompletionKey = job.value;
  association.CompletionPort = port.value;
  if (!SetInformationJobObject(job.value, JobObjectAssociateCompletionPortInformation, &association,
                               sizeof(association)))
    return abandon("SetInformationJobObject(port)");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits,
                               sizeof(limits)))
    return abandon("SetInformationJobObject(limits)");
  if (!AssignProcessToJobObject(job.value, process.value))
    return abandon("AssignProcessToJobObject");
  if (!resume_threads_of(started.dwProcessId)) return abandon("ResumeThread");

  LaunchedChild child;
  child.process = std::make_unique<JobChild>(process.release(), job.release(), port.release(),
                                             started.dwProcessId);
  child.stdin_write = PipeEnd(reinterpret_cast<std::intptr_t>(in.write.release()));
  child.stdout_read = PipeEnd(reinterpret_cast<std::intptr_t>(out.read.release()));
  child.stderr_read = PipeEnd(reinterpret_cast<std::intptr_t>(err.read.release()));
  return child;
}

void end_leftover_process_tree(const ProcessIdentity&) {
  // Nothing is left: the job ended the tree when the killed program's handle closed.
}

std::optional<std::string> current_boot_id() {
  // No records are kept here (the job ends the tree), so no boot is named.
  return std::nullopt;
}

bool uses_windows_paths() {
  return true;
}

bool is_launchable_file(const std::string& path) {
  OwnedHandle file(CreateFileW(to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.value == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.value, &information)) return false;
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool is_plain_directory(const std::string& path) {
  const std::wstring wide = to_wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    // Symbolic links and junctions carry the name-surrogate bit in their tag.
    if ((found.dwReserved0 & 0x20000000) != 0) return false;
  }
  OwnedHandle directory(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return directory.value != INVALID_HANDLE_VALUE;
}

std::vector<EnvironmentSourceValue> read_environment_source(EnvironmentSource source) {
  std::vector<EnvironmentSourceValue> values;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root_of(source), subkey_of(source), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return values;
  DWORD longest_name = 0;
  DWORD longest_data = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &longest_name, &longest_data, nullptr, nullptr) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return values;
  }
  std::vector<wchar_t> name(longest_name + 1);
  std::vector<BYTE> data(longest_data + 2);
  for (DWORD index = 0;; ++index) {
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD data_length = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(key, index, name.data(), &name_length, nullptr, &type,
                                         data.data(), &data_length);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;  // a value that cannot be read is skipped
    const std::wstring_view value_name(name.data(), name_length);
    if (!is_valid_utf16(value_name)) continue;
    values.push_back({from_wide(value_name), type,
                      std::vector<std::uint8_t>(data.begin(), data.begin() + data_length)});
  }
  RegCloseKey(key);
  return values;
}

}  // namespace platform
