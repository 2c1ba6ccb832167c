#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "src/core/result.h"
#include "src/platform/capture.h"
#include "src/platform/windows/graphics_capture_com.h"

// The borderless access request's completion, heard through a Completed
// handler of our own rather than by polling the operation's status.
namespace platform::windows {

// How long the request is waited for.
inline constexpr std::chrono::milliseconds capture_access_wait_ms{1000};

// Registers a Completed handler on `operation` (IAsyncOperation<
// AppCapabilityAccessStatus>) and waits for its call for at most `wait`; then
// the completed status. Otherwise why there is none, in "access_initialization"
// (no call within the wait, a handler the system let go uncalled, GetResults
// failing) or "completion_registration"; a request given up on is cancelled.
// Blocks the calling thread. The handler runs on a thread of the system's
// choosing and touches only the sending end of its channel, so a completion
// after the wait finds the receiver gone and is dropped.
core::Result<std::int32_t, CaptureBorderUnavailable> await_capture_access(
    winrt_com::AsyncOperation& operation, std::chrono::milliseconds wait);

// IAsyncInfo::Cancel on the request: none when cancelled, else the HRESULT of
// the query or the call (E_POINTER when the query answers no interface).
std::optional<HResult> cancel_capture_access(winrt_com::AsyncOperation& operation);

}  // namespace platform::windows
