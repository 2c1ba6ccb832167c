#include "src/platform/webview.h"

#include <windows.h>
#include <shlwapi.h>

#include <atomic>
#include <future>
#include <mutex>
#include <span>
#include <thread>

#include "src/core/json_text.h"
#include "src/core/utf.h"
#include "src/platform/hresult_error_text.h"
#include "src/platform/webview_background.h"
#include "src/platform/webview_runtime_location.h"
#include "src/platform/webview_runtime_missing.h"
#include "src/platform/windowing.h"
#include "src/platform/windows/hresult_failure.h"
#include "src/platform/windows/webview2/com_object.h"
#include "src/platform/windows/webview2/controller.h"
#include "src/platform/windows/webview2/core_webview.h"
#include "src/platform/windows/webview2/core_webview_19.h"
#include "src/platform/windows/webview2/environment.h"
#include "src/platform/windows/webview2/page_events.h"
#include "src/platform/windows/webview2/web_resource.h"
#include "src/platform/windows/webview_capture.h"
#include "src/platform/windows/webview_file_drop.h"
#include "src/platform/windows/webview_page_scheme.h"
#include "src/platform/windows/webview_runtime_probe.h"
#include "src/platform/windows/webview_threads.h"

// WebView2: one runtime environment per user-data folder, started through the
// runtime's own entry point; each webview is a window of ours with one
// controller. The runtime's objects are used on the environment's host thread
// only; the port's callbacks run on its callback thread.
namespace platform {
namespace {

using windows::TaskThread;
using windows::to_wide;
using windows::webview2::ComObject;
using windows::webview2::ComRef;
using windows::webview2::COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT;
using windows::webview2::COREWEBVIEW2_COLOR;
using windows::webview2::COREWEBVIEW2_PROCESS_FAILED_KIND;
using windows::webview2::COREWEBVIEW2_PROCESS_FAILED_REASON;
using windows::webview2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT;
using windows::webview2::CreateWebViewEnvironmentWithOptionsInternalFunction;
using windows::webview2::EventRegistrationToken;
using windows::webview2::ICoreWebView2;
using windows::webview2::ICoreWebView2_19;
using windows::webview2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
using windows::webview2::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
using windows::webview2::ICoreWebView2CapturePreviewCompletedHandler;
using windows::webview2::ICoreWebView2Controller;
using windows::webview2::ICoreWebView2Controller2;
using windows::webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
using windows::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using windows::webview2::ICoreWebView2Environment;
using windows::webview2::ICoreWebView2EnvironmentOptions;
using windows::webview2::ICoreWebView2ExecuteScriptCompletedHandler;
using windows::webview2::ICoreWebView2NavigationCompletedEventArgs;
using windows::webview2::ICoreWebView2NavigationCompletedEventHandler;
using windows::webview2::ICoreWebView2NavigationStartingEventArgs;
using windows::webview2::ICoreWebView2NavigationStartingEventHandler;
using windows::webview2::ICoreWebView2ProcessFailedEventArgs;
using windows::webview2::ICoreWebView2ProcessFailedEventArgs2;
using windows::webview2::ICoreWebView2ProcessFailedEventHandler;
using windows::webview2::ICoreWebView2Settings;
using windows::webview2::ICoreWebView2WebMessageReceivedEventArgs;
using windows::webview2::ICoreWebView2WebMessageReceivedEventHandler;
using windows::webview2::ICoreWebView2WebResourceRequest;
using windows::webview2::ICoreWebView2WebResourceRequestedEventArgs;
using windows::webview2::ICoreWebView2WebResourceRequestedEventHandler;
using windows::webview2::make_handler;
using windows::webview2::memory_usage_target_level_low;
using windows::webview2::memory_usage_target_level_normal;
using windows::webview2::runtime_entry_library;
using windows::webview2::runtime_entry_name;
using windows::webview2::runtime_string_copy;
using windows::webview2::take_runtime_string;

constexpr wchar_t host_window_class[] = L"VelquistWebviewHost";
constexpr COREWEBVIEW2_WEB_RESOURCE_CONTEXT all_resources = 0;
constexpr COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT png_format = 0;
constexpr COREWEBVIEW2_PROCESS_FAILED_KIND render_unresponsive = 2;

using windows::hresult_failure;

// The message channel under the port's page-side names: texts go both ways
// through the runtime's own web-message channel.
std::string bridge_script() {
  return "(() => { const channel = globalThis.chrome && globalThis.chrome.webview;"
         " if (!channel) return;"
         " globalThis." +
         std::string(page_post_function_name) +
         " = (text) => channel.postMessage(String(text));"
         " channel.addEventListener('message', (event) => {"
         " const receive = globalThis." +
         std::string(page_receive_function_name) +
         "; if (typeof receive !== 'function') return;"
         " if (typeof event.data === 'string') { receive(event.data); return; }"
         // Several texts in one message (post_messages_then_to), each in turn;
         // one that throws leaves the later ones theirs.
         " if (!Array.isArray(event.data)) return;"
         " for (const text of event.data) { if (typeof text !== 'string') continue;"
         " try { receive(text); } catch (error) { queueMicrotask(() => { throw error; }); } }"
         " }); })();";
}

// The page's controller of a host window, while both live (host thread only).
ICoreWebView2Controller* hosted_controller(HWND hwnd) {
  return reinterpret_cast<ICoreWebView2Controller*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC.
constexpr windows::webview2::COREWEBVIEW2_MOVE_FOCUS_REASON move_focus_reason_programmatic = 0;

// A pop-up with a sizing frame and no caption: the page fills the window and
// its sizing border lies along the window's edge, inside it.
bool has_inner_sizing_border(HWND hwnd) {
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
  return (style & WS_POPUP) != 0 && (style & WS_THICKFRAME) != 0 &&
         (style & WS_CAPTION) != WS_CAPTION;
}

// The sizing border's width at the window's DPI, as the system frames it.
int sizing_border_px(HWND hwnd) {
  const std::uint32_t dpi =
      platform::get_dpi_for_window(platform::Hwnd{reinterpret_cast<std::uintptr_t>(hwnd)});
  const int frame = ::GetSystemMetrics(SM_CXSIZEFRAME) + ::GetSystemMetrics(SM_CXPADDEDBORDER);
  return ::MulDiv(frame, static_cast<int>(dpi == 0 ? 96 : dpi), 96);
}

LRESULT sizing_border_hit(HWND hwnd, LPARAM lparam) {
  RECT rect;
  if (::IsZoomed(hwnd) || !::GetWindowRect(hwnd, &rect)) return HTCLIENT;
  const int x = static_cast<short>(LOWORD(lparam));
  const int y = static_cast<short>(HIWORD(lparam));
  const int band = sizing_border_px(hwnd);
  const bool left = x < rect.left + band;
  const bool right = x >= rect.right - band;
  const bool top = y < rect.top + band;
  const bool bottom = y >= rect.bottom - band;
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTCLIENT;
}

LRESULT CALLBACK host_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The shell closes its windows itself; the system's close leaves the page.
  if (message == WM_CLOSE) return 0;
  if (has_inner_sizing_border(hwnd)) {
    // The whole window is the client area; a maximised one keeps its frame
    // off the monitor's edge, where the system places it.
    if (message == WM_NCCALCSIZE && wparam == TRUE) {
      if (::IsZoomed(hwnd)) {
        auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        const int band = sizing_border_px(hwnd);
        ::InflateRect(&sizes->rgrc[0], -band, -band);
      }
      return 0;
    }
    if (message == WM_NCHITTEST) return sizing_border_hit(hwnd, lparam);
  }
  // The shell may show and hide the window through its handle: the page goes
  // with it, since a controller left hidden shows an empty window.
  if (message == WM_WINDOWPOSCHANGED) {
    const auto* position = reinterpret_cast<const WINDOWPOS*>(lparam);
    if (ICoreWebView2Controller* controller = hosted_controller(hwnd); controller != nullptr) {
      if ((position->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) != 0)
        (void)controller->put_IsVisible((position->flags & SWP_SHOWWINDOW) != 0 ? TRUE : FALSE);
      // The runtime's own pop-ups (a select's list, a tooltip) are placed
      // from the window's position, which it learns only from this.
      if ((position->flags & SWP_NOMOVE) == 0)
        (void)controller->NotifyParentWindowPositionChanged();
    }
  }
  // An activated window hands the keyboard to its page, as a click would.
  if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) {
    if (ICoreWebView2Controller* controller = hosted_controller(hwnd); controller != nullptr)
      (void)controller->MoveFocus(move_focus_reason_programmatic);
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

bool register_host_window_class() {
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = host_window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = host_window_class;
    return ::RegisterClassExW(&window_class) != 0;
  }();
  return registered;
}

RECT to_rect(const WebviewBounds& bounds) {
  return RECT{bounds.x, bounds.y, bounds.x + bounds.width, bounds.y + bounds.height};
}

// The options object the runtime reads its browser arguments from.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }

 private:
  static HRESULT copy(const std::wstring& text, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = runtime_string_copy(text);
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_;
};

// The oldest runtime this backend's interfaces describe.
constexpr wchar_t target_browser_version[] = L"86.0.616.0";

struct Page;

// What the environment and its webviews share.
struct Runtime : std::enable_shared_from_this<Runtime> {
  WebviewEnvironmentOptions options;
  std::unique_ptr<TaskThread> host;              // the runtime's objects live here
  std::unique_ptr<TaskThread> callbacks;         // the port's callbacks run here
  ComRef<ICoreWebView2Environment> environment;  // host thread only
  std::atomic<bool> closed{false};
  std::atomic<bool> browser_gone{false};
  std::mutex pages_mutex;
  std::vector<std::weak_ptr<Page>> pages;  // guarded by pages_mutex

  core::Status check_open(std::string_view what) const {
    if (closed.load()) return core::fail(std::string(what) + ": the webview environment is closed");
    if (browser_gone.load()) {
      return core::fail(std::string(what) + ": the webview runtime's browser process has ended");
    }
    return {};
  }

  template <class T>
  core::Result<T> on_host(std::string what, std::function<core::Result<T>()> task) {
    return host->call<T>(std::move(task), options.operation_timeout, what);
  }

  void report(WebviewFailure failure) {
    if (closed.load()) return;
    callbacks->post([self = shared_from_this(), failure = std::move(failure)] {
      if (self->closed.load() || !self->options.on_failure) return;
      try {
        self->options.on_failure(failure);
      } catch (...) {
        // The shell's handler is its own fault; the callback thread goes on.
      }
    });
  }
};

// One webview's runtime objects; touched on the host thread only, but for
// the atomics and the handlers, which never change after creation.
struct Page {
  WebviewOptions options;
  HWND window = nullptr;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> view;
  std::atomic<bool> closed{false};
  // Set while the page is made, read once it is: why its process failures go
  // unreported, if they do.
  std::optional<std::string> unwatched;

  void close_on_host() {
    if (closed.exchange(true)) return;
    if (window != nullptr) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (controller) (void)controller->Close();
    view.reset();
    controller.reset();
    if (window != nullptr) ::DestroyWindow(window);
    window = nullptr;
  }
};

void deliver(const std::shared_ptr<Runtime>& runtime, const std::shared_ptr<Page>& page,
             std::function<void()> callback) {
  runtime->callbacks->post([page, callback = std::move(callback)] {
    if (page->closed.load()) return;
    try {
      callback();
    } catch (...) {
      // As for failures: the handler's own fault must not end the thread.
    }
  });
}

WebviewFailure process_failure(const std::string& label,
                               ICoreWebView2ProcessFailedEventArgs& args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = 0;
  (void)args.get_ProcessFailedKind(&kind);
  WebviewFailure failure;
  failure.process_failed_kind = kind;
  ComRef<ICoreWebView2ProcessFailedEventArgs2> detailed;
  (void)args.QueryInterface(ICoreWebView2ProcessFailedEventArgs2::iid,
                            reinterpret_cast<void**>(detailed.put()));
  if (detailed) {
    COREWEBVIEW2_PROCESS_FAILED_REASON reason = -1;
    if (SUCCEEDED(detailed->get_Reason(&reason))) failure.process_failed_reason = reason;
    int exit_code = 0;
    if (SUCCEEDED(detailed->get_ExitCode(&exit_code))) failure.exit_code = exit_code;
    LPWSTR description = nullptr;
    if (SUCCEEDED(detailed->get_ProcessDescription(&description)) && description != nullptr) {
      failure.process_description = take_runtime_string(description);
    }
  }
  if (kind == process_failed_kind_browser_exited) {
    const bool clean = failure.exit_code && *failure.exit_code == 0;
    failure.kind = clean ? WebviewFailureKind::browser_process_exited
                         : WebviewFailureKind::browser_process_crashed;
    failure.detail =
        failure.exit_code ? "exit code " + std::to_string(*failure.exit_code) : "browser ended";
  } else {
    failure.kind = WebviewFailureKind::page_crashed;
    failure.webview_label = label;
    failure.detail =
        kind == render_unresponsive ? "renderer process unresponsive" : "renderer process ended";
  }
  return failure;
}

// The handlers a page's runtime objects call, on the host thread.
core::Status attach_page_events(const std::shared_ptr<Runtime>& owner,
                                const std::shared_ptr<Page>& target) {
  EventRegistrationToken token;
  std::weak_ptr<Runtime> weak_runtime = owner;
  std::weak_ptr<Page> weak_page = target;

  auto on_request = make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebResourceRequestedEventArgs*>(
      [weak_runtime, weak_page](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        auto runtime = weak_runtime.lock();
        auto page = weak_page.lock();
        if (!runtime || !page || page->closed.load() || args == nullptr) return S_OK;
        ComRef<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
        PageResponse response;
        if (auto read = windows::read_page_request(*request.get()); !read) {
          response = PageResponse{400, {{"Content-Type", "text/plain"}}, read.error()};
        } else {
          try {
            response = page->options.on_page_request(*read);
          } catch (...) {
            response = PageResponse{500, {{"Content-Type", "text/plain"}}, "page handler failed"};
          }
        }
        auto made = windows::make_page_response(*runtime->environment.get(), response);
        if (!made) return E_FAIL;
        return args->put_Response(made->get());
      });
  if (const HRESULT hr = target->view->add_WebResourceRequested(on_request.get(), &token);
      FAILED(hr)) {
    return core::fail(hresult_failure("add_WebResourceRequested", hr));
  }
  const std::wstring filter = to_wide(std::string(application_origin) + "/*");
  if (const HRESULT hr = target->view->AddWebResourceRequestedFilter(filter.c_str(), all_resources);
      FAILED(hr)) {
    return core::fail(hresult_failure("AddWebResourceRequestedFilter", hr));
  }

  auto on_message = make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>(
      [weak_runtime, weak_page](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto runtime = weak_runtime.lock();
        auto page = weak_page.lock();
        if (!runtime || !page || args == nullptr) return S_OK;
        LPWSTR text = nullptr;
        // Only the bridge's texts are messages; anything else a page posts is not.
        if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return S_OK;
        PageMessage message;
        message.text = take_runtime_string(text);
        LPWSTR source = nullptr;
        if (SUCCEEDED(args->get_Source(&source))) message.url = take_runtime_string(source);
        message.origin = windows::document_origin(message.url);
        // The program's own pages hand over what a person dropped on them.
        if (auto drop = windows::read_file_drop(*args, message.text)) {
          if (page->options.on_file_drop && message.origin == application_origin)
            deliver(runtime, page,
                    [page, drop = std::move(*drop)] { page->options.on_file_drop(drop); });
          return S_OK;
        }
        if (!page->options.on_message) return S_OK;
        deliver(runtime, page,
                [page, message = std::move(message)] { page->options.on_message(message); });
        return S_OK;
      });
  if (const HRESULT hr = target->view->add_WebMessageReceived(on_message.get(), &token);
      FAILED(hr)) {
    return core::fail(hresult_failure("add_WebMessageReceived", hr));
  }

  auto on_starting = make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                  ICoreWebView2NavigationStartingEventArgs*>(
      [weak_runtime, weak_page](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        auto runtime = weak_runtime.lock();
        auto page = weak_page.lock();
        if (!runtime || !page || args == nullptr || !page->options.on_navigation_starting) {
          return S_OK;
        }
        LPWSTR uri = nullptr;
        if (FAILED(args->get_Uri(&uri))) return S_OK;
        deliver(runtime, page, [page, url = take_runtime_string(uri)] {
          page->options.on_navigation_starting(url);
        });
        return S_OK;
      });
  if (const HRESULT hr = target->view->add_NavigationStarting(on_starting.get(), &token);
      FAILED(hr)) {
    return core::fail(hresult_failure("add_NavigationStarting", hr));
  }

  auto on_completed = make_handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationCompletedEventArgs*>(
      [weak_runtime, weak_page](ICoreWebView2* sender,
                                ICoreWebView2NavigationCompletedEventArgs* args) {
        auto runtime = weak_runtime.lock();
        auto page = weak_page.lock();
        if (!runtime || !page || args == nullptr || sender == nullptr ||
            !page->options.on_page_load) {
          return S_OK;
        }
        BOOL success = FALSE;
        if (FAILED(args->get_IsSuccess(&success)) || !success) return S_OK;
        LPWSTR source = nullptr;
        if (FAILED(sender->get_Source(&source))) return S_OK;
        deliver(runtime, page,
                [page, url = take_runtime_string(source)] { page->options.on_page_load(url); });
        return S_OK;
      });
  if (const HRESULT hr = target->view->add_NavigationCompleted(on_completed.get(), &token);
      FAILED(hr)) {
    return core::fail(hresult_failure("add_NavigationCompleted", hr));
  }

  auto on_failed = make_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                ICoreWebView2ProcessFailedEventArgs*>(
      [weak_runtime, weak_page](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        auto runtime = weak_runtime.lock();
        auto page = weak_page.lock();
        if (!runtime || !page || args == nullptr) return S_OK;
        WebviewFailure failure = process_failure(page->options.label, *args);
        if (failure.kind != WebviewFailureKind::page_crashed) {
          // Every page hears of it; the environment reports it once.
          if (runtime->browser_gone.exchange(true)) return S_OK;
        }
        runtime->report(std::move(failure));
        return S_OK;
      });
  // A page the runtime will not watch still opens; the program is told.
  if (const HRESULT hr = target->view->add_ProcessFailed(on_failed.get(), &token); FAILED(hr)) {
    target->unwatched = hresult_failure("add_ProcessFailed", hr);
  }
  return {};
}

core::Status apply_settings(ICoreWebView2& view) {
  ComRef<ICoreWebView2Settings> settings;
  if (const HRESULT hr = view.get_Settings(settings.put()); FAILED(hr) || !settings) {
    return core::fail(hresult_failure("get_Settings", hr));
  }
  // Pages script and message; the runtime's own chrome (status bar, zoom
  // keys, host objects) stays out of the program's windows.
  const std::pair<HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*)(BOOL), BOOL> wanted[] = {
      {&ICoreWebView2Settings::put_IsScriptEnabled, TRUE},
      {&ICoreWebView2Settings::put_IsWebMessageEnabled, TRUE},
      {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE},
      {&ICoreWebView2Settings::put_IsZoomControlEnabled, FALSE},
      {&ICoreWebView2Settings::put_AreHostObjectsAllowed, FALSE},
  };
  for (const auto& [setter, value] : wanted) {
    if (const HRESULT hr = (settings.get()->*setter)(value); FAILED(hr)) {
      return core::fail(hresult_failure("apply the webview settings", hr));
    }
  }
  return {};
}

HWND make_host_window(const WebviewOptions& options) {
  if (!register_host_window_class()) return nullptr;
  const WebviewBounds bounds = options.bounds.value_or(WebviewBounds{0, 0, 800, 600});
  const DWORD style = options.window_decorations ? WS_OVERLAPPEDWINDOW
                      : options.window_resizable ? WS_POPUP | WS_THICKFRAME
                                                 : WS_POPUP;
  RECT frame{0, 0, bounds.x + bounds.width, bounds.y + bounds.height};
  // A window without decorations is all client area, its sizing border included.
  if (options.window_decorations) ::AdjustWindowRectEx(&frame, style, FALSE, 0);
  const std::wstring title =
      to_wide(options.window_title.empty() ? options.label : options.window_title);
  return ::CreateWindowExW(0, host_window_class, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

class WindowsWebview final : public Webview {
 public:
  WindowsWebview(std::shared_ptr<Runtime> runtime, std::shared_ptr<Page> page)
      : runtime_(std::move(runtime)), page_(std::move(page)) {}
  ~WindowsWebview() override { (void)close(); }

  const std::string& label() const override { return page_->options.label; }

  core::Status navigate(std::string_view url) override {
    return on_view("navigate", [url = std::wstring(to_wide(url))](ICoreWebView2& view) {
      const HRESULT hr = view.Navigate(url.c_str());
      return SUCCEEDED(hr) ? core::Status{} : core::fail(hresult_failure("Navigate", hr));
    });
  }

  core::Status add_initialization_script(std::string_view script) override {
    return on_view(
        "add initialization script", [script = std::wstring(to_wide(script))](ICoreWebView2& view) {
          const HRESULT hr = view.AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
          return SUCCEEDED(hr)
                     ? core::Status{}
                     : core::fail(hresult_failure("AddScriptToExecuteOnDocumentCreated", hr));
        });
  }

  core::Status post_message(std::string_view text) override { return post_message_to({}, text); }

  core::Status post_message_to(std::string_view document, std::string_view text) override {
    // The runtime's channel reaches the main frame's current document only.
    if (!document.empty()) {
      return core::fail("webview " + label() + " has no document " + std::string(document));
    }
    TRY(check_page("post message"));
    auto page = page_;
    const bool posted = runtime_->host->post([page, text = std::wstring(to_wide(text))] {
      if (!page->closed.load() && page->view)
        (void)page->view->PostWebMessageAsString(text.c_str());
    });
    if (!posted) return core::fail("post message: the webview runtime has ended");
    return {};
  }

  // One web message: a JSON array of the texts, which the bridge hands to
  // the page in turn.
  core::Status post_messages_then_to(std::span<const std::string> texts, std::string_view document,
                                     std::string_view text) override {
    bool valid = core::is_valid_utf8(text);
    for (const std::string& each : texts) valid = valid && core::is_valid_utf8(each);
    if (!document.empty() || !valid) return Webview::post_messages_then_to(texts, document, text);
    TRY(check_page("post message"));
    std::string array = "[";
    for (const std::string& each : texts) {
      core::append_json_utf8_string(array, each);
      array += ',';
    }
    core::append_json_utf8_string(array, text);
    array += ']';
    auto page = page_;
    const bool posted = runtime_->host->post([page, json = std::wstring(to_wide(array))] {
      if (!page->closed.load() && page->view) (void)page->view->PostWebMessageAsJson(json.c_str());
    });
    if (!posted) return core::fail("post message: the webview runtime has ended");
    return {};
  }

  void evaluate_script(std::string_view script,
                       std::function<void(core::Result<std::string>)> done) override {
    auto runtime = runtime_;
    auto page = page_;
    auto answer = [runtime, page, done](core::Result<std::string> result) {
      runtime->callbacks->post([done, result = std::move(result)]() mutable {
        if (done) done(std::move(result));
      });
    };
    if (auto open = check_page("evaluate script"); !open) return answer(core::fail(open.error()));
    const bool posted = runtime->host->post([page, answer, script = std::wstring(to_wide(script))] {
      if (page->closed.load() || !page->view) return answer(core::fail("webview closed"));
      auto completed = make_handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
          [answer](HRESULT error, LPCWSTR json) {
            if (FAILED(error)) {
              answer(core::fail(hresult_failure("ExecuteScript", error)));
            } else {
              answer(json != nullptr ? windows::from_wide(json) : std::string("null"));
            }
            return S_OK;
          });
      if (const HRESULT hr = page->view->ExecuteScript(script.c_str(), completed.get());
          FAILED(hr)) {
        answer(core::fail(hresult_failure("ExecuteScript", hr)));
      }
    });
    if (!posted) answer(core::fail("evaluate script: the webview runtime has ended"));
  }

  core::Status set_visible(bool visible) override {
    return on_page("set visible", [visible](Page& page) -> core::Status {
      if (const HRESULT hr = page.controller->put_IsVisible(visible ? TRUE : FALSE); FAILED(hr)) {
        return core::fail(hresult_failure("put_IsVisible", hr));
      }
      ::ShowWindow(page.window, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
      return core::Status{};
    });
  }

  core::Status set_bounds(const WebviewBounds& bounds) override {
    return on_page("set bounds", [bounds](Page& page) -> core::Status {
      if (const HRESULT hr = page.controller->put_Bounds(to_rect(bounds)); FAILED(hr)) {
        return core::fail(hresult_failure("put_Bounds", hr));
      }
      return core::Status{};
    });
  }

  void set_memory_usage_target(MemoryUsageTargetLevel level, MemoryUsageTargetDone done) override {
    auto runtime = runtime_;
    auto page = page_;
    auto answer = [runtime, done](HRESULT hr, std::string message) {
      runtime->callbacks->post([done, hr, message = std::move(message)] {
        if (!done) return;
        if (SUCCEEDED(hr)) return done({});
        done(core::fail(WebviewCallFailure{static_cast<std::uint32_t>(hr), message}));
      });
    };
    const bool posted = runtime->host->post([page, level, answer] {
      if (page->closed.load() || !page->view) {
        return answer(E_ABORT, "webview " + page->options.label + " is closed");
      }
      // Runtimes before 1.0.1823 have no target: the query says so.
      auto target = page->view.query<ICoreWebView2_19>();
      if (!target) {
        return answer(E_NOINTERFACE, "the webview runtime's memory usage target is not available");
      }
      const HRESULT hr = target->put_MemoryUsageTargetLevel(level == MemoryUsageTargetLevel::low
                                                                ? memory_usage_target_level_low
                                                                : memory_usage_target_level_normal);
      answer(hr, SUCCEEDED(hr) ? std::string() : hresult_failure("put_MemoryUsageTargetLevel", hr));
    });
    if (!posted) answer(E_ABORT, "set the memory usage target: the webview runtime has ended");
  }

  core::Result<void, WebviewCallFailure> call_devtools_protocol_method(
      std::string_view method, std::string_view params_json, DevtoolsProtocolDone done) override {
    auto runtime = runtime_;
    auto page = page_;
    auto called = runtime->on_host<std::uint32_t>(
        "call DevTools protocol method",
        [runtime, page, done, method = std::wstring(to_wide(method)),
         params = std::wstring(to_wide(params_json))]() -> core::Result<std::uint32_t> {
          if (page->closed.load() || !page->view) return static_cast<std::uint32_t>(E_ABORT);
          auto completed =
              make_handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT,
                           LPCWSTR>([runtime, done](HRESULT error, LPCWSTR json) {
                runtime->callbacks->post(
                    [done, error, text = json != nullptr ? windows::from_wide(json) : ""] {
                      if (done) done(static_cast<std::uint32_t>(error), text);
                    });
                return S_OK;
              });
          return static_cast<std::uint32_t>(page->view->CallDevToolsProtocolMethod(
              method.c_str(), params.c_str(), completed.get()));
        });
    if (!called)
      return core::fail(WebviewCallFailure{static_cast<std::uint32_t>(E_FAIL), called.error()});
    if (FAILED(static_cast<HRESULT>(*called))) {
      return core::fail(WebviewCallFailure{
          *called, hresult_failure("CallDevToolsProtocolMethod", static_cast<HRESULT>(*called))});
    }
    return {};
  }

  std::uintptr_t native_window() const override {
    return reinterpret_cast<std::uintptr_t>(page_->window);
  }

  std::optional<std::string> process_failures_unwatched() const override {
    return page_->unwatched;
  }

  core::Status close() override {
    if (page_->closed.load()) return {};
    auto page = page_;
    auto closed = runtime_->on_host<void>("close webview", [page]() -> core::Status {
      page->close_on_host();
      return {};
    });
    page_->closed.store(true);
    return closed;
  }

  core::Status set_background(const WebviewColor& color) {
    return on_page("set default background colour", [color](Page& page) -> core::Status {
      auto second = page.controller.query<ICoreWebView2Controller2>();
      if (!second) {
        return core::fail("webview " + page.options.label + " keeps its default background: " +
                          hresult_error_text(static_cast<HResult>(E_NOINTERFACE)));
      }
      const COREWEBVIEW2_COLOR value{color.alpha, color.red, color.green, color.blue};
      if (const HRESULT hr = second->put_DefaultBackgroundColor(value); FAILED(hr)) {
        return core::fail(hresult_failure("put_DefaultBackgroundColor", hr));
      }
      return core::Status{};
    });
  }

  core::Result<std::string> capture_png() {
    TRY(check_page("capture page"));
    struct Shot {
      std::promise<core::Result<std::string>> result;
      ComRef<IStream> stream;
    };
    auto shot = std::make_shared<Shot>();
    auto answer = shot->result.get_future();
    auto page = page_;
    const bool posted = runtime_->host->post([page, shot] {
      auto fail = [&](std::string text) { shot->result.set_value(core::fail(std::move(text))); };
      if (page->closed.load() || !page->view) return fail("capture page: webview closed");
      shot->stream = ComRef<IStream>::adopt(::SHCreateMemStream(nullptr, 0));
      if (!shot->stream) return fail("capture page: out of memory");
      auto completed =
          make_handler<ICoreWebView2CapturePreviewCompletedHandler, HRESULT>([shot](HRESULT error) {
            if (FAILED(error)) {
              shot->result.set_value(core::fail(hresult_failure("CapturePreview", error)));
              return S_OK;
            }
            std::string png;
            LARGE_INTEGER start{};
            (void)shot->stream->Seek(start, STREAM_SEEK_SET, nullptr);
            char chunk[16384];
            ULONG read = 0;
            while (SUCCEEDED(shot->stream->Read(chunk, sizeof(chunk), &read)) && read > 0) {
              png.append(chunk, read);
            }
            shot->result.set_value(std::move(png));
            return S_OK;
          });
      if (const HRESULT hr =
              page->view->CapturePreview(png_format, shot->stream.get(), completed.get());
          FAILED(hr)) {
        fail(hresult_failure("CapturePreview", hr));
      }
    });
    if (!posted) return core::fail("capture page: the webview runtime has ended");
    if (answer.wait_for(runtime_->options.operation_timeout) != std::future_status::ready) {
      return core::fail("capture page: no answer from the webview runtime");
    }
    return answer.get();
  }

 private:
  core::Status check_page(std::string_view what) const {
    TRY(runtime_->check_open(what));
    if (page_->closed.load()) return core::fail("webview " + label() + " is closed");
    return {};
  }

  core::Status on_page(std::string what, std::function<core::Status(Page&)> body) {
    TRY(check_page(what));
    auto page = page_;
    return runtime_->on_host<void>(what, [page, body = std::move(body), label = label()] {
      if (page->closed.load() || !page->controller) {
        return core::Status(core::fail("webview " + label + " is closed"));
      }
      return body(*page);
    });
  }

  core::Status on_view(std::string what, std::function<core::Status(ICoreWebView2&)> body) {
    return on_page(std::move(what),
                   [body = std::move(body)](Page& page) { return body(*page.view.get()); });
  }

  std::shared_ptr<Runtime> runtime_;
  std::shared_ptr<Page> page_;
};

// Creates the page's controller and brings it to its first navigation; done
// runs once, on the host thread.
void start_page(const std::shared_ptr<Runtime>& runtime, const std::shared_ptr<Page>& page,
                std::function<void(core::Status)> done) {
  page->window = make_host_window(page->options);
  if (page->window == nullptr) {
    return done(core::fail(
        hresult_failure("create the webview window", HRESULT_FROM_WIN32(::GetLastError()))));
  }
  auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                              ICoreWebView2Controller*>(
      [runtime, page, done](HRESULT error, ICoreWebView2Controller* controller) {
        if (FAILED(error) || controller == nullptr) {
          done(core::fail(hresult_failure("CreateCoreWebView2Controller", error)));
          return S_OK;
        }
        page->controller = ComRef<ICoreWebView2Controller>::share(controller);
        if (const HRESULT hr = controller->get_CoreWebView2(page->view.put());
            FAILED(hr) || !page->view) {
          done(core::fail(hresult_failure("get_CoreWebView2", hr)));
          return S_OK;
        }
        if (auto set = apply_settings(*page->view.get()); !set) {
          done(set);
          return S_OK;
        }
        if (auto attached = attach_page_events(runtime, page); !attached) {
          done(attached);
          return S_OK;
        }
        const WebviewBounds bounds = page->options.bounds.value_or(WebviewBounds{0, 0, 800, 600});
        (void)controller->put_Bounds(to_rect(bounds));
        (void)controller->put_IsVisible(page->options.visible ? TRUE : FALSE);
        ::SetWindowLongPtrW(page->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller));
        if (page->options.visible) ::ShowWindow(page->window, SW_SHOWNOACTIVATE);

        // The scripts go in first; the first navigation starts once the
        // runtime has taken every one of them.
        std::vector<std::string> scripts{bridge_script(), windows::file_drop_script()};
        for (const auto& script : page->options.initialization_scripts) scripts.push_back(script);
        auto remaining = std::make_shared<std::size_t>(scripts.size());
        auto first_error = std::make_shared<HRESULT>(S_OK);
        auto navigate = [page, done, remaining, first_error](HRESULT added) {
          if (FAILED(added) && SUCCEEDED(*first_error)) *first_error = added;
          if (--*remaining != 0) return;
          if (FAILED(*first_error)) {
            return done(
                core::fail(hresult_failure("AddScriptToExecuteOnDocumentCreated", *first_error)));
          }
          const std::wstring url = to_wide(page->options.url);
          if (page->options.url.empty()) return done({});
          const HRESULT hr = page->view->Navigate(url.c_str());
          done(SUCCEEDED(hr) ? core::Status{} : core::fail(hresult_failure("Navigate", hr)));
        };
        for (const auto& script : scripts) {
          auto taken =
              make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                           HRESULT, LPCWSTR>([navigate](HRESULT added, LPCWSTR) {
                navigate(added);
                return S_OK;
              });
          const std::wstring text = to_wide(script);
          if (const HRESULT hr =
                  page->view->AddScriptToExecuteOnDocumentCreated(text.c_str(), taken.get());
              FAILED(hr)) {
            navigate(hr);
          }
        }
        return S_OK;
      });
  if (const HRESULT hr =
          runtime->environment->CreateCoreWebView2Controller(page->window, created.get());
      FAILED(hr)) {
    done(core::fail(hresult_failure("CreateCoreWebView2Controller", hr)));
  }
}

class WindowsEnvironment final : public WebviewEnvironment {
 public:
  explicit WindowsEnvironment(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}
  ~WindowsEnvironment() override { (void)close(); }

  core::Result<std::shared_ptr<Webview>> create_webview(WebviewOptions options) override {
    TRY(runtime_->check_open("create webview " + options.label));
    if (!options.on_page_request) return core::fail("create webview: a page handler is required");
    if (runtime_->host->on_thread()) {
      return core::fail("create webview: not from the webview runtime's own thread");
    }
    auto page = std::make_shared<Page>();
    page->options = std::move(options);
    auto started = std::make_shared<std::promise<core::Status>>();
    auto answer = started->get_future();
    auto runtime = runtime_;
    const bool posted = runtime->host->post([runtime, page, started] {
      auto once = std::make_shared<std::once_flag>();
      start_page(runtime, page, [started, once](core::Status status) {
        std::call_once(*once, [&] { started->set_value(std::move(status)); });
      });
    });
    if (!posted) return core::fail("create webview: the webview runtime has ended");
    const std::string what = "create webview " + page->options.label;
    if (answer.wait_for(runtime->options.creation_timeout) != std::future_status::ready) {
      (void)runtime->host->post([page] { page->close_on_host(); });
      return core::fail(what + ": no answer from the webview runtime within " +
                        std::to_string(runtime->options.creation_timeout.count()) + " ms");
    }
    if (auto status = answer.get(); !status) {
      (void)runtime->host->post([page] { page->close_on_host(); });
      return core::fail(what + ": " + status.error());
    }
    {
      std::lock_guard lock(runtime->pages_mutex);
      runtime->pages.push_back(page);
    }
    return std::shared_ptr<Webview>(std::make_shared<WindowsWebview>(runtime, page));
  }

  core::Result<std::vector<BrowserProcess>> process_ids() override {
    TRY(runtime_->check_open("list the webview processes"));
    std::vector<std::shared_ptr<Page>> pages = live_pages();
    return runtime_->on_host<std::vector<BrowserProcess>>(
        "list the webview processes", [pages]() -> core::Result<std::vector<BrowserProcess>> {
          std::vector<BrowserProcess> processes;
          for (const auto& page : pages) {
            UINT32 pid = 0;
            if (page->closed.load() || !page->view) continue;
            if (SUCCEEDED(page->view->get_BrowserProcessId(&pid)) && pid != 0) {
              processes.push_back({pid, "browser"});
              break;
            }
          }
          return processes;
        });
  }

  core::Status close() override {
    if (runtime_->closed.exchange(true)) return {};
    std::vector<std::shared_ptr<Page>> pages = live_pages();
    auto runtime = runtime_;
    (void)runtime->host->call<void>(
        [runtime, pages]() -> core::Status {
          for (const auto& page : pages) page->close_on_host();
          runtime->environment.reset();
          return {};
        },
        runtime->options.operation_timeout, "close the webview environment");
    runtime->callbacks->stop();
    runtime->host->stop();
    return {};
  }

 private:
  std::vector<std::shared_ptr<Page>> live_pages() {
    std::vector<std::shared_ptr<Page>> pages;
    std::lock_guard lock(runtime_->pages_mutex);
    for (const auto& weak : runtime_->pages) {
      if (auto page = weak.lock()) pages.push_back(std::move(page));
    }
    return pages;
  }

  std::shared_ptr<Runtime> runtime_;
};

// Loads the runtime's entry library from its folder and asks it for an
// environment; done runs once, on the host thread.
void start_runtime(const std::shared_ptr<Runtime>& runtime, const WebviewRuntimeLocation& location,
                   std::function<void(core::Status)> done) {
  const std::wstring library_path = to_wide(location.folder) + L"\\" + runtime_entry_library;
  // The folder's own dependencies load beside it.
  HMODULE library =
      ::LoadLibraryExW(library_path.c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (library == nullptr) {
    return done(core::fail(std::string(webview_runtime_missing_text) + ": " +
                           hresult_failure("load \"" + windows::from_wide(library_path) + "\"",
                                           HRESULT_FROM_WIN32(::GetLastError()))));
  }
  // The runtime keeps threads of its own in the library: it stays loaded.
  auto entry = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFunction>(
      reinterpret_cast<void*>(::GetProcAddress(library, runtime_entry_name)));
  if (entry == nullptr) {
    return done(core::fail(std::string(webview_runtime_missing_text) + ": \"" +
                           windows::from_wide(library_path) + "\" has no " + runtime_entry_name));
  }
  std::string arguments;
  for (const auto& argument : runtime->options.browser_arguments) {
    if (!arguments.empty()) arguments += ' ';
    arguments += argument;
  }
  auto options =
      ComRef<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(to_wide(arguments)));
  (void)options->put_TargetCompatibleBrowserVersion(target_browser_version);
  auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                              ICoreWebView2Environment*>(
      [runtime, done](HRESULT error, ICoreWebView2Environment* environment) {
        if (FAILED(error) || environment == nullptr) {
          done(core::fail(hresult_failure("CreateCoreWebView2Environment", error)));
          return S_OK;
        }
        runtime->environment = ComRef<ICoreWebView2Environment>::share(environment);
        done({});
        return S_OK;
      });
  const std::wstring folder = runtime->options.user_data_folder.wstring();
  // The runtime's kind: 1 for a fixed-version folder the program names, 0 for
  // an installed (Evergreen) one.
  const int kind = location.kind == WebviewRuntimeKind::fixed_version ? 1 : 0;
  if (const HRESULT hr = entry(true, kind, folder.c_str(), options.get(), created.get());
      FAILED(hr)) {
    done(core::fail(hresult_failure("CreateCoreWebView2Environment", hr)));
  }
}

}  // namespace

core::Result<std::shared_ptr<WebviewEnvironment>> create_webview_environment(
    WebviewEnvironmentOptions options) {
  auto location = locate_webview_runtime(windows::system_webview_runtime_probe());
  if (!location) return core::fail(location.error());
  std::error_code made;
  std::filesystem::create_directories(options.user_data_folder, made);
  if (made) {
    return core::fail("create the webview user-data folder \"" + options.user_data_folder.string() +
                      "\": " + made.message());
  }
  auto runtime = std::make_shared<Runtime>();
  runtime->options = std::move(options);
  runtime->host = std::make_unique<TaskThread>("webview-host", true);
  runtime->callbacks = std::make_unique<TaskThread>("webview-callbacks", false);
  auto started = std::make_shared<std::promise<core::Status>>();
  auto answer = started->get_future();
  const bool posted = runtime->host->post([runtime, location = *location, started] {
    auto once = std::make_shared<std::once_flag>();
    start_runtime(runtime, location, [started, once](core::Status status) {
      std::call_once(*once, [&] { started->set_value(std::move(status)); });
    });
  });
  if (!posted) return core::fail("start the webview runtime: its thread has ended");
  if (answer.wait_for(runtime->options.creation_timeout) != std::future_status::ready) {
    runtime->closed.store(true);
    return core::fail("start the webview runtime: no answer within " +
                      std::to_string(runtime->options.creation_timeout.count()) + " ms");
  }
  if (auto status = answer.get(); !status) {
    runtime->closed.store(true);
    runtime->callbacks->stop();
    runtime->host->stop();
    return core::fail(status.error());
  }
  return std::shared_ptr<WebviewEnvironment>(std::make_shared<WindowsEnvironment>(runtime));
}

// WebView2 keeps its own folder; nothing goes before it.
std::unique_ptr<WebviewFolderPreparation> prepare_webview_folder(const std::filesystem::path&) {
  return std::make_unique<WebviewFolderPreparation>();
}

void create_webview_environment_async(
    WebviewEnvironmentOptions options,
    std::function<void(core::Result<std::shared_ptr<WebviewEnvironment>>)> done) {
  std::thread([options = std::move(options), done = std::move(done)]() mutable {
    auto environment = create_webview_environment(std::move(options));
    if (done) done(std::move(environment));
  }).detach();
}

core::Status set_webview_default_background(Webview& webview, const WebviewColor& color) {
  auto* windows_webview = dynamic_cast<WindowsWebview*>(&webview);
  if (windows_webview == nullptr) {
    return core::fail("webview " + webview.label() + " keeps its default background");
  }
  return windows_webview->set_background(color);
}

namespace windows {

core::Result<std::string> capture_webview_png(Webview& webview) {
  auto* windows_webview = dynamic_cast<WindowsWebview*>(&webview);
  if (windows_webview == nullptr) {
    return core::fail("webview " + webview.label() + " is not a WebView2 page");
  }
  return windows_webview->capture_png();
}

}  // namespace windows
}  // namespace platform
