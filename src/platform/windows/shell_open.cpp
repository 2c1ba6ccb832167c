#include "src/platform/shell_open.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwctype>

#include "src/platform/windows/last_error.h"
#include "src/platform/windows/wide.h"

namespace platform {

namespace {

core::Status shell_execute(const std::wstring& file, const wchar_t* verb,
                           const wchar_t* folder_class, const wchar_t* parameters = nullptr) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = parameters;
  info.nShow = SW_SHOWNORMAL;
  if (folder_class != nullptr) {
    info.fMask = SEE_MASK_CLASSNAME;
    info.lpClass = folder_class;
  }
  if (!::ShellExecuteExW(&info)) return core::fail(windows::last_windows_error().text());
  return {};
}

// Quoted for CreateProcessW's command line: backslashes before a quote doubled.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"')
      out.append(slashes * 2 + 1, L'\\');
    else
      out.append(slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

core::Status reveal_in_file_manager(const std::filesystem::path& item) {
  const std::wstring path = item.wstring();
  const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool shown = false;
  if (PIDLIST_ABSOLUTE list = ::ILCreateFromPathW(path.c_str())) {
    shown = SUCCEEDED(::SHOpenFolderAndSelectItems(list, 0, nullptr, 0));
    ::ILFree(list);
  }
  if (SUCCEEDED(initialised)) ::CoUninitialize();
  if (shown) return {};
  return shell_execute(item.has_parent_path() ? item.parent_path().wstring() : path, L"explore",
                       L"folder");
}

core::Status open_with_default_handler(const std::filesystem::path& target) {
  return shell_execute(target.wstring(), nullptr, nullptr);
}

core::Status open_url_with_default_handler(std::string_view url) {
  return shell_execute(windows::to_wide(url), nullptr, nullptr);
}

core::Status open_url_with_program(std::string_view url, std::string_view program) {
  const std::wstring parameters = quoted(windows::to_wide(url));
  return shell_execute(windows::to_wide(program), nullptr, nullptr, parameters.c_str());
}

core::Status explore_folder(const std::filesystem::path& folder) {
  return shell_execute(folder.wstring(), L"explore", L"folder");
}

core::Status start_detached_process(const std::filesystem::path& program,
                                    const std::vector<std::string>& args) {
  std::wstring command_line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) command_line.push_back(L' ');
    command_line += quoted(windows::to_wide(args[i]));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const std::wstring application = program.wstring();
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
    return core::fail("start " + program.string() + ": " + windows::last_windows_error().text());
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return {};
}

core::Status start_installer(const std::filesystem::path& installer,
                             const std::vector<std::string>& arguments) {
  std::wstring extension = installer.extension().wstring();
  for (wchar_t& c : extension) c = static_cast<wchar_t>(::towlower(c));
  if (extension != L".msi") {
    std::vector<std::string> args{windows::from_wide(installer.wstring())};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return start_detached_process(installer, args);
  }
  wchar_t system[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return core::fail("system folder: " + windows::last_windows_error().text());
  const std::filesystem::path msiexec = std::filesystem::path(system) / L"msiexec.exe";
  std::vector<std::string> args{"msiexec.exe", "/i", windows::from_wide(installer.wstring())};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return start_detached_process(msiexec, args);
}

std::vector<core::Json> standin_open_requests() {
  return {};
}

}  // namespace platform
