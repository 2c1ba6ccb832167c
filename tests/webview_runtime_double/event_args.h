#pragma once

#include <string>
#include <vector>

#include "tests/webview_runtime_double/com_support.h"

// The arguments of the page events the double raises.
namespace webview_double {

namespace wv = webview_double::webview2;

wv::ComRef<wv::ICoreWebView2WebMessageReceivedEventArgs> make_message_args(std::string source,
                                                                           std::string json);
// A message with File objects beside it (postMessageWithAdditionalObjects),
// one per path (Windows path text).
wv::ComRef<wv::ICoreWebView2WebMessageReceivedEventArgs> make_message_args_with_files(
    std::string source, std::string json, std::vector<std::wstring> paths);
wv::ComRef<wv::ICoreWebView2NavigationStartingEventArgs> make_starting_args(std::string uri,
                                                                            UINT64 id);
wv::ComRef<wv::ICoreWebView2NavigationCompletedEventArgs> make_completed_args(bool success,
                                                                              UINT64 id);
wv::ComRef<wv::ICoreWebView2ProcessFailedEventArgs> make_failed_args(
    wv::COREWEBVIEW2_PROCESS_FAILED_KIND kind, wv::COREWEBVIEW2_PROCESS_FAILED_REASON reason,
    int exit_code, std::string description);

}  // namespace webview_double
