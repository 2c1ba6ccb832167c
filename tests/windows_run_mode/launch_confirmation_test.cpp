// How a later start learns that the primary took its launch, against a
// single-instance window of this process whose answers the test decides.
#include <gtest/gtest.h>

#include <string>

#include "src/core/uuid.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/hung_primary_recovery.h"
#include "src/windows_run_mode/launch_forwarding.h"
#include "src/windows_run_mode/single_instance_window.h"
#include "tests/support/route_window.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;

// A primary's window that takes every launch and is destroyed while the
// first receipt query waits for it: the query's answer is 0, "no such
// receipt", and the window is gone by the time the later start reads it.
platform::LResult ending_on_the_query(platform::Hwnd hwnd, std::uint32_t message,
                                      platform::WParam wparam, platform::LParam lparam) {
  if (message != platform::wm::copydata || lparam == 0)
    return platform::def_window_proc(hwnd, message, wparam, lparam);
  const auto& copy = *reinterpret_cast<const platform::CopyDataStruct*>(lparam);
  if (copy.data_kind == wrm::single_instance_data::launch) return 1;
  (void)platform::destroy_window(hwnd);
  return 0;
}

// A package file or "--autostart" taken by a primary whose window then went
// is not taken as handled: the later start waits for the ending primary.
TEST(LaunchConfirmation, NoSuchReceiptFromAWindowThatWentIsNoWordOnTheLaunch) {
  for (const char* arg : {"C:\\Downloads\\dict.velqext", "--autostart"}) {
    SCOPED_TRACE(arg);
    const std::string identifier = "com.velquist.test-" + core::new_uuid_v4_text().substr(0, 8);
    const test_support::RouteWindow primary(*platform::standin::current_desktop(),
                                            platform::get_current_process_id(), identifier,
                                            ending_on_the_query);
    auto attempt = wrm::run_launch_attempt(identifier, {"velquist", arg}, "/");
    ASSERT_TRUE(attempt) << attempt.error();
    EXPECT_EQ(attempt->kind, wrm::AttemptEnd::Kind::ending_primary);
  }
}

}  // namespace
