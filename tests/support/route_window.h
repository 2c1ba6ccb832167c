#pragma once

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <utility>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/single_instance_window.h"

namespace test_support {

// The single-instance window of `identifier`, made by a thread of
// `process_id` that pumps its messages until the object goes; `procedure`
// answers them (as DefWindowProc does when none is given).
class RouteWindow {
 public:
  RouteWindow(platform::standin::Desktop& desktop, platform::ProcessId process_id,
              std::string identifier, platform::WindowProc procedure = {}) {
    namespace wrm = velquist_lib::windows_run_mode;
    std::promise<void> made;
    auto thread = desktop.start_thread(
        process_id, "route",
        [&made, identifier = std::move(identifier), procedure = std::move(procedure)] {
          platform::WindowClass cls;
          cls.name = wrm::single_instance_window_class(identifier);
          cls.procedure = procedure ? procedure : platform::def_window_proc;
          (void)platform::register_class(cls);
          (void)platform::create_window_ex(platform::CreateWindowParams{
              .class_name = cls.name, .title = wrm::single_instance_window_title(identifier)});
          made.set_value();
          platform::Message message;
          while (platform::get_message(message, platform::null_hwnd, 0, 0) > 0)
            platform::dispatch_message(message);
        });
    EXPECT_TRUE(thread);
    if (!thread) return;
    thread_ = *thread;
    made.get_future().wait();
  }
  ~RouteWindow() { (void)platform::post_thread_message(thread_, platform::wm::quit, 0, 0); }
  RouteWindow(const RouteWindow&) = delete;
  RouteWindow& operator=(const RouteWindow&) = delete;

 private:
  platform::ThreadId thread_ = 0;
};

}  // namespace test_support
