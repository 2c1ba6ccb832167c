#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "src/shell/invoke.h"

namespace shell {

// One "plugin:" call as admission sees it: the full command name, the calling
// window's and webview's labels and the calling page's URL.
struct AdmissionRequest {
  std::string_view command;
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view url;
};

// The grants that admit the call, in table order, or none: refused. Runs on the
// main thread for every "plugin:" call before the service does. Without a hook
// every "plugin:" call is refused.
using AdmissionHook = std::function<std::optional<std::vector<Grant>>(const AdmissionRequest&)>;

}  // namespace shell
