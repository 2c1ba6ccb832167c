#pragma once

#include "src/platform/windows/webview2/types.h"

// The environment (one browser runtime per user-data folder), its options,
// the two creation completions, and the runtime's creation entry point.
namespace platform::windows::webview2 {

struct ICoreWebView2EnvironmentOptions : Unknown {
  // {2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}
  static constexpr GUID iid{
      0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;

 protected:
  ~ICoreWebView2EnvironmentOptions() = default;
};

struct ICoreWebView2Environment : Unknown {
  // {B96D755E-0319-4E92-A296-23436F46A1FC}
  static constexpr GUID iid{
      0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                            LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version_info) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* event_handler,
                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;

 protected:
  ~ICoreWebView2Environment() = default;
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : Unknown {
  // {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}
  static constexpr GUID iid{
      0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code,
                                           ICoreWebView2Environment* created_environment) = 0;

 protected:
  ~ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler() = default;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : Unknown {
  // {6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}
  static constexpr GUID iid{
      0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error_code,
                                           ICoreWebView2Controller* created_controller) = 0;

 protected:
  ~ICoreWebView2CreateCoreWebView2ControllerCompletedHandler() = default;
};

// CreateCoreWebView2EnvironmentWithOptions: an empty browser folder means the
// installed runtime; the handler receives the environment or the failure.
using CreateCoreWebView2EnvironmentWithOptionsFunction = HRESULT(STDAPICALLTYPE*)(
    LPCWSTR browser_executable_folder, LPCWSTR user_data_folder,
    ICoreWebView2EnvironmentOptions* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_created_handler);

// The runtime's own entry point, which the SDK's loader calls: exported by
// name from EBWebView\x64\EmbeddedBrowserWebView.dll under the runtime's
// folder (named by Wine's dlls/embeddedbrowserwebview/main.c and by the
// loaders of public WebView2 bindings). This build starts the runtime
// through it, since it ships no loader. The runtime kind is 0 for an
// installed (Evergreen) runtime, 1 for a fixed-version folder.
inline constexpr const wchar_t* runtime_entry_library =
    L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
inline constexpr const char* runtime_entry_name = "CreateWebViewEnvironmentWithOptionsInternal";
using CreateWebViewEnvironmentWithOptionsInternalFunction = HRESULT(STDAPICALLTYPE*)(
    bool check_running_instance, int runtime_kind, LPCWSTR user_data_folder,
    ICoreWebView2EnvironmentOptions* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_created_handler);

}  // namespace platform::windows::webview2
