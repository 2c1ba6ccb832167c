/*
 * Plays the WebView2 runtime's objects on top of a Chromium DevTools connection. make_environment
 * opens the socket; the Environment then creates a browser target, a Page and a Controller for
 * each request, and host calls on these become protocol commands sent with the page's session id.
 * Answers and events are posted to the UI thread, where the Environment routes an event to its
 * Page by session or target and the Page calls the registered handlers. The session map and the
 * list of live pages hold plain pointers, so a Page takes itself out of both as it ends. Work that
 * waits for an answer holds counted references instead.
 */
#include "tests/webview_runtime_double/page_objects.h"

#include <shlwapi.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "src/core/base64.h"
#include "tests/webview_runtime_double/call_record.h"
#include "tests/webview_runtime_double/event_args.h"
#include "tests/webview_runtime_double/resource_objects.h"
#include "tests/webview_runtime_double/runtime_window.h"
#include "tests/webview_runtime_double/ui_thread.h"

namespace webview_double {
namespace {

using core::Json;
using platform::windows::from_wide;
using platform::windows::to_wide;
using wv::ComObject;
using wv::ComRef;

// The page-side channel the runtime gives every document: postMessage to
// the host through a binding, and the host's messages as 'message' events.
constexpr char channel_binding[] = "__velquistDoublePost";
// A message with objects beside it: the objects wait in the page until the
// double has read each one's file path.
constexpr char objects_binding[] = "__velquistDoublePostObjects";
// Runs at the start of each new document. It reads both bindings once into locals, so they must
// have been added before the document starts. Messages leave as JSON text, while __deliver hands
// the host's value to the listeners as the data of a plain object. It walks a copy of the list, so
// a listener may remove itself while being called. Being set with defineProperty, __deliver does
// not show up when the page enumerates webview.
constexpr char channel_script[] = R"js((() => {
  const binding = globalThis.__velquistDoublePost;
  const objectsBinding = globalThis.__velquistDoublePostObjects;
  const listeners = [];
  const webview = {
    postMessage(message) { binding(JSON.stringify(message)); },
    postMessageWithAdditionalObjects(message, objects) {
      const list = Array.from(objects || []);
      globalThis.__velquistDoubleObjects = list;
      objectsBinding(JSON.stringify({ message, count: list.length }));
    },
    addEventListener(type, listener) { if (type === 'message') listeners.push(listener); },
    removeEventListener(type, listener) {
      const at = listeners.indexOf(listener); if (at >= 0) listeners.splice(at, 1);
    },
  };
  Object.defineProperty(webview, '__deliver', { value(data) {
    for (const listener of [...listeners]) listener({ data });
  } });
  globalThis.chrome = globalThis.chrome || {};
  globalThis.chrome.webview = webview;
})();)js";

// The caller owns the new string and frees it; a null copy is reported as E_OUTOFMEMORY.
HRESULT copy_out(const std::string& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = wv::runtime_string_copy(to_wide(text));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Whether a test asked the double to refuse a call, as an older or failing
// runtime would: VELQUIST_WEBVIEW_DOUBLE_REFUSE lists them, comma-separated.
// Read from the process's own environment, which a test may change as it runs.
bool refused(std::string_view call) {
  char listed[512] = {};
  const DWORD length =
      ::GetEnvironmentVariableA("VELQUIST_WEBVIEW_DOUBLE_REFUSE", listed, sizeof listed);
  // 0 means that the variable is unset or empty. A result of 512 or more means that the list did
  // not fit, and then nothing counts as refused: 511 characters is the longest list that works.
  if (length == 0 || length >= sizeof listed) return false;
  std::string_view rest(listed, length);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    // Names must match whole, with case and spaces: "a, b" lists a and then b with a leading
    // space, so a query for b finds nothing. Without a comma left, substr takes the whole rest.
    if (rest.substr(0, comma) == call) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// Wine's own mapping of a path of the Linux side to a Windows one (the
// browser's files are Linux paths); as it is where there is no Wine.
std::wstring windows_path_of(const std::string& unix_path) {
  // Empty in, empty out: read_object_paths uses the empty path as its mark for an object that is
  // no file.
  if (unix_path.empty()) return {};
  using ToDos = WCHAR*(CDECL*)(const char*);
  // Looked up on the first call that gets here and kept for the life of the process.
  static const auto to_dos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (to_dos == nullptr) return to_wide(unix_path);
  WCHAR* dos = to_dos(unix_path.c_str());
  // A path that Wine cannot map counts as no path and is later left out.
  if (dos == nullptr) return {};
  std::wstring path(dos);
  ::HeapFree(::GetProcessHeap(), 0, dos);
  return path;
}

// Lets callers pass on optional COM strings without a check of their own; null reads as empty
// text.
std::string text_of(LPCWSTR text) {
  return text != nullptr ? from_wide(text) : std::string();
}

// Handlers by token, as add_/remove_ keep them.
template <class Handler>
class HandlerList {
 public:
  // Tokens count up from 1 and are not used again after a removal. A handler added twice gets two
  // tokens and is called twice per event, until each token is removed.
  HRESULT add(Handler* handler, wv::EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = next_++;
    handlers_.emplace(token->value, ComRef<Handler>::share(handler));
    return S_OK;
  }
  HRESULT remove(wv::EventRegistrationToken token) {
    // Erasing an unknown token does nothing, and the answer is still S_OK.
    handlers_.erase(token.value);
    return S_OK;
  }
  // Returns a copy with a reference to each handler, in the order they were added. Events are
  // raised over this copy, so a handler may add or remove handlers while it runs: the map can
  // change without upsetting the loop, and a removed handler stays alive to the end of the round.
  std::vector<ComRef<Handler>> all() const {
    std::vector<ComRef<Handler>> list;
    for (const auto& [token, handler] : handlers_) list.push_back(handler);
    return list;
  }

 private:
  std::int64_t next_ = 1;
  std::map<std::int64_t, ComRef<Handler>> handlers_;
};

class Page;

// Every page alive, for a test that drops files on one by its window.
std::mutex live_pages_mutex;
// Plain pointers that keep no page alive. The constructor adds a page and the destructor removes
// it, so a reader must take its reference while it still holds the mutex.
std::vector<Page*> live_pages;  // guarded by live_pages_mutex

// The browser connection and the pages its sessions belong to.
struct Browser {
  // Set after construction, once the connection has succeeded; send must not be called before
  // that.
  std::shared_ptr<DevtoolsSocket> socket;
  std::mutex mutex;
  // An entry is made once the target is attached and erased by Page::close_target. The map holds
  // no reference, so users share the page before they let go of the lock.
  std::map<std::string, Page*> pages;  // by session; guarded by mutex, used on the UI thread

  // answer runs on the UI thread.
  void send(const std::string& method, Json params, const std::string& session,
            std::function<void(core::Result<Json>)> answer = {}) {
    // An empty session addresses the browser itself, as for Target.createTarget; a page's commands
    // come with its session id through Page::send.
    socket->send(method, std::move(params), session,
                 [answer = std::move(answer)](core::Result<Json> result) mutable {
                   // Without an answer function the result is dropped, errors included, so such a
                   // command fails without a sign.
                   if (!answer) return;
                   // The answer is moved out of the callback, which is therefore good for one
                   // result only.
                   post_to_ui([answer = std::move(answer), result = std::move(result)]() mutable {
                     answer(std::move(result));
                   });
                 });
  }
};

// Settings are stored, recorded and read back, and nothing here sends them to the browser. Tests
// can check what the host asked for, but the page behaves the same with each value.
class Settings final : public ComObject<wv::ICoreWebView2Settings> {
 public:
// Each use makes a getter, a recording setter and a field: for IsScriptEnabled these are
// get_IsScriptEnabled, put_IsScriptEnabled and IsScriptEnabled_. The macro sits in the public
// part, so the fields are public too.
#define VELQUIST_DOUBLE_SETTING(name, initial)                                 \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {                 \
    if (value == nullptr) return E_POINTER;                                    \
    *value = name##_;                                                          \
    return S_OK;                                                               \
  }                                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {                  \
    record_call("ICoreWebView2Settings.put_" #name, value ? "true" : "false"); \
    name##_ = value;                                                           \
    return S_OK;                                                               \
  }                                                                            \
  BOOL name##_ = initial;
  // Every setting starts as TRUE. Setting one to the value it already has still makes an entry in
  // the record.
  VELQUIST_DOUBLE_SETTING(IsScriptEnabled, TRUE)
  VELQUIST_DOUBLE_SETTING(IsWebMessageEnabled, TRUE)
  VELQUIST_DOUBLE_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  VELQUIST_DOUBLE_SETTING(IsStatusBarEnabled, TRUE)
  VELQUIST_DOUBLE_SETTING(AreDevToolsEnabled, TRUE)
  VELQUIST_DOUBLE_SETTING(AreDefaultContextMenusEnabled, TRUE)
  VELQUIST_DOUBLE_SETTING(AreHostObjectsAllowed, TRUE)
  VELQUIST_DOUBLE_SETTING(IsZoomControlEnabled, TRUE)
  VELQUIST_DOUBLE_SETTING(IsBuiltInErrorPageEnabled, TRUE)
#undef VELQUIST_DOUBLE_SETTING
};

class Environment;

// One browser target: the page and its controller are one object of two
// interfaces, as they share the target's life.
class Page final : public ComObject<wv::ICoreWebView2_19, wv::ICoreWebView2> {
 public:
  // The session id addresses commands. The target id is used to close the page, to match crash
  // reports and to recognise the main frame.
  Page(std::shared_ptr<Browser> browser, Environment* environment, std::string target,
       std::string session, HWND parent)
      : browser_(std::move(browser)),
        environment_(environment),
        target_(std::move(target)),
        session_(std::move(session)),
        parent_(parent),
        settings_(ComRef<wv::ICoreWebView2Settings>::adopt(new Settings())) {
    // From here on drop_files_on can find the page by its parent window.
    std::lock_guard lock(live_pages_mutex);
    live_pages.push_back(this);
  }

  const std::string& session() const { return session_; }
  const std::string& target() const { return target_; }
  HWND parent() const { return parent_; }
  // Has to follow each change of the host window, since drop_files_on compares against this value.
  void set_parent(HWND parent) { parent_ = parent; }
  void send(const std::string& method, Json params,
            std::function<void(core::Result<Json>)> answer = {}) {
    // A closed page still answers, with an error and through post_to_ui. Callers thus get their
    // answer after send has returned in both cases, and code that waits for one does not hang.
    if (closed_) {
      if (answer) post_to_ui([answer] { answer(core::fail("the page is closed")); });
      return;
    }
    browser_->send(method, std::move(params), session_, std::move(answer));
  }
  void close_target() {
    // Both Controller::Close and the destructor come here, so the second call must do nothing.
    if (closed_) return;
    closed_ = true;
    {
      // The session leaves the map before the target is closed, so late events of the dying page
      // find no receiver. The lock ends with this block and is not held while sending.
      std::lock_guard lock(browser_->mutex);
      browser_->pages.erase(session_);
    }
    // Goes through the browser with no session, because closed_ is already set and the page's own
    // send would refuse it.
    browser_->send("Target.closeTarget", {{"targetId", target_}}, "");
  }

  // Browser events of this page's session, on the UI thread.
  void on_event(const std::string& method, const Json& params);

  // The file paths of the page's waiting objects, in order, as Windows paths;
  // an object that is no file is left out.
  void read_object_paths(int count, std::vector<std::wstring> read,
                         std::function<void(std::vector<std::wstring>)> done) {
    // The list doubles as the cursor: its size is the index of the next object, so each step must
    // add exactly one entry, an empty one if there is no file. With a count of 2 the function is
    // entered with 0, 1 and then 2 entries, and the last entry ends the chain.
    const auto index = static_cast<int>(read.size());
    if (index >= count) {
      // The empty entries were needed to keep the index moving and are taken out only now. Results
      // of a path, an empty entry and a path leave two paths in their order.
      std::erase_if(read, [](const std::wstring& path) { return path.empty(); });
      return done(std::move(read));
    }
    // Up to two answers are awaited per object, and this reference keeps the page alive between
    // them.
    auto self = ComRef<Page>::share(this);
    // The value is not asked for by value: the browser then answers with an objectId, the handle
    // that DOM.getFileInfo needs.
    send("Runtime.evaluate",
         {{"expression", "globalThis.__velquistDoubleObjects[" + std::to_string(index) + "]"}},
         [self, count, read, done](core::Result<Json> evaluated) mutable {
           std::string object;
           if (evaluated)
             object = evaluated->value("result", Json::object()).value("objectId", std::string());
           // Both ways out of this step, with a file and without, go on through this one
           // continuation.
           auto next = [self, count, done](std::vector<std::wstring> so_far) {
             self->read_object_paths(count, std::move(so_far), done);
           };
           // A failed evaluation or a plain value such as a number has no objectId; it takes its
           // place in the list as an empty entry.
           if (object.empty()) {
             read.emplace_back();
             return next(std::move(read));
           }
           self->send("DOM.getFileInfo", {{"objectId", object}},
                      [read, next](core::Result<Json> info) mutable {
                        // An object that is no file makes the command fail, which again leaves an
                        // empty entry.
                        read.push_back(info ? windows_path_of(info->value("path", std::string()))
                                            : std::wstring());
                        next(std::move(read));
                      });
         });
  }

  // Hands out the same Settings object each time, so a change made through one pointer shows
  // through the others. The AddRef is the caller's reference.
  HRESULT STDMETHODCALLTYPE get_Settings(wv::ICoreWebView2Settings** settings) override {
    if (settings == nullptr) return E_POINTER;
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  // The address is about:blank until the main frame's first Page.frameNavigated; Navigate alone
  // does not change it.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return copy_out(source_, uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record_call("ICoreWebView2.Navigate", text_of(uri));
    // After a close the caller is told at once, as no navigation event will follow.
    if (closed_) return E_ABORT;
    // The command's own answer is not looked at. How the navigation went is seen from the starting
    // and completed events that the browser's events lead to.
    send("Page.navigate", {{"url", text_of(uri)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override {
    return unsupported("NavigateToString");
  }
  HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(wv::ICoreWebView2NavigationStartingEventHandler* handler,
                         wv::EventRegistrationToken* token) override {
    record_call("ICoreWebView2.add_NavigationStarting");
    return starting_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(wv::EventRegistrationToken token) override {
    return starting_.remove(token);
  }
  // The pattern for events of the base interface that are not raised: the add_ call fails with
  // E_NOTIMPL and leaves the token unset, while remove_ answers S_OK because there can be nothing
  // to remove.
  HRESULT STDMETHODCALLTYPE add_ContentLoading(wv::ICoreWebView2ContentLoadingEventHandler*,
                                               wv::EventRegistrationToken*) override {
    return unsupported("add_ContentLoading");
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(wv::ICoreWebView2SourceChangedEventHandler*,
                                              wv::EventRegistrationToken*) override {
    return unsupported("add_SourceChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(wv::ICoreWebView2HistoryChangedEventHandler*,
                                               wv::EventRegistrationToken*) override {
    return unsupported("add_HistoryChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(wv::ICoreWebView2NavigationCompletedEventHandler* handler,
                          wv::EventRegistrationToken* token) override {
    record_call("ICoreWebView2.add_NavigationCompleted");
    return completed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(wv::EventRegistrationToken token) override {
    return completed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      wv::ICoreWebView2NavigationStartingEventHandler*, wv::EventRegistrationToken*) override {
    return unsupported("add_FrameNavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      wv::ICoreWebView2NavigationCompletedEventHandler*, wv::EventRegistrationToken*) override {
    return unsupported("add_FrameNavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
      wv::ICoreWebView2ScriptDialogOpeningEventHandler*, wv::EventRegistrationToken*) override {
    return unsupported("add_ScriptDialogOpening");
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(
      wv::ICoreWebView2PermissionRequestedEventHandler*, wv::EventRegistrationToken*) override {
    return unsupported("add_PermissionRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(wv::ICoreWebView2ProcessFailedEventHandler* handler,
                                              wv::EventRegistrationToken* token) override {
    record_call("ICoreWebView2.add_ProcessFailed");
    // Checked after the call is recorded, so a test sees the attempt even when it is refused. No
    // token is written in that case.
    if (refused("add_ProcessFailed")) return E_FAIL;
    return failed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(wv::EventRegistrationToken token) override {
    return failed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    // Only the length is recorded, counted in the converted narrow text and not in wide
    // characters: an é can count as two.
    record_call("ICoreWebView2.AddScriptToExecuteOnDocumentCreated",
                std::to_string(text_of(script).size()) + " bytes");
    // The handler may be null, and that is checked only when the answer comes. The reference is
    // needed because the answer comes after this call has returned.
    auto held = ComRef<wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(
        handler);
    send("Page.addScriptToEvaluateOnNewDocument", {{"source", text_of(script)}},
         [held](core::Result<Json> result) {
           if (!held) return;
           if (!result) {
             (void)held->Invoke(E_FAIL, nullptr);
             return;
           }
           // The identifier is the text that RemoveScriptToExecuteOnDocumentCreated takes. The
           // pointer given to the handler is good only during Invoke, so a handler that needs it
           // later must copy it.
           const std::wstring id = to_wide(result->value("identifier", std::string()));
           (void)held->Invoke(S_OK, id.c_str());
         });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    record_call("ICoreWebView2.RemoveScriptToExecuteOnDocumentCreated", text_of(id));
    send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", text_of(id)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, wv::ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record_call("ICoreWebView2.ExecuteScript", std::to_string(text_of(script).size()) + " bytes");
    auto held = ComRef<wv::ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
    // returnByValue asks for the result itself as JSON; without it an object would come back as a
    // mere handle.
    send("Runtime.evaluate", {{"expression", text_of(script)}, {"returnByValue", true}},
         [held](core::Result<Json> result) {
           if (!held) return;
           if (!result) {
             (void)held->Invoke(E_FAIL, nullptr);
             return;
           }
           // A thrown error, like undefined, is "null" to the runtime's caller.
           std::string json = "null";
           // The script 1+1 gives 2, and a text result comes with its JSON quotes. An undefined
           // result has no value field and a throwing script has exceptionDetails, so both give
           // null with S_OK. E_FAIL is left for a command that failed as such.
           if (!result->contains("exceptionDetails") && result->contains("result") &&
               (*result)["result"].contains("value")) {
             json = core::write_json((*result)["result"]["value"]);
           }
           const std::wstring text = to_wide(json);
           (void)held->Invoke(S_OK, text.c_str());
         });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CapturePreview(wv::COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                 wv::ICoreWebView2CapturePreviewCompletedHandler* handler) override {
    record_call("ICoreWebView2.CapturePreview", format == 0 ? "png" : "jpeg");
    if (stream == nullptr) return E_POINTER;
    auto held = ComRef<wv::ICoreWebView2CapturePreviewCompletedHandler>::share(handler);
    // The picture is written after this call has returned, so the stream needs a reference of its
    // own too.
    auto target = ComRef<IStream>::share(stream);
    send("Page.captureScreenshot", {{"format", format == 0 ? "png" : "jpeg"}},
         [held, target](core::Result<Json> result) {
           // Stays E_FAIL if the command fails, if the answer has no data or if the data is not
           // base64. Otherwise the handler gets the result of the stream's own Write.
           HRESULT outcome = E_FAIL;
           if (result && result->contains("data")) {
             auto bytes = core::base64_decode((*result)["data"].get<std::string>());
             if (bytes) {
               ULONG written = 0;
               outcome = target->Write(bytes->data(), static_cast<ULONG>(bytes->size()), &written);
             }
           }
           if (held) (void)held->Invoke(outcome);
         });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record_call("ICoreWebView2.Reload");
    send("Page.reload", Json::object());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record_call("ICoreWebView2.PostWebMessageAsJson",
                std::to_string(text_of(json).size()) + " bytes");
    // The text becomes part of a script expression, so a JSON object reaches the page's listeners
    // as an object, already parsed.
    deliver(text_of(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    record_call("ICoreWebView2.PostWebMessageAsString",
                std::to_string(text_of(text).size()) + " bytes");
    // Encoding turns hi into "hi" with quotes and escapes what needs it, so the listeners receive
    // a string and not the value that the text might spell.
    deliver(core::write_json(Json(text_of(text))));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(wv::ICoreWebView2WebMessageReceivedEventHandler* handler,
                         wv::EventRegistrationToken* token) override {
    record_call("ICoreWebView2.add_WebMessageReceived");
    return messages_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(wv::EventRegistrationToken token) override {
    return messages_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR params,
      wv::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
    record_call("ICoreWebView2.CallDevToolsProtocolMethod", text_of(method));
    auto parsed = core::parse_json(text_of(params));
    // Parameters must be a JSON object, {} if there are none. Anything else ends the call here:
    // nothing is sent and the handler is not called.
    if (!parsed || !parsed->is_object()) return E_INVALIDARG;
    auto held = ComRef<wv::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>::share(handler);
    send(text_of(method), std::move(*parsed), [held](core::Result<Json> result) {
      if (!held) return;
      // On failure the handler gets E_FAIL together with {}, so it can parse the text in both
      // cases.
      const std::wstring text = to_wide(result ? core::write_json(*result) : "{}");
      (void)held->Invoke(result ? S_OK : E_FAIL, text.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override {
    // The browser is a Linux process: it has no Windows process id.
    return unsupported("get_BrowserProcessId");
  }
  // The out pointer is left untouched by this and the other unsupported getters, so callers must
  // check the result before they read the value.
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return unsupported("get_CanGoBack"); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override {
    return unsupported("get_CanGoForward");
  }
  HRESULT STDMETHODCALLTYPE GoBack() override { return unsupported("GoBack"); }
  HRESULT STDMETHODCALLTYPE GoForward() override { return unsupported("GoForward"); }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR, wv::ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return unsupported("GetDevToolsProtocolEventReceiver");
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return unsupported("Stop"); }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(wv::ICoreWebView2NewWindowRequestedEventHandler*,
                                                   wv::EventRegistrationToken*) override {
    return unsupported("add_NewWindowRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
      wv::ICoreWebView2DocumentTitleChangedEventHandler*, wv::EventRegistrationToken*) override {
    return unsupported("add_DocumentTitleChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override {
    return unsupported("get_DocumentTitle");
  }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
    return unsupported("AddHostObjectToScript");
  }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
    return unsupported("RemoveHostObjectFromScript");
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    return unsupported("OpenDevToolsWindow");
  }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      wv::ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
      wv::EventRegistrationToken*) override {
    return unsupported("add_ContainsFullScreenElementChanged");
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override {
    return unsupported("get_ContainsFullScreenElement");
  }
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(wv::ICoreWebView2WebResourceRequestedEventHandler* handler,
                           wv::EventRegistrationToken* token) override {
    record_call("ICoreWebView2.add_WebResourceRequested");
    return requests_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(wv::EventRegistrationToken token) override {
    return requests_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      LPCWSTR uri, wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record_call("ICoreWebView2.AddWebResourceRequestedFilter",
                text_of(uri) + " context=" + std::to_string(context));
    // The same address added twice is listed twice, and removal erases both entries.
    filters_.push_back(text_of(uri));
    // Each Fetch.enable replaces the patterns of the one before, so the whole list is sent again:
    // after filters A and B, the second command names both.
    Json patterns = Json::array();
    for (const auto& filter : filters_)
      patterns.push_back({{"urlPattern", filter}, {"requestStage", "Request"}});
    // From now on each matching request waits in the browser before it goes out, until
    // serve_request leads to an answer. The context is only recorded; the patterns match requests
    // of every kind.
    send("Fetch.enable", {{"patterns", patterns}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    record_call("ICoreWebView2.RemoveWebResourceRequestedFilter", text_of(uri));
    std::erase(filters_, text_of(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      wv::ICoreWebView2WindowCloseRequestedEventHandler*, wv::EventRegistrationToken*) override {
    return unsupported("add_WindowCloseRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(wv::EventRegistrationToken) override {
    return S_OK;
  }
  // ICoreWebView2_2 to _18: not in the double.
  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived() override {
    return unsupported("add_WebResourceResponseReceived");
  }
  // In this group remove_ answers E_NOTIMPL as well. The methods take no parameters here, as they
  // only hold their places in the interface's method table, ahead of those of ICoreWebView2_19.
  // COM calls by position, so dropping or reordering one in the interface would send calls to the
  // wrong method.
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived() override {
    return unsupported("remove_WebResourceResponseReceived");
  }
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest() override {
    return unsupported("NavigateWithWebResourceRequest");
  }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded() override {
    return unsupported("add_DOMContentLoaded");
  }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded() override {
    return unsupported("remove_DOMContentLoaded");
  }
  HRESULT STDMETHODCALLTYPE get_CookieManager() override {
    return unsupported("get_CookieManager");
  }
  HRESULT STDMETHODCALLTYPE get_Environment() override { return unsupported("get_Environment"); }
  HRESULT STDMETHODCALLTYPE TrySuspend() override { return unsupported("TrySuspend"); }
  HRESULT STDMETHODCALLTYPE Resume() override { return unsupported("Resume"); }
  HRESULT STDMETHODCALLTYPE get_IsSuspended() override { return unsupported("get_IsSuspended"); }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping() override {
    return unsupported("SetVirtualHostNameToFolderMapping");
  }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping() override {
    return unsupported("ClearVirtualHostNameToFolderMapping");
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated() override { return unsupported("add_FrameCreated"); }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated() override {
    return unsupported("remove_FrameCreated");
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting() override {
    return unsupported("add_DownloadStarting");
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting() override {
    return unsupported("remove_DownloadStarting");
  }
  HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested() override {
    return unsupported("add_ClientCertificateRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested() override {
    return unsupported("remove_ClientCertificateRequested");
  }
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override {
    return unsupported("OpenTaskManagerWindow");
  }
  HRESULT STDMETHODCALLTYPE PrintToPdf() override { return unsupported("PrintToPdf"); }
  HRESULT STDMETHODCALLTYPE add_IsMutedChanged() override {
    return unsupported("add_IsMutedChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_IsMutedChanged() override {
    return unsupported("remove_IsMutedChanged");
  }
  HRESULT STDMETHODCALLTYPE get_IsMuted() override { return unsupported("get_IsMuted"); }
  HRESULT STDMETHODCALLTYPE put_IsMuted() override { return unsupported("put_IsMuted"); }
  HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged() override {
    return unsupported("add_IsDocumentPlayingAudioChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged() override {
    return unsupported("remove_IsDocumentPlayingAudioChanged");
  }
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio() override {
    return unsupported("get_IsDocumentPlayingAudio");
  }
  HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged() override {
    return unsupported("add_IsDefaultDownloadDialogOpenChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged() override {
    return unsupported("remove_IsDefaultDownloadDialogOpenChanged");
  }
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen() override {
    return unsupported("get_IsDefaultDownloadDialogOpen");
  }
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override {
    return unsupported("OpenDefaultDownloadDialog");
  }
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override {
    return unsupported("CloseDefaultDownloadDialog");
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment() override {
    return unsupported("get_DefaultDownloadDialogCornerAlignment");
  }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment() override {
    return unsupported("put_DefaultDownloadDialogCornerAlignment");
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin() override {
    return unsupported("get_DefaultDownloadDialogMargin");
  }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin() override {
    return unsupported("put_DefaultDownloadDialogMargin");
  }
  HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested() override {
    return unsupported("add_BasicAuthenticationRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested() override {
    return unsupported("remove_BasicAuthenticationRequested");
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession() override {
    return unsupported("CallDevToolsProtocolMethodForSession");
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested() override {
    return unsupported("add_ContextMenuRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested() override {
    return unsupported("remove_ContextMenuRequested");
  }
  HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged() override {
    return unsupported("add_StatusBarTextChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged() override {
    return unsupported("remove_StatusBarTextChanged");
  }
  HRESULT STDMETHODCALLTYPE get_StatusBarText() override {
    return unsupported("get_StatusBarText");
  }
  HRESULT STDMETHODCALLTYPE get_Profile() override { return unsupported("get_Profile"); }
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected() override {
    return unsupported("add_ServerCertificateErrorDetected");
  }
  HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected() override {
    return unsupported("remove_ServerCertificateErrorDetected");
  }
  HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions() override {
    return unsupported("ClearServerCertificateErrorActions");
  }
  HRESULT STDMETHODCALLTYPE add_FaviconChanged() override {
    return unsupported("add_FaviconChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_FaviconChanged() override {
    return unsupported("remove_FaviconChanged");
  }
  HRESULT STDMETHODCALLTYPE get_FaviconUri() override { return unsupported("get_FaviconUri"); }
  HRESULT STDMETHODCALLTYPE GetFavicon() override { return unsupported("GetFavicon"); }
  HRESULT STDMETHODCALLTYPE Print() override { return unsupported("Print"); }
  HRESULT STDMETHODCALLTYPE ShowPrintUI() override { return unsupported("ShowPrintUI"); }
  HRESULT STDMETHODCALLTYPE PrintToPdfStream() override { return unsupported("PrintToPdfStream"); }
  HRESULT STDMETHODCALLTYPE PostSharedBufferToScript() override {
    return unsupported("PostSharedBufferToScript");
  }
  HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme() override {
    return unsupported("add_LaunchingExternalUriScheme");
  }
  HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme() override {
    return unsupported("remove_LaunchingExternalUriScheme");
  }
  HRESULT STDMETHODCALLTYPE
  get_MemoryUsageTargetLevel(wv::COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* level) override {
    // Reads back what was last put; the browser has no part in it.
    if (level == nullptr) return E_POINTER;
    *level = memory_target_.load();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  put_MemoryUsageTargetLevel(wv::COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override {
    // The level goes into the record and the field, and no command follows. A test checks the
    // host's request here, not an effect on memory.
    record_call("ICoreWebView2_19.put_MemoryUsageTargetLevel", std::to_string(level));
    memory_target_.store(level);
    return S_OK;
  }
  // A runtime older than the interface answers no to the query.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** object) override {
    // Refusing only the newer interface leaves the page usable through the older one. The out
    // pointer is nulled along with E_NOINTERFACE, as COM requires, and a null out pointer is left
    // to the base class to answer.
    if (object != nullptr && wv::same_iid(wanted, wv::ICoreWebView2_19::iid) &&
        refused("ICoreWebView2_19")) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(wanted, object);
  }

 private:
  ~Page() override {
    {
      // Done first, so that from here on drop_files_on can no longer find the page.
      std::lock_guard lock(live_pages_mutex);
      std::erase(live_pages, this);
    }
    // Closes the browser's target if the host let go of the page without a Close; after a Close it
    // does nothing.
    close_target();
  }

  // Leaves an entry in the record, so a test that fails on E_NOTIMPL shows which method the host
  // wanted.
  static HRESULT unsupported(const char* method) {
    record_call(std::string("ICoreWebView2.") + method, "not in the double");
    return E_NOTIMPL;
  }

  // The json text must be a valid script expression, as it is pasted in as the argument. In a
  // document without the channel the ?. operators turn the call into nothing, and no answer is
  // awaited.
  void deliver(const std::string& json) {
    send("Runtime.evaluate",
         {{"expression", "globalThis.chrome?.webview?.__deliver(" + json + ")"}});
  }

  // Answers one paused request through the host's handlers; defined below, after Environment.
  void serve_request(const Json& params);
  void raise_failed(wv::COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                    wv::COREWEBVIEW2_PROCESS_FAILED_REASON reason, std::string description);

  std::shared_ptr<Browser> browser_;
  Environment* environment_;  // outlives its pages: each holds a reference
  std::string target_;
  std::string session_;
  HWND parent_;
  ComRef<wv::ICoreWebView2Settings> settings_;
  // Changed only when the main frame has navigated. It serves as the source of messages and also
  // tells a loaded page from an error page.
  std::string source_ = "about:blank";
  std::vector<std::string> filters_;
  // Raised just before each starting event, so the first navigation is 1. The completed event uses
  // the current value.
  UINT64 navigation_id_ = 0;
  // Goes from false to true once and never back; send, Navigate and on_event check it.
  bool closed_ = false;
  HandlerList<wv::ICoreWebView2NavigationStartingEventHandler> starting_;
  HandlerList<wv::ICoreWebView2NavigationCompletedEventHandler> completed_;
  HandlerList<wv::ICoreWebView2ProcessFailedEventHandler> failed_;
  // Atomic, so the level can be put and read from different threads without a lock.
  std::atomic<wv::COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL> memory_target_{0};
  HandlerList<wv::ICoreWebView2WebMessageReceivedEventHandler> messages_;
  HandlerList<wv::ICoreWebView2WebResourceRequestedEventHandler> requests_;

  // For raise_failed, which Environment calls directly when the connection is lost.
  friend class Environment;
};

// Joins a page with the window that shows it. Bounds, zoom and visibility are kept here and passed
// on to both. The page is held by reference, and the window may be missing, so each use of it
// checks for null.
class Controller final
    : public ComObject<wv::ICoreWebView2Controller2, wv::ICoreWebView2Controller> {
 public:
  // On the UI thread, as the runtime makes its window in the host's.
  explicit Controller(ComRef<Page> page) : page_(std::move(page)) {
    // One picture asked for at a time (a page frozen meanwhile may never
    // answer: after 5 s it is asked again); the window is known once it is made.
    struct Frames {
      // Null until make_runtime_window has returned, so a wish for a frame that comes during the
      // making is ignored.
      HWND window = nullptr;
      bool asked = false;
      ULONGLONG asked_at_ms = 0;
    };
    // Shared by the window's callback and by answers still on their way, either of which can
    // outlast this constructor.
    auto frames = std::make_shared<Frames>();
    auto want_frame = [page = page_, frames] {
      const ULONGLONG now = ::GetTickCount64();
      // If a picture was asked for at 1000 ms and has not come, a call at 3000 ms returns here,
      // and one at 6000 ms asks again, as 5000 is no longer below the limit.
      if (frames->window == nullptr || (frames->asked && now - frames->asked_at_ms < 5000)) return;
      frames->asked = true;
      frames->asked_at_ms = now;
      page->send("Page.captureScreenshot", {{"format", "jpeg"}, {"quality", 85}},
                 [frames](core::Result<Json> shot) {
                   // Cleared before the result is checked, so a failed picture does not block the
                   // next wish for 5 s.
                   frames->asked = false;
                   if (!shot) return;
                   if (auto bytes = core::base64_decode(shot->value("data", std::string()));
                       bytes) {
                     show_runtime_window_frame(frames->window, *bytes);
                   }
                 });
    };
    // Captures the page and not the controller, so input keeps a valid receiver whatever becomes
    // of the controller.
    auto send_input = [page = page_](const std::string& method, Json params) {
      page->send(method, std::move(params));
    };
    runtime_window_ = make_runtime_window(page_->parent(), send_input, want_frame);
    // The page goes on without a window: scripts, messages and metrics still work, and the later
    // methods skip the window's part.
    if (runtime_window_ == nullptr) {
      record_call("runtime window", "not made");
      return;
    }
    // From this point want_frame does its work.
    frames->window = runtime_window_;
  }
  ~Controller() override { end_runtime_window(); }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (visible == nullptr) return E_POINTER;
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record_call("ICoreWebView2Controller.put_IsVisible", visible ? "true" : "false");
    visible_ = visible;
    // Hiding affects this window alone, while showing also sends the page back to the active
    // state.
    if (runtime_window_ != nullptr) show_runtime_window(runtime_window_, visible != FALSE);
    // A hidden page still runs and takes messages; only a suspend freezes it.
    if (visible) page_->send("Page.setWebLifecycleState", {{"state", "active"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (bounds == nullptr) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record_call("ICoreWebView2Controller.put_Bounds",
                std::to_string(bounds.left) + "," + std::to_string(bounds.top) + " " +
                    std::to_string(bounds.right - bounds.left) + "x" +
                    std::to_string(bounds.bottom - bounds.top));
    // Stored first, because apply_metrics reads the field. The bounds are relative to the parent's
    // client area, as the window is placed with the same left and top.
    bounds_ = bounds;
    apply_metrics();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    if (zoom == nullptr) return E_POINTER;
    *zoom = zoom_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    record_call("ICoreWebView2Controller.put_ZoomFactor", std::to_string(zoom));
    zoom_ = zoom;
    // The bounds stay as they are, but the page's size in CSS pixels changes with the zoom and has
    // to be sent again.
    apply_metrics();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(wv::ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  wv::EventRegistrationToken*) override {
    return unsupported("add_ZoomFactorChanged");
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
    // Both values are stored before the one update, so the page sees a single change and no mix of
    // new bounds with the old zoom.
    bounds_ = bounds;
    zoom_ = zoom;
    record_call("ICoreWebView2Controller.SetBoundsAndZoomFactor", std::to_string(zoom));
    apply_metrics();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(wv::COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    // Only recorded: no focus moves, and the reason given by the caller is not kept.
    record_call("ICoreWebView2Controller.MoveFocus");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(wv::ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   wv::EventRegistrationToken*) override {
    return unsupported("add_MoveFocusRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(wv::ICoreWebView2FocusChangedEventHandler*,
                                         wv::EventRegistrationToken*) override {
    return unsupported("add_GotFocus");
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(wv::EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(wv::ICoreWebView2FocusChangedEventHandler*,
                                          wv::EventRegistrationToken*) override {
    return unsupported("add_LostFocus");
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(wv::EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      wv::ICoreWebView2AcceleratorKeyPressedEventHandler*, wv::EventRegistrationToken*) override {
    return unsupported("add_AcceleratorKeyPressed");
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(wv::EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = page_->parent();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    record_call("ICoreWebView2Controller.put_ParentWindow");
    // The page must learn the new parent, since drop_files_on and get_ParentWindow read it from
    // there. The window itself moves only if there is one.
    page_->set_parent(parent);
    if (runtime_window_ != nullptr) ::SetParent(runtime_window_, parent);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record_call("ICoreWebView2Controller.NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record_call("ICoreWebView2Controller.Close");
    // The window goes first, so the user's input stops before the target is closed. A second Close
    // finds no window and a closed page, and answers S_OK.
    end_runtime_window();
    page_->close_target();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv::ICoreWebView2** view) override {
    if (view == nullptr) return E_POINTER;
    // The caller's reference. The page can outlive the controller this way, but after a Close its
    // commands are answered with an error.
    page_->AddRef();
    *view = page_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(wv::COREWEBVIEW2_COLOR* color) override {
    if (color == nullptr) return E_POINTER;
    *color = background_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv::COREWEBVIEW2_COLOR color) override {
    record_call("ICoreWebView2Controller2.put_DefaultBackgroundColor",
                std::to_string(color.R) + "," + std::to_string(color.G) + "," +
                    std::to_string(color.B) + "," + std::to_string(color.A));
    background_ = color;
    // DevTools takes colours from 0 to 255 but alpha from 0 to 1: an A of 255 becomes 1.0, 128
    // about 0.5, and 0 is fully transparent.
    page_->send(
        "Emulation.setDefaultBackgroundColorOverride",
        {{"color", {{"r", color.R}, {"g", color.G}, {"b", color.B}, {"a", color.A / 255.0}}}});
    return S_OK;
  }

 private:
  static HRESULT unsupported(const char* method) {
    record_call(std::string("ICoreWebView2Controller.") + method, "not in the double");
    return E_NOTIMPL;
  }
  void end_runtime_window() {
    if (runtime_window_ == nullptr) return;
    // Windows destroys child windows along with their parent, so the handle may be dead by now.
    // DestroyWindow works only on the thread that made the window, which is why this must run on
    // the UI thread.
    if (::IsWindow(runtime_window_)) ::DestroyWindow(runtime_window_);
    // Clearing the handle makes a second call, as from Close and then the destructor, do nothing.
    runtime_window_ = nullptr;
  }
  // The page's viewport is the controller's bounds at its zoom, and the
  // runtime's window covers them.
  void apply_metrics() {
    // Bounds of 1200 by 800 at zoom 1.5 give a viewport of 800 by 533, the fraction cut off, with
    // a scale of 1.5. The window keeps the full 1200 by 800.
    const int width = bounds_.right - bounds_.left;
    const int height = bounds_.bottom - bounds_.top;
    if (runtime_window_ != nullptr) {
      // Negative sizes become 0 for the window. With SWP_NOZORDER the null window argument is
      // ignored, and SWP_NOACTIVATE leaves the activation as it was.
      set_runtime_window_zoom(runtime_window_, zoom_);
      ::SetWindowPos(runtime_window_, nullptr, bounds_.left, bounds_.top, width > 0 ? width : 0,
                     height > 0 ? height : 0, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Comes after the window's part, so empty bounds still shrink the window. The page keeps its
    // last metrics, as DevTools would take a width or height of 0 as no override at all.
    if (width <= 0 || height <= 0) return;
    page_->send("Emulation.setDeviceMetricsOverride", {{"width", static_cast<int>(width / zoom_)},
                                                       {"height", static_cast<int>(height / zoom_)},
                                                       {"deviceScaleFactor", zoom_},
                                                       {"mobile", false}});
  }

  ComRef<Page> page_;
  HWND runtime_window_ = nullptr;  // UI thread only
  BOOL visible_ = TRUE;
  RECT bounds_{0, 0, 0, 0};
  double zoom_ = 1.0;
  wv::COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

// Makes the pages and routes the browser's events to them. make_environment keeps an extra
// reference, so the pointer that the socket's callback uses stays good.
class Environment final : public ComObject<wv::ICoreWebView2Environment> {
 public:
  explicit Environment(std::shared_ptr<Browser> browser) : browser_(std::move(browser)) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent,
      wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    record_call("ICoreWebView2Environment.CreateCoreWebView2Controller");
    if (handler == nullptr) return E_POINTER;
    auto held =
        ComRef<wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    // The chain below spans several answers, so it carries references to the environment and the
    // handler along.
    auto self = ComRef<Environment>::share(this);
    auto browser = browser_;
    // The common end of each failed step: the reason goes into the record, as the handler only
    // gets E_FAIL and no controller.
    auto fail = [held](const std::string& why) {
      record_call("ICoreWebView2Environment.CreateCoreWebView2Controller.failed", why);
      (void)held->Invoke(E_FAIL, nullptr);
    };
    // Each controller is a surface of its own, as the runtime's are: a page in
    // a window of its own draws frames and takes input while shown, where a
    // background tab of a shared window would not.
    browser->send(
        "Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, "",
        [self, browser, held, parent, fail](core::Result<Json> created) {
          if (!created) return fail(created.error());
          const std::string target = created->value("targetId", std::string());
          // With flatten, messages of the page's session travel over the browser's own socket,
          // marked with the session id. One connection thus serves all pages, and the id is the
          // key for the map.
          browser->send(
              "Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, "",
              [self, browser, held, parent, fail, target](core::Result<Json> attached) {
                if (!attached) return fail(attached.error());
                const std::string session = attached->value("sessionId", std::string());
                auto page =
                    ComRef<Page>::adopt(new Page(browser, self.get(), target, session, parent));
                {
                  // Entered before the commands below go out, since they switch on events that are
                  // routed through this map. An event for an unknown session would be dropped.
                  std::lock_guard lock(browser->mutex);
                  browser->pages[session] = page.get();
                }
                page->send("Page.enable", Json::object());
                page->send("Inspector.enable", Json::object());
                page->send("Page.setLifecycleEventsEnabled", {{"enabled", true}});
                // Both bindings are added before the script that reads them, so they exist when
                // the next document runs it.
                page->send("Runtime.addBinding", {{"name", channel_binding}});
                page->send("Runtime.addBinding", {{"name", objects_binding}});
                page->send("DOM.enable", Json::object());
                page->send("Page.addScriptToEvaluateOnNewDocument", {{"source", channel_script}});
                // The controller is handed over once the page's channel is in place.
                page->send("Runtime.enable", Json::object(),
                           [held, page, fail](core::Result<Json> enabled) {
                             // Only this last command's result is checked; the ones before it are
                             // sent without an answer function.
                             if (!enabled) return fail(enabled.error());
                             // Made here because the answer runs on the UI thread, where the
                             // window must be made. The local reference ends after Invoke, so a
                             // handler that wants the controller must take its own; otherwise the
                             // destructor ends the window again.
                             auto controller =
                                 ComRef<wv::ICoreWebView2Controller>::adopt(new Controller(page));
                             (void)held->Invoke(S_OK, controller.get());
                           });
              });
        });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            wv::ICoreWebView2WebResourceResponse** response) override {
    record_call("ICoreWebView2Environment.CreateWebResourceResponse",
                std::to_string(status) + " " + text_of(reason));
    if (response == nullptr) return E_POINTER;
    // A null reason or null headers count as empty text.
    auto made = make_response(content, status, text_of(reason), text_of(headers));
    made->AddRef();  // the caller's reference
    *response = made.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    // A fixed text with no version number in it.
    return copy_out("webview runtime double", version);
  }
  HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(wv::ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                 wv::EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(wv::EventRegistrationToken) override {
    return S_OK;
  }

  // Browser events, on the UI thread.
  void on_event(const std::string& session, const std::string& method, const Json& params) {
    // Not a protocol event but the double's own name for the end of the connection. It belongs to
    // no session, so it is handled before the lookup.
    if (method == "Double.connectionClosed") {
      // The browser itself went: every page hears it, as the runtime's do.
      std::vector<ComRef<Page>> pages;
      {
        // References are taken under the lock and the events raised after it. A handler may close
        // its page, and close_target locks the same mutex, which a thread must not lock twice.
        std::lock_guard lock(browser_->mutex);
        for (auto& [id, page] : browser_->pages) pages.push_back(ComRef<Page>::share(page));
      }
      // Kind 0 is the browser process, where the renderer's crash below has kind 1. Closed pages
      // have left the map and hear nothing.
      for (auto& page : pages) page->raise_failed(0, 3, "browser");
      return;
    }
    Page* page = nullptr;
    {
      std::lock_guard lock(browser_->mutex);
      if (method == "Target.targetCrashed") {
        // The browser's own account of a renderer's end, by target.
        for (auto& [id, known] : browser_->pages) {
          // The crash report comes from the browser and not from the page's session, so the page
          // is looked up by its target id instead.
          if (known->target() == params.value("targetId", std::string())) page = known;
        }
      } else if (auto found = browser_->pages.find(session); found != browser_->pages.end()) {
        page = found->second;
      }
    }
    // Events of the browser itself, or of a page closed in the meantime, end here.
    if (page == nullptr) return;
    // A handler may release the host's last reference to the page; this one keeps the object alive
    // until on_event has returned.
    auto held = ComRef<Page>::share(page);
    held->on_event(method, params);
  }

 private:
  std::shared_ptr<Browser> browser_;
};

void Page::on_event(const std::string& method, const Json& params) {
  // A closed page raises nothing more, even for events that were posted before the close.
  if (closed_) return;
  if (method == "Fetch.requestPaused") return serve_request(params);
  // This test has to come before the plain binding's, which drops every other binding name.
  if (method == "Runtime.bindingCalled" && params.value("name", std::string()) == objects_binding) {
    // The false argument turns parse errors into a discarded value instead of an exception. That
    // value is not an object, so a broken payload ends at the next check.
    const Json payload = Json::parse(params.value("payload", std::string("{}")), nullptr, false);
    if (!payload.is_object()) return;
    record_call("event WebMessageReceived", source_ + " with objects");
    auto self = ComRef<Page>::share(this);
    // The message is turned back into text now, as the payload is gone by the time the paths have
    // been read. A missing message becomes null.
    read_object_paths(
        payload.value("count", 0), {},
        [self, json = payload.value("message", Json()).dump()](std::vector<std::wstring> paths) {
          // Checked again because the page can close while the paths are being read.
          if (self->closed_) return;
          auto args = make_message_args_with_files(self->source_, json, std::move(paths));
          for (auto& handler : self->messages_.all()) (void)handler->Invoke(self.get(), args.get());
        });
    return;
  }
  if (method == "Runtime.bindingCalled") {
    if (params.value("name", std::string()) != channel_binding) return;
    record_call("event WebMessageReceived", source_);
    // The payload is already the JSON text that the page's postMessage produced, so it is passed
    // on unparsed.
    auto args = make_message_args(source_, params.value("payload", std::string("null")));
    for (auto& handler : messages_.all()) (void)handler->Invoke(this, args.get());
    return;
  }
  if (method == "Page.frameStartedNavigating") {
    const std::string type = params.value("navigationType", std::string());
    // In Chromium the main frame's id equals the target id, so navigations of inner frames stop
    // here. So do moves within the document, such as a jump to an anchor, which load nothing.
    if (params.value("frameId", std::string()) != target_ || type == "sameDocument" ||
        type == "historySameDocument") {
      return;
    }
    const std::string url = params.value("url", std::string());
    record_call("event NavigationStarting", url);
    // Counted up before use; the completed event then repeats this number, so a handler can pair
    // the two.
    auto args = make_starting_args(url, ++navigation_id_);
    for (auto& handler : starting_.all()) (void)handler->Invoke(this, args.get());
    return;
  }
  if (method == "Page.frameNavigated") {
    const auto frame = params.find("frame");
    // Only the main frame has no parentId. An inner frame's address must not become the page's
    // source, and a frame without a url keeps the old one.
    if (frame != params.end() && frame->is_object() && !frame->contains("parentId")) {
      source_ = frame->value("url", source_);
    }
    return;
  }
  if (method == "Page.loadEventFired") {
    // When a load fails, Chromium shows an error page of its own under a chrome-error: address and
    // still fires the load event. The address tells the two apart, so it relies on
    // Page.frameNavigated having set source_ before.
    const bool success = !source_.starts_with("chrome-error:");
    record_call("event NavigationCompleted", success ? "success" : "failure");
    auto args = make_completed_args(success, navigation_id_);
    for (auto& handler : completed_.all()) (void)handler->Invoke(this, args.get());
    return;
  }
  if (method == "Target.targetCrashed") {
    const std::string status = params.value("status", std::string());
    // The runtime's reasons: terminated 2, crashed 3, out of memory 5.
    const int reason = status == "killed" ? 2 : status == "oom" ? 5 : 3;
    // A status of killed gives reason 2 and oom gives 5; any other, crashed included, gives 3. The
    // status text itself is kept in the description.
    raise_failed(1, reason, "renderer " + status);
  }
}

void Page::raise_failed(wv::COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                        wv::COREWEBVIEW2_PROCESS_FAILED_REASON reason, std::string description) {
  record_call("event ProcessFailed",
              "kind=" + std::to_string(kind) + " reason=" + std::to_string(reason));
  // The exit code is a fixed -1, whatever ended the process.
  auto args = make_failed_args(kind, reason, -1, std::move(description));
  for (auto& handler : failed_.all()) (void)handler->Invoke(this, args.get());
}

// Turns one paused request into an event for the host. The handlers set a response or none, and
// the callback then fulfils the request or lets it go on to the network.
void Page::serve_request(const Json& params) {
  // Names the paused request; both possible answers must carry it.
  const std::string id = params.value("requestId", std::string());
  const auto found = params.find("request");
  if (found == params.end() || !found->is_object()) return;
  const Json& request = *found;
  Headers headers;
  if (const auto listed = request.find("headers"); listed != request.end() && listed->is_object()) {
    // DevTools lists the headers as one object of names and values. A value that is not a string
    // is written as JSON rather than dropped.
    for (const auto& [name, value] : listed->items()) {
      headers.emplace_back(name,
                           value.is_string() ? value.get<std::string>() : core::write_json(value));
    }
  }
  std::string url = request.value("url", std::string());
  // DevTools reports the fragment apart from the address: /page with #top becomes /page#top again.
  if (request.contains("urlFragment")) url += request["urlFragment"].get<std::string>();
  std::string body = request.value("postData", std::string());
  record_call("event WebResourceRequested", request.value("method", std::string()) + " " + url);
  // The response may be settled after this function has returned, so the callback holds the page
  // and a copy of the id.
  auto self = ComRef<Page>::share(this);
  auto event = make_requested_args(
      make_request(url, request.value("method", std::string("GET")), std::move(headers),
                   std::move(body)),
      [self, id](ComRef<wv::ICoreWebView2WebResourceResponse> response) {
        // No response from the host means that the browser fetches the resource itself.
        if (!response) {
          self->send("Fetch.continueRequest", {{"requestId", id}});
          return;
        }
        const ResponseParts parts = read_response(*response.get());
        Json header_list = Json::array();
        for (const auto& [name, value] : parts.headers)
          header_list.push_back({{"name", name}, {"value", value}});
        // The protocol carries the body as base64, which also lets binary content through
        // unchanged.
        Json fulfil = {{"requestId", id},
                       {"responseCode", parts.status},
                       {"responseHeaders", header_list},
                       {"body", core::base64_encode(parts.body)}};
        // Left out when empty; the browser then uses the standard phrase for the status.
        if (!parts.reason.empty()) fulfil["responsePhrase"] = parts.reason;
        record_call("Fetch.fulfillRequest", std::to_string(parts.status) + " " +
                                                std::to_string(parts.body.size()) + " bytes");
        self->send("Fetch.fulfillRequest", std::move(fulfil));
      });
  for (auto& handler : requests_.all()) (void)handler->Invoke(this, event.args.get());
  // Called once, after all handlers have had their turn, and also when none is registered.
  event.after_handler();
}

}  // namespace

core::Result<ComRef<wv::ICoreWebView2Environment>> make_environment(std::uint16_t port,
                                                                    std::string browser_arguments) {
  record_call("CreateWebViewEnvironmentWithOptionsInternal.arguments", browser_arguments);
  auto browser = std::make_shared<Browser>();
  // The socket needs its callback before the Environment can exist, as the Environment needs the
  // browser and the browser the socket. The shared slot closes the circle: it is null at first and
  // is filled in at the end.
  auto holder = std::make_shared<Environment*>(nullptr);
  auto socket = DevtoolsSocket::connect(
      port, [holder](const std::string& session, const std::string& method, const Json& params) {
        // Moves the event to the UI thread. The arguments are references that end with the
        // callback, so the task takes copies. An event that runs while the slot is still null is
        // dropped.
        post_to_ui([holder, session, method, params] {
          if (*holder != nullptr) (*holder)->on_event(session, method, params);
        });
      });
  // Nothing has been handed out yet, so the failure leaves no object behind; the caller turns it
  // into the handler's error.
  if (!socket) return core::fail(socket.error());
  browser->socket = std::move(*socket);
  // Switches on the browser's reports about targets, among them the Target.targetCrashed that
  // Environment::on_event waits for.
  browser->send("Target.setDiscoverTargets", {{"discover", true}}, "");
  auto environment = ComRef<wv::ICoreWebView2Environment>::adopt(new Environment(browser));
  // The environment lives as long as the program: the runtime's do too.
  environment->AddRef();
  *holder = static_cast<Environment*>(environment.get());
  return environment;
}

// True means that a page was found and the events were sent, not that the page took the files. The
// answers are not awaited.
bool drop_files_on(HWND host, const std::vector<std::string>& unix_paths, int x, int y) {
  ComRef<Page> page;
  {
    std::lock_guard lock(live_pages_mutex);
    for (Page* live : live_pages) {
      // The reference is taken under the lock, so the page stays alive for the sending that
      // follows after it.
      if (live->parent() == host) page = ComRef<Page>::share(live);
    }
  }
  // No page has this host window as its parent; the exported test function turns this into FALSE.
  if (!page) return false;
  record_call("test drop", std::to_string(unix_paths.size()) + " files");
  // As a file manager's drag: over the page, then let go, files only.
  const Json data{{"items", Json::array()}, {"files", unix_paths}, {"dragOperationsMask", 1}};
  // The browser expects a drag to enter and move over the page before it drops. The three events
  // carry the same point and files.
  for (const char* type : {"dragEnter", "dragOver", "drop"})
    page->send("Input.dispatchDragEvent", {{"type", type}, {"x", x}, {"y", y}, {"data", data}});
  return true;
}

}  // namespace webview_double
