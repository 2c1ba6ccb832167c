#pragma once

// The light windows on the stand-in desktop behind the router: "main",
// "translation" and "capsule" popups (the light ones hidden unless asked),
// each registered as its label's native window, with the lifecycle map at hand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "tests/lib/router_test_support.h"

namespace velquist_lib::testing {

namespace light_window_test {
namespace cw = velquist_lib::commands::window;
using platform::Hwnd;

// How the windows start: by default "main" shown and the light windows
// hidden, as the program makes them, each 100x40 at (10, 10).
struct LightWindowStart {
  bool light_windows_visible = false;
  int x = 10;
  int y = 10;
  int width = 100;
  int height = 40;
};

struct LightWindowCommands : DesktopFirst {
  RouterHarness router{{{"main", "main"}, {"translation", "translation"}, {"capsule", "capsule"}}};
  std::map<std::string, Hwnd> windows;

  explicit LightWindowCommands(LightWindowStart start = {}) {
    platform::WindowClass window_class;
    window_class.name = "LightWindowCommandsTestWindow";
    window_class.procedure = [](Hwnd hwnd, std::uint32_t message, platform::WParam w,
                                platform::LParam l) {
      return platform::def_window_proc(hwnd, message, w, l);
    };
    EXPECT_TRUE(platform::register_class(window_class));
    for (const char* label : {"main", "translation", "capsule"}) {
      platform::CreateWindowParams params;
      params.class_name = window_class.name;
      params.title = label;
      const bool visible = start.light_windows_visible || std::string_view(label) == "main";
      params.style = platform::ws::popup | (visible ? platform::ws::visible : 0u);
      params.x = start.x;
      params.y = start.y;
      params.width = start.width;
      params.height = start.height;
      auto hwnd = platform::create_window_ex(params);
      EXPECT_TRUE(hwnd);
      windows[label] = *hwnd;
      app().state<cw::NativeWindowHandles>().by_label.lock()->emplace(label, *hwnd);
      // Each page lives in its own host window, as the program's do.
      router.shell.page(label).set_native_window(hwnd->value);
    }
  }

  shell::App& app() { return *router.shell.app; }
  core::Json call(std::string_view command, core::Json args = core::Json::object()) {
    return router.shell.call(command, std::move(args));
  }
  cw::WindowLifecycleEntry entry(std::string_view label) {
    auto entries = app().state<cw::WindowLifecycleStateMap>().entries.lock();
    return cw::window_lifecycle_entry(*entries, label);
  }
  void set_requested(std::string_view label, std::uint64_t version, bool hiding) {
    auto entries = app().state<cw::WindowLifecycleStateMap>().entries.lock();
    cw::window_lifecycle_entry(*entries, label).requested =
        cw::WindowLifecycle{false, 0, version, hiding, false};
  }
  bool visible(std::string_view label) {
    return platform::is_window_visible(windows.at(std::string(label)));
  }
  bool topmost(std::string_view label) {
    auto ex = platform::get_window_long_ptr(windows.at(std::string(label)), platform::gwl::exstyle);
    return ex && (*ex & platform::ws_ex::topmost) != 0;
  }
  platform::Rect rect(std::string_view label) {
    return *platform::get_window_rect(windows.at(std::string(label)));
  }
};

inline bool ok(const core::Json& answer) {
  return answer.value("ok", false);
}
// The IPC answer's key order is the transport's; the record's keys are what count.
inline std::string sorted_text(const core::Json& value) {
  return core::json_sorted(value).dump();
}
inline std::string sorted_text(const char* text) {
  return sorted_text(core::Json::parse(text));
}

}  // namespace light_window_test

using light_window_test::LightWindowCommands;
using light_window_test::LightWindowStart;
using light_window_test::ok;
using light_window_test::sorted_text;

}  // namespace velquist_lib::testing
