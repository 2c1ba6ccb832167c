#pragma once

#include <string_view>

namespace shell::http {

// The standard reason phrase of a status code ("OK", "Not Found"), or "" for
// a code that has none.
std::string_view http_reason_phrase(int status);

}  // namespace shell::http
