/*
 * Sends one blocking POST through libcurl and returns the HTTP status, reading the response body
 * only to drop it.
 */
#include "src/platform/http_post.h"

#include <curl/curl.h>

#include <mutex>

namespace platform {

namespace {

// Claims the whole block, because a smaller count would make libcurl fail the exchange.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

// An answer with any status, 404 or 500 included, is a success. Only an exchange that libcurl
// could not complete is an error.
core::Result<int> http_post(const HttpPostRequest& request) {
  static std::once_flag ready;
  std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return core::fail("http client unavailable");
  curl_slist* headers = nullptr;
  for (const std::string& header : request.headers) headers = curl_slist_append(headers, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Not copied by libcurl, which is fine as the request outlives the blocking call.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  // libcurl takes 0 as no time limit.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // The caller's proxy only; the library's own reading of the environment stays out.
  curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy ? request.proxy->c_str() : "");
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The list must last until the exchange is over.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return core::fail(std::string("http post failed: ") + curl_easy_strerror(code));
  return static_cast<int>(status);
}

}  // namespace platform
