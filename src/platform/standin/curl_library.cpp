#include "src/platform/standin/curl_library.h"

#include <dlfcn.h>

#include <string>

#include "src/platform/standin/library_function.h"

namespace platform::standin {

namespace {

// The library stays loaded for the process's life.
core::Result<const CurlLibrary*> load_curl_library() {
  void* library = ::dlopen(VELQUIST_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    return core::fail(std::string("libcurl: ") + (why != nullptr ? why : VELQUIST_CURL_LIBRARY));
  }
  static CurlLibrary functions{};
  CurlLibrary& f = functions;
  const bool complete =
      take_library_function(library, "curl_global_init", f.global_init) &&
      take_library_function(library, "curl_easy_init", f.easy_init) &&
      take_library_function(library, "curl_easy_cleanup", f.easy_cleanup) &&
      take_library_function(library, "curl_easy_setopt", f.easy_setopt) &&
      take_library_function(library, "curl_easy_getinfo", f.easy_getinfo) &&
      take_library_function(library, "curl_easy_pause", f.easy_pause) &&
      take_library_function(library, "curl_easy_strerror", f.easy_strerror) &&
      take_library_function(library, "curl_slist_append", f.slist_append) &&
      take_library_function(library, "curl_slist_free_all", f.slist_free_all) &&
      take_library_function(library, "curl_multi_init", f.multi_init) &&
      take_library_function(library, "curl_multi_cleanup", f.multi_cleanup) &&
      take_library_function(library, "curl_multi_add_handle", f.multi_add_handle) &&
      take_library_function(library, "curl_multi_remove_handle", f.multi_remove_handle) &&
      take_library_function(library, "curl_multi_perform", f.multi_perform) &&
      take_library_function(library, "curl_multi_info_read", f.multi_info_read) &&
      take_library_function(library, "curl_multi_poll", f.multi_poll) &&
      take_library_function(library, "curl_multi_timeout", f.multi_timeout) &&
      take_library_function(library, "curl_multi_wakeup", f.multi_wakeup);
  if (!complete) return core::fail(std::string("libcurl: a function is missing from the library"));
  if (const CURLcode global = f.global_init(CURL_GLOBAL_DEFAULT); global != CURLE_OK)
    return core::fail(std::string("libcurl: ") + f.easy_strerror(global));
  return &functions;
}

}  // namespace

const core::Result<const CurlLibrary*>& curl_library() {
  static const core::Result<const CurlLibrary*> loaded = load_curl_library();
  return loaded;
}

}  // namespace platform::standin
