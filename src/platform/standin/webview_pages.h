#pragma once

#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"

// The program's open pages, by webview label, for the desktop control
// channel: a test outside the process reads and clicks in them as a person
// would, and sees what they show. Stand-in only.
namespace platform::standin {

// Evaluates script in the page's current document, awaiting a promise it
// returns; the value as JSON text ("null" for undefined) or the error. Any thread.
core::Result<std::string> evaluate_in_page(std::string_view label, std::string_view script);

// The page's viewport as PNG bytes in Base64. Any thread.
core::Result<std::string> capture_page_png(std::string_view label);

}  // namespace platform::standin
