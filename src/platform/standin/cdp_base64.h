#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"

// Base64 (standard alphabet, padded) for DevTools request and response bodies.
namespace platform::standin {

std::string base64_encode(std::string_view bytes);
// The same written at the end of out (a message being built around it).
void append_base64(std::string& out, std::string_view bytes);

// Fails with "invalid base64 at offset {n}".
core::Result<std::string> base64_decode(std::string_view text);

}  // namespace platform::standin
