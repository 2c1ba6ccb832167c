#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/webview_runtime_double/com_support.h"

// The double's web-resource objects: the request a page made (from the
// browser's paused request), the response the host made, the event's
// arguments and their deferral.
namespace webview_double {

namespace wv = webview_double::webview2;
using Headers = std::vector<std::pair<std::string, std::string>>;

wv::ComRef<wv::ICoreWebView2WebResourceRequest> make_request(std::string url, std::string method,
                                                             Headers headers, std::string body);

// headers: "Name: value" lines joined by CRLF, as the runtime takes them.
wv::ComRef<wv::ICoreWebView2WebResourceResponse> make_response(IStream* content, int status,
                                                               std::string reason,
                                                               std::string headers);

// What a response holds, read through its interface.
struct ResponseParts {
  int status = 0;
  std::string reason;
  Headers headers;
  std::string body;
};
ResponseParts read_response(wv::ICoreWebView2WebResourceResponse& response);

// finish runs once: when the handler returned without a deferral, or when
// the deferral completes; it gets the response the host put, if any.
struct RequestedEvent {
  wv::ComRef<wv::ICoreWebView2WebResourceRequestedEventArgs> args;
  std::function<void()> after_handler;  // call once the host's handler returned
};
RequestedEvent make_requested_args(
    wv::ComRef<wv::ICoreWebView2WebResourceRequest> request,
    std::function<void(wv::ComRef<wv::ICoreWebView2WebResourceResponse>)> finish);

}  // namespace webview_double
