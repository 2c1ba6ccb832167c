#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/platform/webview.h"
#include "src/platform/windows/webview2/com_object.h"
#include "src/platform/windows/webview2/environment.h"
#include "src/platform/windows/webview2/web_resource.h"

// The page scheme between the runtime's web-resource objects and the port's
// records: the request read whole, the answer as a response over its bytes.
namespace platform::windows {

// The request's method, URL (without a fragment), headers and body.
core::Result<PageRequest> read_page_request(webview2::ICoreWebView2WebResourceRequest& request);

// "Name: value" lines joined by CRLF, as CreateWebResourceResponse takes them.
// A header whose name or value carries CR or LF is left out: it would start a
// header of its own.
std::wstring response_header_text(const HttpHeaders& headers);

// The reason phrase of a status ("OK", "Not Found"); "" for others.
std::string_view status_reason(int status);

// A response over a stream of the body's bytes, made by the environment.
core::Result<webview2::ComRef<webview2::ICoreWebView2WebResourceResponse>> make_page_response(
    webview2::ICoreWebView2Environment& environment, const PageResponse& response);

// The origin of a document URL ("http://velquist.localhost"); "null" for
// URLs without a host (data:, about:).
std::string document_origin(std::string_view url);

}  // namespace platform::windows
