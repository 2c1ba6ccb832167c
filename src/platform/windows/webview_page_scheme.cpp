#include "src/platform/windows/webview_page_scheme.h"

#include <windows.h>
#include <shlwapi.h>

#include <array>

#include "src/platform/hresult_error_text.h"
#include "src/platform/windows/hresult_failure.h"

namespace platform::windows {
namespace {

core::Result<std::string> read_stream(IStream& stream) {
  std::string bytes;
  std::array<char, 16384> chunk{};
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = stream.Read(chunk.data(), static_cast<ULONG>(chunk.size()), &read);
    if (FAILED(hr)) return core::fail(hresult_failure("read the page request's body", hr));
    bytes.append(chunk.data(), read);
    if (hr == S_FALSE || read == 0) return bytes;
  }
}

bool carries_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

core::Result<PageRequest> read_page_request(webview2::ICoreWebView2WebResourceRequest& request) {
  PageRequest page;
  LPWSTR text = nullptr;
  if (const HRESULT hr = request.get_Uri(&text); FAILED(hr)) {
    return core::fail(hresult_failure("read the page request's URL", hr));
  }
  page.url = webview2::take_runtime_string(text);
  if (const auto hash = page.url.find('#'); hash != std::string::npos) page.url.resize(hash);
  text = nullptr;
  if (const HRESULT hr = request.get_Method(&text); FAILED(hr)) {
    return core::fail(hresult_failure("read the page request's method", hr));
  }
  page.method = webview2::take_runtime_string(text);

  webview2::ComRef<webview2::ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(request.get_Headers(headers.put())) && headers) {
    webview2::ComRef<webview2::ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (SUCCEEDED(headers->GetIterator(iterator.put())) && iterator) {
      BOOL has = FALSE;
      while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
        LPWSTR name = nullptr;
        LPWSTR value = nullptr;
        if (FAILED(iterator->GetCurrentHeader(&name, &value))) break;
        page.headers.emplace_back(webview2::take_runtime_string(name),
                                  webview2::take_runtime_string(value));
        BOOL next = FALSE;
        if (FAILED(iterator->MoveNext(&next)) || !next) break;
      }
    }
  }
  webview2::ComRef<IStream> content;
  if (SUCCEEDED(request.get_Content(content.put())) && content) {
    page.body = TRY(read_stream(*content.get()));
  }
  return page;
}

std::wstring response_header_text(const HttpHeaders& headers) {
  std::string text;
  for (const auto& [name, value] : headers) {
    if (name.empty() || carries_line_break(name) || carries_line_break(value)) continue;
    if (!text.empty()) text += "\r\n";
    text += name + ": " + value;
  }
  return to_wide(text);
}

std::string_view status_reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    default:
      return "";
  }
}

core::Result<webview2::ComRef<webview2::ICoreWebView2WebResourceResponse>> make_page_response(
    webview2::ICoreWebView2Environment& environment, const PageResponse& response) {
  // The stream holds its own copy of the bytes.
  auto stream = webview2::ComRef<IStream>::adopt(
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                          static_cast<UINT>(response.body.size())));
  if (!stream) return core::fail("make the page response's stream: out of memory");
  const std::wstring reason = to_wide(status_reason(response.status));
  const std::wstring headers = response_header_text(response.headers);
  webview2::ComRef<webview2::ICoreWebView2WebResourceResponse> made;
  const HRESULT hr = environment.CreateWebResourceResponse(
      stream.get(), response.status, reason.c_str(), headers.c_str(), made.put());
  if (FAILED(hr) || !made) return core::fail(hresult_failure("CreateWebResourceResponse", hr));
  return made;
}

std::string document_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return "null";
  const auto host_start = scheme_end + 3;
  const auto host_end = url.find_first_of("/?#", host_start);
  if (host_start >= url.size() || host_end == host_start) return "null";
  return std::string(url.substr(0, host_end == std::string_view::npos ? url.size() : host_end));
}

}  // namespace platform::windows
