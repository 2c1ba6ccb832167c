#pragma once

#include <chrono>

#include "src/core/result.h"
#include "src/platform/http_client.h"

namespace platform::http {

// Sends the request and waits for the whole answer, its body read and
// dropped; past `budget` the exchange is cancelled and fails as timed out.
// Returns the status. For a caller on a thread of its own, never an engine
// callback.
core::Result<int, TransferError> exchange_and_wait(TransferEngine& engine, TransferRequest request,
                                                   std::chrono::milliseconds budget);

}  // namespace platform::http
