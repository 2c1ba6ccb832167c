// The webview port: the shell codes against this header (the fake webview implements it too).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/result.h"

// Web content hosted by the system's browser runtime (Windows: WebView2; the
// stand-in: Chromium over its DevTools pipe). An environment is one browser
// runtime per user-data folder; webviews are pages created in it.
//
// Threads: callbacks never run on the caller's thread nor inline in a port call.
// - Page requests (on_page_request) run on the environment's page threads,
//   several at once (a port may serve them one at a time), so the handler must
//   be safe to call from several threads together. It must answer from memory
//   and must not call the port's blocking methods (the page it serves may be
//   what they wait for).
// - Everything else (page messages, failures, evaluation results) runs on the
//   environment's callback thread, one at a time, in the order the browser sent
//   it. These callbacks may call any port method, including blocking ones; they
//   should not block for long, since later callbacks wait for them.
// - Asynchronous environment creation answers on a thread of its own.
// Blocking methods wait at most the environment's operation time-out and then
// fail; none of them hangs when the browser has gone. After close() no further
// callback runs.
namespace platform {

// The one origin the application's own pages are served from. Every request to
// it goes to the page-scheme handler; nothing of it is read from disk.
inline constexpr std::string_view application_origin = "http://velquist.localhost";

// The page-side names the port installs in every document:
//   window.__VELQUIST_IPC_POST__(text)   sends text to native (on_message);
//   window.__VELQUIST_IPC_RECEIVE__       a function the page assigns; post_message
//                                         calls it with the text. Posts made while
//                                         it is unset are dropped.
//   window.__VELQUIST_IPC_POST_BYTES__(text, bytes)
//                                         where the port has it (a port that
//                                         carries bytes, in the application's
//                                         top documents): sends text with bytes
//                                         (an ArrayBuffer or a view) beside it;
//                                         post_message_with_bytes_to calls the
//                                         receive function with text and an
//                                         ArrayBuffer.
//   window.__VELQUIST_IPC_STARTED__()    where the port has it (the application's
//                                         top documents): the page says its start
//                                         is over; what the port leaves out of a
//                                         page's start is set up from the page's
//                                         next idle moment. Returns a promise that
//                                         settles once that is done.
// Frames the browser runs in a process of their own (sandboxed, cross-site)
// may lack __VELQUIST_IPC_POST__; those that have it report their own origin.
inline constexpr std::string_view page_post_function_name = "__VELQUIST_IPC_POST__";
inline constexpr std::string_view page_receive_function_name = "__VELQUIST_IPC_RECEIVE__";
inline constexpr std::string_view page_post_bytes_function_name = "__VELQUIST_IPC_POST_BYTES__";
inline constexpr std::string_view page_started_function_name = "__VELQUIST_IPC_STARTED__";

inline constexpr std::int64_t default_operation_timeout_ms = 15000;
// Starting a browser or a page can take long on a loaded machine; still bounded.
inline constexpr std::int64_t default_creation_timeout_ms = 120000;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A request the page made to the application origin.
struct PageRequest {
  std::string method;  // "GET", "POST", ...
  std::string url;     // full URL, e.g. "http://velquist.localhost/index.html?x#y" (no fragment)
  HttpHeaders headers;
  std::string body;  // bytes; empty when the request has none
};

struct PageResponse {
  int status = 200;
  HttpHeaders headers;  // e.g. Content-Type, Content-Security-Policy
  std::string body;     // bytes
};

// Answers every request to application_origin. Runs on a page thread, maybe
// beside another request's call.
using PageRequestHandler = std::function<PageResponse(const PageRequest&)>;

// A message the page sent with __VELQUIST_IPC_POST__. The origin and URL are the
// browser's record of the calling document, not anything the page claims, so
// the shell can refuse pages that are not on application_origin.
struct PageMessage {
  std::string text;
  std::string origin;      // "http://velquist.localhost", "null" for data: and opaque origins
  std::string url;         // the calling document's URL
  bool main_frame = true;  // false when an embedded frame called
  // The calling document, for post_message_to; empty when the port cannot tell.
  std::string document;
  // The bytes sent beside the text with __VELQUIST_IPC_POST_BYTES__.
  std::optional<std::string> bytes = std::nullopt;
};

using PageMessageHandler = std::function<void(const PageMessage&)>;

// The main frame committed a new document (a navigation, a reload): its URL.
// Runs on the callback thread after that document's initialisation scripts
// ran, so a script evaluated from it reaches the new document.
using PageLoadHandler = std::function<void(const std::string& url)>;

// The main frame is about to navigate to a new document at url (not a move
// within the document). Runs on the callback thread, before the page-load
// handler of the document it brings; the navigation goes on whatever it does.
using NavigationStartingHandler = std::function<void(const std::string& url)>;

// Files a person dropped on the page from outside the program (a file
// manager's drag), in the order the system gave them. Only the drop itself is
// reported: entering, hovering and leaving are not. Runs on the callback
// thread. The page itself sees no drop of these files.
struct FileDrop {
  std::vector<std::filesystem::path> paths;
  std::int32_t x = 0;  // physical pixels, relative to the webview
  std::int32_t y = 0;
};

using FileDropHandler = std::function<void(const FileDrop&)>;

// A change the browser refused after the call that asked for it returned.
using WebviewLateFailure = std::function<void(const std::string& error)>;

enum class WebviewFailureKind {
  browser_process_exited,   // the browser process ended by itself with exit code 0
  browser_process_crashed,  // it ended with a signal or a non-zero exit code, or its pipe broke
  page_crashed,             // one webview's renderer process ended; the others live on
};

// "browser-process-exited", "browser-process-crashed", "page-crashed".
std::string_view webview_failure_kind_text(WebviewFailureKind kind);

struct WebviewFailure {
  WebviewFailureKind kind = WebviewFailureKind::browser_process_crashed;
  std::string webview_label;  // the crashed page's label; empty for the browser process
  std::string detail;         // e.g. "killed by signal 9", "exit code 1"
  // The runtime's own account (WebView2's ProcessFailed arguments): the
  // failed process's kind and the reason as its raw codes, -1 when the runtime
  // gives none, and the exit code and process description when it has them.
  std::int32_t process_failed_kind = -1;
  std::int32_t process_failed_reason = -1;
  std::optional<std::int32_t> exit_code{};
  std::optional<std::string> process_description{};
};

// WebView2's process-failed kinds and reasons the stand-in reports.
inline constexpr std::int32_t process_failed_kind_browser_exited = 0;
inline constexpr std::int32_t process_failed_kind_render_exited = 1;
inline constexpr std::int32_t process_failed_reason_unexpected = 0;
inline constexpr std::int32_t process_failed_reason_terminated = 2;
inline constexpr std::int32_t process_failed_reason_crashed = 3;
inline constexpr std::int32_t process_failed_reason_launch_failed = 4;
inline constexpr std::int32_t process_failed_reason_out_of_memory = 5;

// After a browser-process failure every pending and later operation of the
// environment and its webviews fails; the shell recreates the environment.
using WebviewFailureHandler = std::function<void(const WebviewFailure&)>;

// Physical pixels, relative to the hosting window.
struct WebviewBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct BrowserProcess {
  std::uint32_t pid = 0;
  std::string kind;  // "browser", "renderer", "gpu", "utility", ...
};

// The runtime's memory usage target of a page (WebView2's levels).
enum class MemoryUsageTargetLevel : std::uint8_t { normal = 0, low = 1 };

// E_NOINTERFACE: the runtime has no memory usage target.
inline constexpr std::uint32_t hresult_no_interface = 0x80004002u;

struct WebviewCallFailure {
  std::uint32_t hresult = 0;
  std::string message;
};

using MemoryUsageTargetDone = std::function<void(core::Result<void, WebviewCallFailure>)>;

// A DevTools protocol call's completion: the runtime's error code (0 on
// success) and the method's result object as JSON text.
using DevtoolsProtocolDone = std::function<void(std::uint32_t error_code, std::string result_json)>;

struct WebviewOptions {
  std::string label;
  std::string url;  // first navigation, after the initialisation scripts are in place
  bool visible = true;
  std::optional<WebviewBounds> bounds;  // none: the runtime's default size
  std::uintptr_t parent_window =
      0;  // the hosting native window (Windows: HWND); 0: the port makes one
  // The window the port makes when there is no parent window: its label and title.
  std::string window_label;  // empty: the webview's label
  std::string window_title;
  bool window_decorations = true;  // false: the window it makes is a borderless pop-up
  // With window_decorations false: the pop-up has a sizing border at its edges
  // (its page still fills it), so a person resizes it by dragging them.
  bool window_resizable = false;
  std::vector<std::string>
      initialization_scripts;          // run in order before every document's own scripts
  PageRequestHandler on_page_request;  // required
  PageMessageHandler on_message;       // may be empty: messages are dropped
  // True: on_message runs on the port's own thread that reads the runtime's
  // messages, one thread hop sooner, and may run beside the other callbacks.
  // Such a handler must return at once: no blocking call, no port method that
  // waits, no lock that a waiting thread may hold. A port may keep to its
  // callback thread.
  bool on_message_never_blocks = false;
  PageLoadHandler on_page_load;                      // may be empty
  NavigationStartingHandler on_navigation_starting;  // may be empty
  FileDropHandler on_file_drop;                      // may be empty: drops are refused
};

// One page. Methods are thread-safe. Destroying the last reference closes it.
class Webview {
 public:
  virtual ~Webview() = default;

  virtual const std::string& label() const = 0;

  // Starts a navigation; returns once the browser has accepted it, not when the
  // page has loaded.
  virtual core::Status navigate(std::string_view url) = 0;

  // Adds a script that runs before the scripts of every later document.
  virtual core::Status add_initialization_script(std::string_view script) = 0;

  // Calls the page's __VELQUIST_IPC_RECEIVE__ with text. Does not wait.
  virtual core::Status post_message(std::string_view text) = 0;

  // The same for the document that sent a message (PageMessage::document),
  // an embedded frame's included: an answer reaches the caller and no later
  // document. Dropped once that document is gone; an empty document is the
  // main frame's current one.
  virtual core::Status post_message_to(std::string_view document, std::string_view text) = 0;

  // post_message_to of a text the caller gives up: a port that keeps a text
  // for the page (a large answer) takes this one instead of a copy.
  virtual core::Status post_owned_message_to(std::string_view document, std::string text) {
    return post_message_to(document, text);
  }

  // post_message of each of texts, then post_message_to of text, in one
  // message where the port can (this default posts them one by one): the
  // page's receive function gets them in this order. The texts still reach
  // the main frame's current document when the document is gone.
  virtual core::Status post_messages_then_to(std::span<const std::string> texts,
                                             std::string_view document, std::string_view text) {
    for (const std::string& each : texts) TRY(post_message(each));
    return post_message_to(document, text);
  }

  // Whether post_message_with_bytes_to carries bytes; a port that does not
  // leaves them to the text.
  virtual bool carries_bytes() const { return false; }

  // post_message_to with bytes beside the text: the page's receive function
  // gets the text and the bytes as an ArrayBuffer.
  virtual core::Status post_message_with_bytes_to(std::string_view document, std::string_view text,
                                                  std::string_view bytes) {
    (void)document;
    (void)text;
    (void)bytes;
    return core::fail("webview " + label() + " carries no bytes beside a message");
  }

  // Evaluates script in the current document. done (may be empty) receives the
  // result as JSON text ("null" for undefined) or the thrown error's
  // description; on the callback thread.
  virtual void evaluate_script(std::string_view script,
                               std::function<void(core::Result<std::string>)> done) = 0;

  virtual core::Status set_visible(bool visible) = 0;
  virtual core::Status set_bounds(const WebviewBounds& bounds) = 0;
  // The same without waiting for the browser to follow, for a caller that
  // must not stall on it: what can be refused at once is answered here, and a
  // failure the browser reports later goes to late (on a thread of the
  // port's; it should only record it). Changes still apply in call order.
  // A port whose calls do not wait on the browser keeps these defaults.
  virtual core::Status set_visible_without_waiting(bool visible, WebviewLateFailure late) {
    (void)late;
    return set_visible(visible);
  }
  virtual core::Status set_bounds_without_waiting(const WebviewBounds& bounds,
                                                  WebviewLateFailure late) {
    (void)late;
    return set_bounds(bounds);
  }
  // Lowers or restores the page's memory use. done runs on the callback
  // thread with the runtime's answer (hresult_no_interface when the runtime
  // lacks the call), or never, if the runtime never answers.
  virtual void set_memory_usage_target(MemoryUsageTargetLevel level,
                                       MemoryUsageTargetDone done) = 0;

  // Calls a DevTools protocol method of the page's target with parameters as
  // JSON text; fails with the call's HRESULT when the runtime refuses it.
  // done runs once on the callback thread when the call was taken.
  virtual core::Result<void, WebviewCallFailure> call_devtools_protocol_method(
      std::string_view method, std::string_view params_json, DevtoolsProtocolDone done) = 0;

  // The native window hosting the page (Windows: HWND); 0 when the port
  // cannot name one.
  virtual std::uintptr_t native_window() const { return 0; }

  // Why the page's process failures go unreported (the runtime refused the
  // registration); empty while they are watched. The page works all the same.
  virtual std::optional<std::string> process_failures_unwatched() const { return std::nullopt; }

  // Closes the page; later calls fail. Idempotent.
  virtual core::Status close() = 0;
};

struct WebviewEnvironmentOptions {
  std::filesystem::path user_data_folder;      // one environment per folder; created when missing
  std::vector<std::string> browser_arguments;  // extra command-line switches, "--name=value"
  WebviewFailureHandler on_failure;            // may be empty
  std::chrono::milliseconds operation_timeout{
      default_operation_timeout_ms};  // each later operation
  std::chrono::milliseconds creation_timeout{
      default_creation_timeout_ms};  // each step of starting and of create_webview
};

// The browser runtime of one user-data folder. Methods are thread-safe.
// Destroying the last reference ends the browser processes (webviews created in
// it fail from then on).
class WebviewEnvironment {
 public:
  virtual ~WebviewEnvironment() = default;

  // Blocks until the page exists with its scripts and handlers in place and its
  // first navigation has started.
  virtual core::Result<std::shared_ptr<Webview>> create_webview(WebviewOptions options) = 0;

  // The runtime's processes, browser process first.
  virtual core::Result<std::vector<BrowserProcess>> process_ids() = 0;

  // Ends the browser processes (politely, then by force after the time-out).
  // No failure is reported for this ending. Idempotent.
  virtual core::Status close() = 0;
};

// Starts the browser runtime for options.user_data_folder and waits until it
// answers. Fails with the runtime's reason (e.g. not installed).
core::Result<std::shared_ptr<WebviewEnvironment>> create_webview_environment(
    WebviewEnvironmentOptions options);

// What an environment's start does on its user-data folder before its browser
// may start and that can go earlier, begun on a thread of the port's (the
// stand-in: browsers a gone host left on the folder are ended, while nothing
// holds the folder). The next create_webview_environment on the folder waits
// for it and leaves it out. Destroying it waits for it. Only the process that
// will start the folder's browser may begin it (the single instance). A port
// with nothing to do returns an object that does nothing.
class WebviewFolderPreparation {
 public:
  virtual ~WebviewFolderPreparation() = default;
};
std::unique_ptr<WebviewFolderPreparation> prepare_webview_folder(
    const std::filesystem::path& user_data_folder);

// The same without blocking the caller; done runs once, on a backend thread.
void create_webview_environment_async(
    WebviewEnvironmentOptions options,
    std::function<void(core::Result<std::shared_ptr<WebviewEnvironment>>)> done);

}  // namespace platform
