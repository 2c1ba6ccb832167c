#include "src/platform/windows/capture_access_completion.h"

#include <utility>
#include <variant>

#include "src/core/channel.h"
#include "src/platform/windows/agile_handler.h"

namespace platform::windows {

namespace gc = graphics_capture_com;
using winrt_com::Ref;

namespace {

using AccessUnavailable = CaptureBorderUnavailable;
using AccessCompleted = std::monostate;

// Sends one empty message whatever the completion status; the channel sees
// the sender gone once the system releases the handler.
class AccessCompletionHandler final
    : public AgileHandler<AccessCompletionHandler, gc::AccessStatusCompletedHandler,
                          gc::iid_access_status_completed_handler> {
 public:
  explicit AccessCompletionHandler(core::Sender<AccessCompleted> sender)
      : sender_(std::move(sender)) {}

  HRESULT __stdcall invoke(winrt_com::AsyncOperation*, winrt_com::AsyncStatus) override {
    // A receiver that gave up makes the send fail; that is no error here.
    (void)sender_.send(AccessCompleted{});
    return S_OK;
  }

 private:
  friend AgileHandler;
  ~AccessCompletionHandler() = default;

  core::Sender<AccessCompleted> sender_;
};

}  // namespace

std::optional<HResult> cancel_capture_access(winrt_com::AsyncOperation& operation) {
  Ref<winrt_com::AsyncInfo> info;
  if (HRESULT asked = winrt_com::cast(&operation, winrt_com::iid_async_info, info); FAILED(asked))
    return static_cast<HResult>(asked);
  if (HRESULT cancelled = info->cancel(); FAILED(cancelled)) return static_cast<HResult>(cancelled);
  return std::nullopt;
}

core::Result<std::int32_t, CaptureBorderUnavailable> await_capture_access(
    winrt_com::AsyncOperation& operation, std::chrono::milliseconds wait) {
  auto [sender, receiver] =
      core::bounded_channel<AccessCompleted>(1, core::Overflow::reject_newest);
  Ref<gc::AccessStatusCompletedHandler> handler(new AccessCompletionHandler(std::move(sender)));
  if (HRESULT registered = operation.put_completed(handler.get()); FAILED(registered)) {
    return std::unexpected(AccessUnavailable{"completion_registration", "windows_api_failed",
                                             std::nullopt, static_cast<HResult>(registered),
                                             cancel_capture_access(operation)});
  }
  // From here the operation holds the only reference: its release without a
  // call is what disconnects the channel.
  handler.reset();
  auto arrived = receiver.recv_for(wait);
  receiver.close();
  if (!arrived) {
    const bool timed_out = arrived.error() == core::RecvTimeoutError::timed_out;
    return std::unexpected(AccessUnavailable{
        "access_initialization", timed_out ? "initialization_timed_out" : "completion_disconnected",
        std::nullopt, std::nullopt, cancel_capture_access(operation)});
  }
  std::int32_t status = -1;
  if (HRESULT read = operation.get_results(&status); FAILED(read)) {
    return std::unexpected(AccessUnavailable{"access_initialization", "windows_api_failed",
                                             std::nullopt, static_cast<HResult>(read),
                                             std::nullopt});
  }
  return status;
}

}  // namespace platform::windows
