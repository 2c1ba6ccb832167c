// The border step of a monitor frame capture as the stand-in runs it, each
// refusal the system can give: what stops the request, and what the access
// request's own report says.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/core/clock.h"
#include "src/platform/capture.h"
#include "src/platform/standin/desktop/desktop.h"

namespace platform {
namespace {

namespace standin = platform::standin;

// As a signed 32-bit HRESULT this is -2147467259, the number the expected texts print for it.
constexpr std::uint32_t e_fail = 0x80004005u;
// Signed, this is -2147024891. The cases give it to the cancel call, so it shows up as the cleanup
// code, apart from the code of the failure that came first.
constexpr std::uint32_t e_access_denied = 0x80070005u;

// One fault to script before the capture. For a call name ending in ".status" or ".latency" the
// code is no HRESULT but the access status to answer or the delay to apply.
struct Scripted {
  const char* call;
  // With null_object the code is not used, so those cases leave it out.
  standin::FaultMode mode = standin::FaultMode::fail;
  std::uint32_t code = 0;
};

// Each case scripts its faults, runs one capture and compares two separate accounts: the border's
// outcome as debug text, and the access request's own report. The two can differ: when the border
// cannot be switched off, the request still reports status 4 while the outcome is an error.
TEST(CaptureBorder, EachRefusalStopsAtItsStageAndTheRequestReportsIt) {
  struct Case {
    const char* name;
    std::vector<Scripted> faults;
    std::string preparation;
    // Holds a value only where the request completed, even if the status it completed with is a
    // refusal, as 2 and 7 are. In such a case the reason stays empty.
    std::optional<std::int32_t> reported_status;  // the request's report: completed with
    std::string reported_reason;                  // or unavailable for this
    // The cases that stop at the support query or the access check set this to false. Their two
    // report fields above are then never compared.
    bool requested = true;                        // whether the request ran at all
  };
  // The fault takes unsigned bits and the status is read as signed, so 0xFFFFFFFF arrives as -1
  // and the text says Some(-1). It checks that a number below the known statuses is kept as it is
  // and not taken for one of them.
  const std::uint32_t status_bits_minus_one = 0xFFFFFFFFu;
  // The latencies lie on either side of the one-second limit: 1500 ends as
  // initialization_timed_out, 400 still completes with status 4. Where a cancel fault is scripted
  // as well, the first failure keeps its stage and reason and the cancel's code is only added as
  // cleanup_hresult.
  const Case cases[] = {
      {"allowed", {}, "Ok(())", 4, ""},
      {"no IsBorderRequired",
       {{"ApiInformation::IsPropertyPresent(IsBorderRequired)", standin::FaultMode::null_object}},
       R"(Err(CaptureBorderUnavailable { stage: "support_query", reason: "property_unsupported", access_status: None, hresult: None, cleanup_hresult: None }))",
       {},
       "",
       false},
      {"denied by the system",
       {{"AppCapability::CheckAccess.status", standin::FaultMode::fail, 0}},
       R"(Err(CaptureBorderUnavailable { stage: "access_check", reason: "denied_by_system", access_status: Some(0), hresult: None, cleanup_hresult: None }))",
       {},
       "",
       false},
      {"not declared",
       {{"AppCapability::CheckAccess.status", standin::FaultMode::fail, 1}},
       R"(Err(CaptureBorderUnavailable { stage: "access_check", reason: "capability_not_declared", access_status: Some(1), hresult: None, cleanup_hresult: None }))",
       {},
       "",
       false},
      {"denied by the person",
       {{"AppCapability::CheckAccess.status", standin::FaultMode::fail, 2}},
       R"(Err(CaptureBorderUnavailable { stage: "access_check", reason: "denied_by_user", access_status: Some(2), hresult: None, cleanup_hresult: None }))",
       {},
       "",
       false},
      {"a prompt needed",
       {{"AppCapability::CheckAccess.status", standin::FaultMode::fail, 3}},
       R"(Err(CaptureBorderUnavailable { stage: "access_check", reason: "user_prompt_required", access_status: Some(3), hresult: None, cleanup_hresult: None }))",
       {},
       "",
       false},
      {"a status past the table",
       {{"AppCapability::CheckAccess.status", standin::FaultMode::fail, status_bits_minus_one}},
       R"(Err(CaptureBorderUnavailable { stage: "access_check", reason: "unknown_access_status", access_status: Some(-1), hresult: None, cleanup_hresult: None }))",
       {},
       "",
       false},
      {"the request completes denied",
       {{"GraphicsCaptureAccess::RequestAccessAsync.status", standin::FaultMode::fail, 2}},
       R"(Err(CaptureBorderUnavailable { stage: "access_initialization", reason: "denied_by_user", access_status: Some(2), hresult: None, cleanup_hresult: None }))",
       2,
       ""},
      {"the request completes past the table",
       {{"GraphicsCaptureAccess::RequestAccessAsync.status", standin::FaultMode::fail, 7}},
       R"(Err(CaptureBorderUnavailable { stage: "access_initialization", reason: "unknown_access_status", access_status: Some(7), hresult: None, cleanup_hresult: None }))",
       7,
       ""},
      {"no completion within the second",
       {{"GraphicsCaptureAccess::RequestAccessAsync.latency", standin::FaultMode::fail, 1500}},
       R"(Err(CaptureBorderUnavailable { stage: "access_initialization", reason: "initialization_timed_out", access_status: None, hresult: None, cleanup_hresult: None }))",
       {},
       "initialization_timed_out"},
      {"no completion and the cancel fails",
       {{"GraphicsCaptureAccess::RequestAccessAsync.latency", standin::FaultMode::fail, 1500},
        {"IAsyncInfo::Cancel", standin::FaultMode::fail, e_access_denied}},
       R"(Err(CaptureBorderUnavailable { stage: "access_initialization", reason: "initialization_timed_out", access_status: None, hresult: None, cleanup_hresult: Some(-2147024891) }))",
       {},
       "initialization_timed_out"},
      {"a completion within the second",
       {{"GraphicsCaptureAccess::RequestAccessAsync.latency", standin::FaultMode::fail, 400}},
       "Ok(())",
       4,
       ""},
      {"the completion handler cannot be registered",
       {{"IAsyncOperation::put_Completed", standin::FaultMode::fail, e_fail},
        {"IAsyncInfo::Cancel", standin::FaultMode::fail, e_access_denied}},
       R"(Err(CaptureBorderUnavailable { stage: "completion_registration", reason: "windows_api_failed", access_status: None, hresult: Some(-2147467259), cleanup_hresult: Some(-2147024891) }))",
       {},
       "windows_api_failed"},
      {"the completion goes without a word",
       {{"GraphicsCaptureAccess::RequestAccessAsync.Completed", standin::FaultMode::null_object}},
       R"(Err(CaptureBorderUnavailable { stage: "access_initialization", reason: "completion_disconnected", access_status: None, hresult: None, cleanup_hresult: None }))",
       {},
       "completion_disconnected"},
      {"the border cannot be switched off",
       {{"GraphicsCaptureSession::IsBorderRequired", standin::FaultMode::fail, e_fail}},
       R"(Err(CaptureBorderUnavailable { stage: "border_setting", reason: "windows_api_failed", access_status: None, hresult: Some(-2147467259), cleanup_hresult: None }))",
       4,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clock and desktop are new for each case, so neither passed time nor an unused fault carries
    // over. The clock comes first because the scope is built on it, and so it also outlives the
    // scope.
    core::ManualClock clock;
    standin::DesktopScope scope(clock);
    // The faults must be scripted before the capture below, since each one is meant for the next
    // call of its name.
    for (const Scripted& fault : c.faults) {
      if (fault.mode == standin::FaultMode::null_object) {
        scope->faults().null_next(fault.call);
      } else {
        scope->faults().fail_next(fault.call, fault.code);
      }
    }
    standin::MonitorSpec screen;
    screen.device_name = "\\\\.\\DISPLAY1";
    screen.rect = Rect{0, 0, 800, 600};
    screen.work_area = Rect{0, 0, 800, 560};
    screen.primary = true;
    scope->set_monitors({screen});
    // The request takes the monitor's rectangle and then the part to crop, here 40 by 30 pixels at
    // the monitor's top left corner.
    const Rect monitor = screen.rect;
    const MonitorFrameCapture capture = capture_monitor_frame(MonitorFrameRequest{
        monitor, Rect{monitor.left, monitor.top, monitor.left + 40, monitor.top + 30}});
    // The border never stops the capture.
    ASSERT_TRUE(capture.frame) << capture.frame.error().message;
    // An assertion and not an expectation, because the next line reads through the optional.
    ASSERT_TRUE(capture.border.has_value());
    EXPECT_EQ(capture_border_debug_text(*capture.border), c.preparation);
    // A report exists exactly when the request was made, so a refusal at an earlier stage must
    // leave it empty, not filled with a default status.
    ASSERT_EQ(capture.border_access.has_value(), c.requested);
    if (!capture.border_access) continue;
    EXPECT_EQ(capture.border_access->access_status, c.reported_status);
    // Empty for a request that completed, whatever its status; otherwise the same reason word that
    // the border's error text carries.
    EXPECT_EQ(capture.border_access->unavailable_reason, c.reported_reason);
  }
}

}  // namespace
}  // namespace platform
