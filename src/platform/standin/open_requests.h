#pragma once

#include "src/core/json.h"

// The stand-in's record of what the program asked the shell to open or start:
// kept in this process for standin_open_requests() and appended, one JSON
// line each, to "opener-requests.jsonl" under the stand-in root.
namespace platform::standin {

void record_open_request(const core::Json& request);

}  // namespace platform::standin
