// The runtime double's entry point, where the backend finds the runtime's:
// EBWebView\x64\EmbeddedBrowserWebView.dll in a runtime folder. Test code
// only; the browser it drives is the Linux side's Chromium, whose DevTools
// port VELQUIST_WEBVIEW_DOUBLE_PORT names.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/webview_runtime_double/call_record.h"
#include "tests/webview_runtime_double/com_support.h"
#include "tests/webview_runtime_double/page_objects.h"
#include "tests/webview_runtime_double/ui_thread.h"

namespace wv = webview_double::webview2;

// Once the null check is past, the outcome reaches the caller only through the handler, from a
// posted task. A bad port gives ERROR_FILE_NOT_FOUND, a failed connection
// ERROR_CONNECTION_REFUSED, success S_OK with the environment. The S_OK returned here says only
// that the handler will be told. The first two parameters are recorded and otherwise have no
// effect.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, LPCWSTR user_data_folder,
    wv::ICoreWebView2EnvironmentOptions* environment_options,
    wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const std::string folder =
      user_data_folder != nullptr ? platform::windows::from_wide(user_data_folder) : "";
  webview_double::record_call(
      "CreateWebViewEnvironmentWithOptionsInternal",
      "check_running_instance=" + std::string(check_running_instance ? "true" : "false") +
          " runtime_kind=" + std::to_string(runtime_kind) + " user_data_folder=" + folder);
  // Without a handler nobody could be told the outcome, so this one failure is returned directly.
  if (handler == nullptr) return E_POINTER;
  std::string arguments;
  if (environment_options != nullptr) {
    wv::ComRef<wv::ICoreWebView2EnvironmentOptions> options;
    // If the query or the getter fails, the arguments stay empty and the call goes on.
    if (SUCCEEDED(environment_options->QueryInterface(wv::ICoreWebView2EnvironmentOptions::iid,
                                                      reinterpret_cast<void**>(options.put()))) &&
        options) {
      LPWSTR text = nullptr;
      if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) {
        arguments = wv::take_runtime_string(text);
      }
    }
  }
  // The variable stands in for the options' arguments, as the runtime's does.
  if (const char* variable = std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
      variable != nullptr && *variable != '\0') {
    // The variable replaces the options' text whole; nothing is merged.
    arguments = variable;
  }
  const char* port_text = std::getenv("VELQUIST_WEBVIEW_DOUBLE_PORT");
  // Text that does not start with a number becomes 0, so a missing port and an unreadable one meet
  // the same range check.
  const int port = port_text != nullptr ? std::atoi(port_text) : 0;
  // This comes before every post_to_ui of the function, those of the failure paths included.
  webview_double::bind_ui_thread();
  // The tasks run after this call has returned, so they hold a reference of their own.
  auto held =
      wv::ComRef<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  if (port <= 0 || port > 65535) {
    webview_double::record_call("CreateWebViewEnvironmentWithOptionsInternal.failed",
                                "VELQUIST_WEBVIEW_DOUBLE_PORT names no port");
    webview_double::post_to_ui(
        [held] { (void)held->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr); });
    return S_OK;
  }
  auto environment = webview_double::make_environment(static_cast<std::uint16_t>(port), arguments);
  if (!environment) {
    webview_double::record_call("CreateWebViewEnvironmentWithOptionsInternal.failed",
                                environment.error());
    webview_double::post_to_ui(
        [held] { (void)held->Invoke(HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED), nullptr); });
    return S_OK;
  }
  // The copied reference keeps the environment alive until the handler has run.
  webview_double::post_to_ui(
      [held, environment = *environment] { (void)held->Invoke(S_OK, environment.get()); });
  return S_OK;
}

// For tests: drags the files (Windows paths, one a line) onto the page the
// window hosts and lets go at the point, as a file manager's drag would.
extern "C" __declspec(dllexport) BOOL STDAPICALLTYPE
    VelquistDoubleDropFiles(HWND host, LPCWSTR paths, int x, int y) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  // Only Wine's kernel32 has this export; elsewhere the lookup gives null and the function answers
  // FALSE.
  const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (to_unix == nullptr || paths == nullptr) return FALSE;
  std::vector<std::string> unix_paths;
  std::wstring_view rest(paths);
  // "a\nb\n" gives a and b: the empty rest after the last line feed ends the loop.
  while (!rest.empty()) {
    const std::size_t end = rest.find(L'\n');
    const std::wstring line(rest.substr(0, end));
    if (!line.empty()) {
      if (char* path = to_unix(line.c_str())) {
        // The converter's string is on the process heap, so it is copied before it is freed.
        unix_paths.emplace_back(path);
        ::HeapFree(::GetProcessHeap(), 0, path);
      }
    }
    if (end == std::wstring_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return webview_double::drop_files_on(host, unix_paths, x, y) ? TRUE : FALSE;
}
