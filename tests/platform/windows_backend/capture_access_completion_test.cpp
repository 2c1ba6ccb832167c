// The borderless access request's completion through our Completed handler,
// against a request double that completes, never completes, lets the handler
// go uncalled or refuses it, as the system's asynchronous operation may: the
// outcome each gives, the cancel on every way of giving up, and a completion
// that comes after the wait gave up.
#include "src/platform/windows/capture_access_completion.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace platform::windows {
namespace {

namespace gc = graphics_capture_com;
namespace winrt = winrt_com;

constexpr HRESULT request_failure = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT cancel_refused = static_cast<HRESULT>(0x80070005u);

enum class Completion {
  at_registration,      // already complete: the handler is called inside put_Completed
  from_another_thread,  // the system's thread calls it a moment later
  never,                // the handler is kept and not called within the wait
  handler_dropped,      // the handler is released without a call
  registration_fails,   // put_Completed fails
};

// IAsyncOperation<AppCapabilityAccessStatus> with its IAsyncInfo.
class AccessRequestDouble final : public winrt::AsyncOperation, public winrt::AsyncInfo {
 public:
  AccessRequestDouble(Completion completion, std::int32_t status)
      : completion_(completion), status_(status) {}
  ~AccessRequestDouble() {
    if (caller_.joinable()) caller_.join();
    if (handler_ != nullptr) handler_->release();
  }

  HRESULT results_hresult = S_OK;
  HRESULT cancel_hresult = S_OK;
  HRESULT registration_hresult = request_failure;
  bool answers_async_info = true;
  std::atomic<int> cancels{0};
  // What the handler answered when asked for its delegate id, as a system
  // that marshals it asks.
  HRESULT handler_query = E_UNEXPECTED;
  ULONG references_left_after_drop = 99;

  gc::AccessStatusCompletedHandler* kept_handler() const { return handler_; }

  HRESULT __stdcall query_interface(const GUID& iid, void** out) override {
    if (iid == winrt::iid_async_info && answers_async_info) {
      *out = static_cast<winrt::AsyncInfo*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack.
  ULONG __stdcall add_ref() override { return 2; }
  ULONG __stdcall release() override { return 1; }
  HRESULT __stdcall get_iids(ULONG*, GUID**) override { return E_NOTIMPL; }
  HRESULT __stdcall get_runtime_class_name(HSTRING*) override { return E_NOTIMPL; }
  HRESULT __stdcall get_trust_level(int*) override { return E_NOTIMPL; }

  HRESULT __stdcall put_completed(void* raw) override {
    if (completion_ == Completion::registration_fails) return registration_hresult;
    auto* given = static_cast<winrt::Unknown*>(raw);
    void* asked = nullptr;
    handler_query = given->query_interface(gc::iid_access_status_completed_handler, &asked);
    if (FAILED(handler_query)) return handler_query;
    auto* handler = static_cast<gc::AccessStatusCompletedHandler*>(asked);
    switch (completion_) {
      case Completion::at_registration:
        handler->invoke(this, winrt::AsyncStatus::completed);
        handler->release();
        break;
      case Completion::from_another_thread:
        caller_ = std::thread([this, handler] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          handler->invoke(this, winrt::AsyncStatus::completed);
          handler->release();
        });
        break;
      case Completion::never:
        handler_ = handler;
        break;
      case Completion::handler_dropped:
        // The caller still holds its own reference while it registers, besides
        // the one the query above added.
        references_left_after_drop = handler->release();
        break;
      case Completion::registration_fails:
        break;
    }
    return S_OK;
  }
  HRESULT __stdcall get_completed(void**) override { return E_NOTIMPL; }
  HRESULT __stdcall get_results(void* results) override {
    if (FAILED(results_hresult)) return results_hresult;
    *static_cast<std::int32_t*>(results) = status_;
    return S_OK;
  }

  HRESULT __stdcall get_id(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT __stdcall get_status(winrt::AsyncStatus*) override { return E_NOTIMPL; }
  HRESULT __stdcall get_error_code(HRESULT*) override { return E_NOTIMPL; }
  HRESULT __stdcall cancel() override {
    ++cancels;
    return cancel_hresult;
  }
  HRESULT __stdcall close() override { return S_OK; }

 private:
  Completion completion_;
  std::int32_t status_;
  gc::AccessStatusCompletedHandler* handler_ = nullptr;
  std::thread caller_;
};

TEST(CaptureAccessCompletion, EachWayTheRequestEndsGivesItsOutcome) {
  struct Case {
    const char* name;
    Completion completion;
    std::int32_t status = 4;
    HRESULT results_hresult = S_OK;
    HRESULT cancel_hresult = S_OK;
    bool answers_async_info = true;
    // Expected: the status, or the record's stage, reason and HRESULTs.
    std::optional<std::int32_t> completed;
    const char* stage = "";
    const char* reason = "";
    std::optional<HResult> hresult;
    std::optional<HResult> cleanup_hresult;
    int cancels = 0;
  };
  const std::optional<std::int32_t> none;
  const std::optional<HResult> no_code;
  const Case cases[] = {
      {"complete already", Completion::at_registration, 4, S_OK, S_OK, true, 4, "", "", no_code,
       no_code, 0},
      {"completed denied by the person", Completion::at_registration, 2, S_OK, S_OK, true, 2, "",
       "", no_code, no_code, 0},
      {"completed on the system's thread", Completion::from_another_thread, 4, S_OK, S_OK, true, 4,
       "", "", no_code, no_code, 0},
      {"a status past the table", Completion::from_another_thread, -3, S_OK, S_OK, true, -3, "", "",
       no_code, no_code, 0},
      {"the results cannot be read", Completion::at_registration, 4, request_failure, S_OK, true,
       none, "access_initialization", "windows_api_failed", request_failure, no_code, 0},
      {"the handler let go uncalled", Completion::handler_dropped, 4, S_OK, S_OK, true, none,
       "access_initialization", "completion_disconnected", no_code, no_code, 1},
      {"let go uncalled and the cancel fails", Completion::handler_dropped, 4, S_OK, cancel_refused,
       true, none, "access_initialization", "completion_disconnected", no_code, cancel_refused, 1},
      {"let go uncalled and no IAsyncInfo", Completion::handler_dropped, 4, S_OK, S_OK, false, none,
       "access_initialization", "completion_disconnected", no_code, E_NOINTERFACE, 0},
      {"the handler refused", Completion::registration_fails, 4, S_OK, cancel_refused, true, none,
       "completion_registration", "windows_api_failed", request_failure, cancel_refused, 1},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccessRequestDouble request(c.completion, c.status);
    request.results_hresult = c.results_hresult;
    request.cancel_hresult = c.cancel_hresult;
    request.answers_async_info = c.answers_async_info;
    // Generous: only the timed-out case below waits the whole limit.
    const auto outcome = await_capture_access(request, std::chrono::seconds(30));
    if (c.completed) {
      ASSERT_TRUE(outcome) << outcome.error().reason;
      EXPECT_EQ(*outcome, *c.completed);
    } else {
      ASSERT_FALSE(outcome) << *outcome;
      EXPECT_EQ(outcome.error().stage, c.stage);
      EXPECT_EQ(outcome.error().reason, c.reason);
      EXPECT_EQ(outcome.error().access_status, std::nullopt);
      EXPECT_EQ(outcome.error().hresult, c.hresult);
      EXPECT_EQ(outcome.error().cleanup_hresult, c.cleanup_hresult);
    }
    EXPECT_EQ(request.cancels.load(), c.cancels);
    if (c.completion != Completion::registration_fails) {
      EXPECT_EQ(request.handler_query, S_OK) << "the handler does not answer its delegate id";
    }
    // The system's release left only the caller's own reference; the disconnect
    // above shows the caller gave that up too instead of waiting out the limit.
    if (c.completion == Completion::handler_dropped) {
      EXPECT_EQ(request.references_left_after_drop, 1u);
    }
  }
}

TEST(CaptureAccessCompletion, ACompletionAfterTheSecondIsDroppedAndTheRequestCancelled) {
  EXPECT_EQ(capture_access_wait_ms, std::chrono::milliseconds(1000));
  AccessRequestDouble request(Completion::never, 4);
  const auto outcome = await_capture_access(request, capture_access_wait_ms);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().stage, "access_initialization");
  EXPECT_EQ(outcome.error().reason, "initialization_timed_out");
  EXPECT_EQ(outcome.error().cleanup_hresult, std::nullopt);
  EXPECT_EQ(request.cancels.load(), 1);
  // The system completes it late anyway: the handler's send finds nobody and
  // the call still succeeds.
  gc::AccessStatusCompletedHandler* late = request.kept_handler();
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->invoke(&request, winrt::AsyncStatus::completed), S_OK);
  EXPECT_EQ(late->invoke(&request, winrt::AsyncStatus::canceled), S_OK);
}

TEST(CaptureAccessCompletion, TheHandlerAnswersOnlyItsOwnInterfaces) {
  AccessRequestDouble request(Completion::never, 4);
  (void)await_capture_access(request, std::chrono::milliseconds(1));
  gc::AccessStatusCompletedHandler* handler = request.kept_handler();
  ASSERT_NE(handler, nullptr);
  struct Asked {
    GUID iid;
    HRESULT answer;
  };
  // {00000000-0000-0000-C000-000000000046} is IUnknown; IInspectable is not the handler's.
  const GUID iid_inspectable{
      0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
  const Asked asked[] = {{winrt::iid_unknown, S_OK},
                         {winrt::iid_agile_object, S_OK},
                         {gc::iid_access_status_completed_handler, S_OK},
                         {iid_inspectable, E_NOINTERFACE},
                         {winrt::iid_async_info, E_NOINTERFACE}};
  for (const Asked& a : asked) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->query_interface(a.iid, &out), a.answer);
    if (SUCCEEDED(a.answer)) {
      EXPECT_EQ(out, handler);
      handler->release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
}

}  // namespace
}  // namespace platform::windows
