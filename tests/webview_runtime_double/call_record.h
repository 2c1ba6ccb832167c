#pragma once

#include <string>
#include <string_view>

// Every call the double was given, one line each ("<interface>.<method> <arguments>"),
// appended to the file VELQUIST_WEBVIEW_DOUBLE_RECORD names, so a test can
// check their order and arguments.
namespace webview_double {

void record_call(std::string_view call, std::string_view arguments = {});

}  // namespace webview_double
