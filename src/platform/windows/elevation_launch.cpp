#include "src/platform/elevation_launch.h"

#include <windows.h>
#include <shellapi.h>

#include <string_view>
#include <utility>

#include "src/platform/hresult_error_text.h"
#include "src/platform/windows/explorer_shell_com.h"
#include "src/platform/windows/wide.h"

namespace platform {

Win32Result<ProcessHandle> launch_elevated(const std::string& program,
                                           const std::string& parameters, ElevatedWindow window) {
  const std::wstring file = windows::to_wide(program);
  const std::wstring arguments = windows::to_wide(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = arguments.c_str();
  info.nShow = window == ElevatedWindow::hidden ? SW_HIDE : SW_SHOWNORMAL;
  ::SetLastError(0);
  if (!::ShellExecuteExW(&info)) return std::unexpected(Win32Error{::GetLastError()});
  if (info.hProcess == nullptr) return ProcessHandle();
  return ProcessHandle(reinterpret_cast<std::uintptr_t>(info.hProcess),
                       ::GetProcessId(info.hProcess));
}

namespace {

namespace com = windows::explorer_shell_com;

// One interface pointer, released with the object.
template <typename T>
class Held {
 public:
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (pointer_ != nullptr) pointer_->release();
  }
  T* get() const { return pointer_; }
  void** out() { return reinterpret_cast<void**>(&pointer_); }
  T** typed_out() { return &pointer_; }

 private:
  T* pointer_ = nullptr;
};

// A VARIANT holding a string (a null one for a null text), cleared with the object.
class BstrVariant {
 public:
  explicit BstrVariant(const std::wstring* text) {
    ::VariantInit(&value_);
    value_.vt = VT_BSTR;
    value_.bstrVal = text == nullptr ? nullptr : ::SysAllocString(text->c_str());
  }
  BstrVariant(const BstrVariant&) = delete;
  BstrVariant& operator=(const BstrVariant&) = delete;
  ~BstrVariant() { (void)::VariantClear(&value_); }
  const VARIANT& get() const { return value_; }

 private:
  VARIANT value_;
};

// The apartment of the calling thread for the chain; left with the object.
class Apartment {
 public:
  Apartment() = default;
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment() {
    if (entered_) ::CoUninitialize();
  }
  HRESULT enter() {
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    entered_ = SUCCEEDED(result);
    return result;
  }

 private:
  bool entered_ = false;
};

core::Status step_failed(std::string_view step, HRESULT result) {
  // A call that succeeded without giving the object counts as no interface.
  const HRESULT shown = SUCCEEDED(result) ? E_NOINTERFACE : result;
  return core::fail(std::string(step) + ": " + hresult_error_text(static_cast<HResult>(shown)));
}

std::wstring current_directory_wide() {
  const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring directory(length, L'\0');
  const DWORD written = ::GetCurrentDirectoryW(length, directory.data());
  if (written == 0 || written >= length) return {};
  directory.resize(written);
  return directory;
}

// Explorer's shell windows, its desktop view, the view's background object
// and its shell dispatch, whose ShellExecute starts the program with
// Explorer's token. Objects go in the reverse order of their making, then
// the apartment.
core::Status launch_through_explorer(const std::wstring& file, const std::wstring& arguments,
                                     const std::wstring& directory,
                                     const DesktopShellObserver& before_launch) {
  Apartment apartment;
  if (const HRESULT entered = apartment.enter(); FAILED(entered))
    return step_failed("initialize Explorer launch COM apartment", entered);
  Held<com::ShellWindows> windows;
  HRESULT result = ::CoCreateInstance(com::clsid_shell_windows, nullptr, CLSCTX_LOCAL_SERVER,
                                      com::iid_shell_windows, windows.out());
  if (FAILED(result) || windows.get() == nullptr)
    return step_failed("open Explorer shell windows", result);
  VARIANT location;
  VARIANT root;
  ::VariantInit(&location);
  ::VariantInit(&root);
  LONG desktop_window = 0;
  Held<com::Dispatch> desktop;
  result = windows.get()->find_window_sw(&location, &root, com::swc_desktop, &desktop_window,
                                         com::swfo_need_dispatch, desktop.typed_out());
  // S_FALSE: no desktop window among the shell windows.
  if (result != S_OK || desktop.get() == nullptr)
    return step_failed("find Explorer desktop view", result == S_FALSE ? E_FAIL : result);
  Held<com::ServiceProvider> services;
  result = desktop.get()->query_interface(com::iid_service_provider, services.out());
  if (FAILED(result) || services.get() == nullptr)
    return step_failed("open desktop service provider", result);
  Held<com::ShellBrowser> browser;
  result = services.get()->query_service(com::sid_top_level_browser, com::iid_shell_browser,
                                         browser.out());
  if (FAILED(result) || browser.get() == nullptr)
    return step_failed("open desktop shell browser", result);
  if (before_launch) {
    HWND shell_window = nullptr;
    DWORD shell_process = 0;
    if (SUCCEEDED(browser.get()->get_window(&shell_window)) && shell_window != nullptr)
      (void)::GetWindowThreadProcessId(shell_window, &shell_process);
    before_launch(static_cast<ProcessId>(shell_process));
  }
  Held<com::ShellView> view;
  result = browser.get()->query_active_shell_view(view.typed_out());
  if (FAILED(result) || view.get() == nullptr)
    return step_failed("open active desktop view", result);
  Held<com::Dispatch> background;
  result = view.get()->get_item_object(com::svgio_background, com::iid_dispatch, background.out());
  if (FAILED(result) || background.get() == nullptr)
    return step_failed("open desktop background object", result);
  Held<com::ShellFolderViewDual> folder_view;
  result = background.get()->query_interface(com::iid_shell_folder_view_dual, folder_view.out());
  if (FAILED(result) || folder_view.get() == nullptr)
    return step_failed("open desktop folder view", result);
  Held<com::Dispatch> application;
  result = folder_view.get()->get_application(application.typed_out());
  if (FAILED(result) || application.get() == nullptr)
    return step_failed("open Explorer shell dispatch", result);
  Held<com::ShellDispatch2> shell;
  result = application.get()->query_interface(com::iid_shell_dispatch2, shell.out());
  if (FAILED(result) || shell.get() == nullptr)
    return step_failed("open Explorer shell dispatch", result);
  BSTR file_text = ::SysAllocString(file.c_str());
  const BstrVariant argument_variant(&arguments);
  const BstrVariant directory_variant(&directory);
  const BstrVariant operation_variant(nullptr);  // the default verb
  VARIANT show;
  ::VariantInit(&show);
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  result = shell.get()->shell_execute(file_text, argument_variant.get(), directory_variant.get(),
                                      operation_variant.get(), show);
  ::SysFreeString(file_text);
  if (FAILED(result)) return step_failed("launch through Explorer", result);
  return {};
}

}  // namespace

core::Status launch_through_desktop_shell(const std::string& program, const std::string& parameters,
                                          const std::string& directory,
                                          const DesktopShellObserver& before_launch) {
  const std::wstring wide_directory =
      directory.empty() ? current_directory_wide() : windows::to_wide(directory);
  return launch_through_explorer(windows::to_wide(program), windows::to_wide(parameters),
                                 wide_directory, before_launch);
}

}  // namespace platform
