/*
 * Carries the data of page events to the host's handlers as small COM objects, each built by a
 * make_ function that returns a counted reference. The values are set at construction, and the
 * getters hand out copies, with text going into newly allocated runtime strings that the caller
 * owns. A message with files wraps a plain message object and adds a collection, which creates its
 * file objects when asked. Implemented getters answer a null out pointer with E_POINTER, and the
 * parts that have no data behind them answer E_NOTIMPL.
 */
#include "tests/webview_runtime_double/event_args.h"

#include "src/core/json.h"

namespace webview_double {
namespace {

using platform::windows::to_wide;
using wv::ComObject;
using wv::ComRef;

// Each call allocates a new string, so two gets of the same text give two pointers to free. A null
// copy is reported as E_OUTOFMEMORY.
HRESULT copy_out(const std::string& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = wv::runtime_string_copy(to_wide(text));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The message is kept as JSON text whatever its kind, so a posted hi is held with its quotes as
// "hi". Only TryGetWebMessageAsString takes the quotes off again.
class MessageArgs final : public ComObject<wv::ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string json)
      : source_(std::move(source)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return copy_out(source_, source);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return copy_out(json_, json);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    // The out pointer is cleared before the parse, so a caller that ignores E_INVALIDARG holds
    // null and no stale pointer.
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    auto parsed = core::parse_json(json_);
    // The runtime's answer for a message that is not a string.
    if (!parsed || !parsed->is_string()) return E_INVALIDARG;
    // The parsed value has its quotes and escapes undone; a number such as 5 never gets this far.
    return copy_out(parsed->get<std::string>(), text);
  }

 private:
  std::string source_;
  std::string json_;
};

// One path as a File object. It owns its copy of the text, so it stays valid after the collection
// that made it is gone.
class FileObject final : public ComObject<wv::ICoreWebView2File> {
 public:
  explicit FileObject(std::wstring path) : path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) override {
    if (path == nullptr) return E_POINTER;
    *path = wv::runtime_string_copy(path_);
    return *path != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::wstring path_;
};

class ObjectCollection final : public ComObject<wv::ICoreWebView2ObjectCollectionView> {
 public:
  explicit ObjectCollection(std::vector<std::wstring> paths) : paths_(std::move(paths)) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<UINT32>(paths_.size());
    return S_OK;
  }
  // Each call makes a new FileObject, so asking twice for index 0 gives two objects with one path,
  // each for the caller to release. With two paths, index 2 gives E_INVALIDARG and a null value.
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, wv::Unknown** value) override {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    if (index >= paths_.size()) return E_INVALIDARG;
    *value = new FileObject(paths_[index]);
    return S_OK;
  }

 private:
  std::vector<std::wstring> paths_;
};

// Both interfaces are named to ComObject, so a handler that is given the plain one can query for
// the second and reach the files.
class MessageArgsWithFiles final : public ComObject<wv::ICoreWebView2WebMessageReceivedEventArgs2,
                                                    wv::ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // The plain part is a complete object of its own. The three basic getters forward to it, which
  // keeps the rule for string messages in one place.
  MessageArgsWithFiles(std::string source, std::string json, std::vector<std::wstring> paths)
      : plain_(make_message_args(std::move(source), std::move(json))), paths_(std::move(paths)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return plain_->get_Source(source);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return plain_->get_WebMessageAsJson(json);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    return plain_->TryGetWebMessageAsString(text);
  }
  HRESULT STDMETHODCALLTYPE
  get_AdditionalObjects(wv::ICoreWebView2ObjectCollectionView** objects) override {
    // The collection gets its own copy of the paths and may outlive these arguments.
    if (objects == nullptr) return E_POINTER;
    *objects = new ObjectCollection(paths_);
    return S_OK;
  }

 private:
  ComRef<wv::ICoreWebView2WebMessageReceivedEventArgs> plain_;
  std::vector<std::wstring> paths_;
};

// Only the address and the id vary between navigations. The BOOL getters answer FALSE, get_Cancel
// among them, as a cancel is never accepted.
class StartingArgs final : public ComObject<wv::ICoreWebView2NavigationStartingEventArgs> {
 public:
  StartingArgs(std::string uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return no(value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return no(value); }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(wv::ICoreWebView2HttpRequestHeaders**) override {
    // The out pointer is left untouched here, so the caller has to go by the result code.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return no(cancel); }
  // The double cannot stop a navigation the browser has started.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  // Shared answer of the three BOOL getters, with the null check they all need.
  static HRESULT no(BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  std::string uri_;
  UINT64 id_;
};

// The id is the one given to the matching StartingArgs, which lets a handler pair the two events.
class CompletedArgs final : public ComObject<wv::ICoreWebView2NavigationCompletedEventArgs> {
 public:
  CompletedArgs(bool success, UINT64 id) : success_(success), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    if (success == nullptr) return E_POINTER;
    *success = success_ ? TRUE : FALSE;
    return S_OK;
  }
  // A failure has the single code 1 whatever its cause, so a handler learns from it only that the
  // load failed.
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(wv::COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    if (status == nullptr) return E_POINTER;
    *status =
        success_ ? 0 : 1;  // unknown, or certificate common name is incorrect (the first error)
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  bool success_;
  UINT64 id_;
};

// The kind belongs to the older interface; the reason, exit code and description need a query for
// the second one.
class FailedArgs final : public ComObject<wv::ICoreWebView2ProcessFailedEventArgs2,
                                          wv::ICoreWebView2ProcessFailedEventArgs> {
 public:
  FailedArgs(wv::COREWEBVIEW2_PROCESS_FAILED_KIND kind,
             wv::COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exit_code, std::string description)
      : kind_(kind), reason_(reason), exit_code_(exit_code), description_(std::move(description)) {}
  HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(wv::COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(wv::COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
    if (reason == nullptr) return E_POINTER;
    *reason = reason_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* exit_code) override {
    if (exit_code == nullptr) return E_POINTER;
    *exit_code = exit_code_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
    return copy_out(description_, description);
  }
  HRESULT STDMETHODCALLTYPE
  get_FrameInfosForFailedProcess(wv::ICoreWebView2FrameInfoCollection**) override {
    return E_NOTIMPL;
  }

 private:
  wv::COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  wv::COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
  int exit_code_;
  std::string description_;
};

}  // namespace

// Used for plain messages and for the inner part of MessageArgsWithFiles. The reference takes over
// the new object, so no Release is due here.
ComRef<wv::ICoreWebView2WebMessageReceivedEventArgs> make_message_args(std::string source,
                                                                       std::string json) {
  return ComRef<wv::ICoreWebView2WebMessageReceivedEventArgs>::adopt(
      new MessageArgs(std::move(source), std::move(json)));
}

// The result has the plain type; the files show only after a query for the second interface.
ComRef<wv::ICoreWebView2WebMessageReceivedEventArgs> make_message_args_with_files(
    std::string source, std::string json, std::vector<std::wstring> paths) {
  return ComRef<wv::ICoreWebView2WebMessageReceivedEventArgs>::adopt(
      new MessageArgsWithFiles(std::move(source), std::move(json), std::move(paths)));
}

ComRef<wv::ICoreWebView2NavigationStartingEventArgs> make_starting_args(std::string uri,
                                                                        UINT64 id) {
  return ComRef<wv::ICoreWebView2NavigationStartingEventArgs>::adopt(
      new StartingArgs(std::move(uri), id));
}

ComRef<wv::ICoreWebView2NavigationCompletedEventArgs> make_completed_args(bool success, UINT64 id) {
  return ComRef<wv::ICoreWebView2NavigationCompletedEventArgs>::adopt(
      new CompletedArgs(success, id));
}

// Returned as the older interface, from which a handler queries its way to the reason.
ComRef<wv::ICoreWebView2ProcessFailedEventArgs> make_failed_args(
    wv::COREWEBVIEW2_PROCESS_FAILED_KIND kind, wv::COREWEBVIEW2_PROCESS_FAILED_REASON reason,
    int exit_code, std::string description) {
  return ComRef<wv::ICoreWebView2ProcessFailedEventArgs>::adopt(
      new FailedArgs(kind, reason, exit_code, std::move(description)));
}

}  // namespace webview_double
