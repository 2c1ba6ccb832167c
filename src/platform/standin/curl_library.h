#pragma once

#include <curl/curl.h>

#include "src/core/result.h"

// libcurl's functions, taken from its library when an HTTP engine's thread
// has its first transfer (or the warm-up once the main window is ready asks
// first) rather than linked into the program: the library and the two dozen
// libraries it brings took some 5 ms of every start before the browser was
// spawned.
namespace platform::standin {

struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_pause) easy_pause;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_timeout) multi_timeout;
  decltype(&curl_multi_wakeup) multi_wakeup;
};

// Loaded and globally initialised once, on first use; the error names what
// failed. Blocking while it loads; any thread.
const core::Result<const CurlLibrary*>& curl_library();

}  // namespace platform::standin
