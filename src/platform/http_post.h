#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace platform {

struct HttpPostRequest {
  std::string url;  // http or https
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::optional<std::string> proxy;  // nothing: a direct connection
  std::chrono::milliseconds timeout{10'000};
};

// Posts the body and returns the response status. Blocking; any thread.
core::Result<int> http_post(const HttpPostRequest& request);

}  // namespace platform
