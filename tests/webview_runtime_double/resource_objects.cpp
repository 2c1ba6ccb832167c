/*
 * Carries one intercepted web request to a host's handler and its answer back, as COM objects. The
 * caller wraps the request with make_request, hands it with a finish callback to
 * make_requested_args, and runs after_handler once the handler has returned. The response the host
 * put then reaches finish, either right there or when a deferral completes, and read_response
 * flattens it into plain values. Strings are held narrow and become wide copies only when a getter
 * hands them out. Header lists are vectors that keep their order and duplicates, and names are
 * compared without regard to case.
 */
#include "tests/webview_runtime_double/resource_objects.h"

#include <shlwapi.h>

#include <memory>

#include "tests/webview_runtime_double/call_record.h"

namespace webview_double {
namespace {

using platform::windows::from_wide;
using platform::windows::to_wide;
using wv::ComObject;
using wv::ComRef;

// The string getters all end here. The caller owns the copy it gets, and a failed allocation
// becomes E_OUTOFMEMORY, so S_OK comes only with a string.
HRESULT copy_out(const std::string& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = wv::runtime_string_copy(to_wide(text));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

std::string lowered(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and bytes above 0x7F are
  // negative where char is signed, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Walks its own copy of a header list, so headers added or removed later do not disturb a walk
// under way. It starts on the first header: a caller reads before it calls MoveNext, not after.
class HeaderIterator final : public ComObject<wv::ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(Headers headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (at_ >= headers_.size()) return static_cast<HRESULT>(0x8000000BL);  // E_BOUNDS
    if (const HRESULT hr = copy_out(headers_[at_].first, name); FAILED(hr)) return hr;
    return copy_out(headers_[at_].second, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    if (has == nullptr) return E_POINTER;
    *has = at_ < headers_.size() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    if (has_next == nullptr) return E_POINTER;
    // The test keeps at_ from running past the size. With two headers, the first call gives 1 and
    // TRUE, the second 2 and FALSE, and further calls stay at 2 and FALSE.
    if (at_ < headers_.size()) ++at_;
    *has_next = at_ < headers_.size() ? TRUE : FALSE;
    return S_OK;
  }

 private:
  Headers headers_;
  std::size_t at_ = 0;
};

// Gives the headers whose name matches in any case, in their stored order and with duplicates
// kept. Asking for "set-cookie" finds two "Set-Cookie" entries, each with its original spelling.
Headers matching(const Headers& headers, LPCWSTR name) {
  Headers found;
  const std::string wanted = lowered(from_wide(name != nullptr ? name : L""));
  for (const auto& header : headers) {
    if (lowered(header.first) == wanted) found.push_back(header);
  }
  return found;
}

// An empty list still gives an iterator and S_OK; that iterator just has no current header. The
// new object's reference passes to the caller.
HRESULT iterator_over(Headers headers, wv::ICoreWebView2HttpHeadersCollectionIterator** out) {
  if (out == nullptr) return E_POINTER;
  *out = new HeaderIterator(std::move(headers));
  return S_OK;
}

// The request's headers, searched in full on each lookup. The list is the object's own, so edits
// made here show in later lookups but not in iterators already handed out.
class RequestHeaders final : public ComObject<wv::ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(Headers headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    const Headers found = matching(headers_, name);
    // A missing header is a failure here, not an empty string; of several with the same name, the
    // first in the list is given.
    if (found.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return copy_out(found.front().second, value);
  }
  HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, wv::ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    return iterator_over(matching(headers_, name), iterator);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    if (contains == nullptr) return E_POINTER;
    *contains = matching(headers_, name).empty() ? FALSE : TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    headers_.emplace_back(from_wide(name), from_wide(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    const std::string wanted = lowered(from_wide(name));
    // Takes out all headers of that name, not just the first, and reports S_OK even when there was
    // none.
    std::erase_if(headers_, [&](const auto& header) { return lowered(header.first) == wanted; });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  GetIterator(wv::ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    return iterator_over(headers_, iterator);
  }

 private:
  Headers headers_;
};

// The response's headers. Appending never replaces: a name may stand several times, as Set-Cookie
// does in HTTP, and GetHeaders then walks all of its values while GetHeader gives the first.
class ResponseHeaders final : public ComObject<wv::ICoreWebView2HttpResponseHeaders> {
 public:
  explicit ResponseHeaders(Headers headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    headers_.emplace_back(from_wide(name), from_wide(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    if (contains == nullptr) return E_POINTER;
    *contains = matching(headers_, name).empty() ? FALSE : TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    const Headers found = matching(headers_, name);
    if (found.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return copy_out(found.front().second, value);
  }
  HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, wv::ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    return iterator_over(matching(headers_, name), iterator);
  }
  HRESULT STDMETHODCALLTYPE
  GetIterator(wv::ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    return iterator_over(headers_, iterator);
  }

 private:
  Headers headers_;
};

// The request as the host sees it. The headers object is made once and shared, so what the host
// changes through get_Headers is there at the next get_Headers too.
class Request final : public ComObject<wv::ICoreWebView2WebResourceRequest> {
 public:
  Request(std::string url, std::string method, Headers headers, std::string body)
      : url_(std::move(url)),
        method_(std::move(method)),
        headers_(ComRef<wv::ICoreWebView2HttpRequestHeaders>::adopt(
            new RequestHeaders(std::move(headers)))),
        body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(url_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    url_ = from_wide(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return copy_out(method_, method);
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    method_ = from_wide(method);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    // Each call with a body makes a new stream over a copy of the bytes, so every reader starts at
    // the first byte and none moves another's position.
    if (content == nullptr) return E_POINTER;
    // A request without a body has no stream, as the runtime's.
    *content = body_.empty() ? nullptr
                             : ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body_.data()),
                                                   static_cast<UINT>(body_.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(wv::ICoreWebView2HttpRequestHeaders** headers) override {
    if (headers == nullptr) return E_POINTER;
    // The caller releases what it is given, so it needs a reference of its own; without this one
    // its Release would use up the one headers_ holds.
    headers_->AddRef();
    *headers = headers_.get();
    return S_OK;
  }

 private:
  std::string url_;
  std::string method_;
  ComRef<wv::ICoreWebView2HttpRequestHeaders> headers_;
  std::string body_;
};

// The answer the host builds. Unlike the request's body, the content is the host's own stream,
// shared and not copied, so all who get it also share its read position.
class Response final : public ComObject<wv::ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::string reason, Headers headers)
      : content_(ComRef<IStream>::share(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(ComRef<wv::ICoreWebView2HttpResponseHeaders>::adopt(
            new ResponseHeaders(std::move(headers)))) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (content == nullptr) return E_POINTER;
    // A response may have no body: the caller then gets null along with S_OK and has to test the
    // pointer, as read_response does.
    if (content_) content_->AddRef();
    *content = content_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = ComRef<IStream>::share(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(wv::ICoreWebView2HttpResponseHeaders** headers) override {
    if (headers == nullptr) return E_POINTER;
    headers_->AddRef();
    *headers = headers_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (status == nullptr) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return copy_out(reason_, reason);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = from_wide(reason);
    return S_OK;
  }

 private:
  ComRef<IStream> content_;
  int status_;
  std::string reason_;
  ComRef<wv::ICoreWebView2HttpResponseHeaders> headers_;
};

// Turns a callback into a deferral that works once; what completing means is up to whoever made
// it.
class Deferral final : public ComObject<wv::ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> complete) : complete_(std::move(complete)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    record_call("ICoreWebView2Deferral.Complete");
    if (!complete_) return E_UNEXPECTED;
    // The member is emptied before the call, so a second Complete, even one made from inside the
    // callback, finds nothing and gets E_UNEXPECTED. The local also keeps the function alive while
    // it runs.
    auto complete = std::exchange(complete_, nullptr);
    complete();
    return S_OK;
  }

 private:
  std::function<void()> complete_;
};

// Holds the request and the response until the event is settled. Without a deferral, after_handler
// settles it; with one, Complete does. Both go through the private finish, which passes on
// whatever response is held at that moment.
class RequestedArgs final : public ComObject<wv::ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  RequestedArgs(ComRef<wv::ICoreWebView2WebResourceRequest> request,
                std::function<void(ComRef<wv::ICoreWebView2WebResourceResponse>)> finish)
      : request_(std::move(request)), finish_(std::move(finish)) {}

  HRESULT STDMETHODCALLTYPE get_Request(wv::ICoreWebView2WebResourceRequest** request) override {
    if (request == nullptr) return E_POINTER;
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(wv::ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    if (response_) response_->AddRef();
    *response = response_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(wv::ICoreWebView2WebResourceResponse* response) override {
    record_call("ICoreWebView2WebResourceRequestedEventArgs.put_Response");
    // This only stores the response. Nothing is sent yet, so a later put before the event is
    // settled replaces it.
    response_ = ComRef<wv::ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(wv::ICoreWebView2Deferral** deferral) override {
    if (deferral == nullptr) return E_POINTER;
    record_call("ICoreWebView2WebResourceRequestedEventArgs.GetDeferral");
    // Stays true even when the deferral completes before the handler returns; finish has then run
    // already, and after_handler has nothing left to do.
    deferred_ = true;
    // The callback below holds a bare this, so this reference keeps the arguments alive until
    // Complete, however early the other holders let go. It is given back after finish, since that
    // Release may delete the object.
    AddRef();
    *deferral = new Deferral([this] {
      finish();
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(wv::COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (context == nullptr) return E_POINTER;
    *context = 0;  // the double does not tell documents from scripts
    return S_OK;
  }

  void after_handler() {
    if (!deferred_) finish();
  }

 private:
  void finish() {
    // Emptying the member first makes the callback run at most once: with two deferrals, the first
    // to complete settles the event and the second does nothing here. The response passed is empty
    // when the host put none.
    if (auto finish = std::exchange(finish_, nullptr)) finish(response_);
  }
  ComRef<wv::ICoreWebView2WebResourceRequest> request_;
  ComRef<wv::ICoreWebView2WebResourceResponse> response_;
  std::function<void(ComRef<wv::ICoreWebView2WebResourceResponse>)> finish_;
  bool deferred_ = false;
};

}  // namespace

ComRef<wv::ICoreWebView2WebResourceRequest> make_request(std::string url, std::string method,
                                                         Headers headers, std::string body) {
  return ComRef<wv::ICoreWebView2WebResourceRequest>::adopt(
      new Request(std::move(url), std::move(method), std::move(headers), std::move(body)));
}

ComRef<wv::ICoreWebView2WebResourceResponse> make_response(IStream* content, int status,
                                                           std::string reason,
                                                           std::string headers) {
  Headers parsed;
  std::size_t start = 0;
  // Takes one line per turn. For "Type: a\r\nX:b" the first line ends at 7 and gives Type with
  // "a"; start becomes 9, no further CRLF is found, so the end is 12 and the line gives X with
  // "b"; start becomes 14 and the loop ends.
  while (start < headers.size()) {
    auto end = headers.find("\r\n", start);
    // The last line needs no CRLF after it.
    if (end == std::string::npos) end = headers.size();
    const std::string line = headers.substr(start, end - start);
    // The first colon splits the line, so "Host: a:80" keeps "a:80" as its value. Lines without a
    // colon, blank ones among them, are dropped.
    if (const auto colon = line.find(':'); colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      // Only one leading space goes; any further ones stay part of the value.
      if (!value.empty() && value.front() == ' ') value.erase(0, 1);
      parsed.emplace_back(line.substr(0, colon), std::move(value));
    }
    start = end + 2;
  }
  return ComRef<wv::ICoreWebView2WebResourceResponse>::adopt(
      new Response(content, status, std::move(reason), std::move(parsed)));
}

// Uses nothing but the interface, so it does not matter which class made the response. A part that
// can't be read keeps its default, and the rest is still read.
ResponseParts read_response(wv::ICoreWebView2WebResourceResponse& response) {
  ResponseParts parts;
  (void)response.get_StatusCode(&parts.status);
  LPWSTR reason = nullptr;
  if (SUCCEEDED(response.get_ReasonPhrase(&reason))) parts.reason = wv::take_runtime_string(reason);
  ComRef<wv::ICoreWebView2HttpResponseHeaders> headers;
  if (SUCCEEDED(response.get_Headers(headers.put())) && headers) {
    ComRef<wv::ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (SUCCEEDED(headers->GetIterator(iterator.put())) && iterator) {
      BOOL has = FALSE;
      // The test comes before the read because the iterator starts on the first header, and an
      // empty list must give no turn at all.
      while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
        LPWSTR name = nullptr;
        LPWSTR value = nullptr;
        if (FAILED(iterator->GetCurrentHeader(&name, &value))) break;
        parts.headers.emplace_back(wv::take_runtime_string(name), wv::take_runtime_string(value));
        BOOL next = FALSE;
        (void)iterator->MoveNext(&next);
      }
    }
  }
  ComRef<IStream> content;
  if (SUCCEEDED(response.get_Content(content.put())) && content) {
    // The stream is shared with the host, which may have left its position at the end after
    // writing; without the seek the body could come out short or empty.
    LARGE_INTEGER start{};
    (void)content->Seek(start, STREAM_SEEK_SET, nullptr);
    char chunk[16384];
    ULONG read = 0;
    // Reading past the end still succeeds, so the byte count has to end the loop. A body of 20000
    // bytes comes as 16384, then 3616, then 0.
    while (SUCCEEDED(content->Read(chunk, sizeof(chunk), &read)) && read > 0) {
      parts.body.append(chunk, read);
    }
  }
  return parts;
}

RequestedEvent make_requested_args(
    ComRef<wv::ICoreWebView2WebResourceRequest> request,
    std::function<void(ComRef<wv::ICoreWebView2WebResourceResponse>)> finish) {
  // The typed pointer is kept beside the interface because after_handler is not part of the
  // interface.
  auto* args = new RequestedArgs(std::move(request), std::move(finish));
  RequestedEvent event;
  event.args = ComRef<wv::ICoreWebView2WebResourceRequestedEventArgs>::adopt(args);
  // The captured reference keeps args valid for as long as this function exists, even if the
  // event's own reference is dropped first.
  event.after_handler = [held = event.args, args] { args->after_handler(); };
  return event;
}

}  // namespace webview_double
