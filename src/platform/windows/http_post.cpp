#include "src/platform/http_post.h"

#include <windows.h>
#include <winhttp.h>

#include "src/platform/windows/wide.h"

namespace platform {

core::Result<int> http_post(const HttpPostRequest& request) {
  const std::wstring url = windows::to_wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return core::fail("http post failed: bad url");
  const std::wstring proxy = request.proxy ? windows::to_wide(*request.proxy) : std::wstring();
  HINTERNET session = ::WinHttpOpen(L"Velquist", request.proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    request.proxy ? proxy.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return core::fail("http post failed: no session");
  const int timeout = static_cast<int>(request.timeout.count());
  ::WinHttpSetTimeouts(session, timeout, timeout, timeout, timeout);
  HINTERNET connection = ::WinHttpConnect(session, host, parts.nPort, 0);
  HINTERNET call = connection == nullptr ? nullptr
                                         : ::WinHttpOpenRequest(connection, L"POST", path, nullptr, WINHTTP_NO_REFERER,
                                                                WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                                parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  std::wstring headers;
  for (const std::string& header : request.headers) headers += windows::to_wide(header) + L"\r\n";
  DWORD status = 0;
  DWORD status_size = sizeof status;
  const bool sent =
      call != nullptr &&
      ::WinHttpSendRequest(call, headers.c_str(), static_cast<DWORD>(-1), const_cast<char*>(request.body.data()),
                           static_cast<DWORD>(request.body.size()), static_cast<DWORD>(request.body.size()), 0) &&
      ::WinHttpReceiveResponse(call, nullptr) &&
      ::WinHttpQueryHeaders(call, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &status, &status_size, WINHTTP_NO_HEADER_INDEX);
  if (call != nullptr) ::WinHttpCloseHandle(call);
  if (connection != nullptr) ::WinHttpCloseHandle(connection);
  ::WinHttpCloseHandle(session);
  if (!sent) return core::fail("http post failed");
  return static_cast<int>(status);
}

}  // namespace platform
