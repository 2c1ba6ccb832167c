#pragma once

// An app with "main", "translation" and "capsule" as stand-in desktop
// windows of a recording window class that plays the shell's procedure.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/owner_window_state/owner_window_state.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/session_end_exit.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "tests/application_window_runtime/manual_timers.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/shell/harness.h"
#include "tests/support/test_files.h"

namespace window_proc_testing {

namespace awr = velquist_lib::application_window_runtime;
namespace cw = velquist_lib::commands::window;
namespace rl = velquist_lib::runtime_logging;
using platform::Hwnd;
using platform::LResult;

// What the shell's procedure answers to a message it was given.
constexpr LResult previous_marker = 0x77;
constexpr LResult ht_client = 1;

struct ProcHarness {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};
  std::shared_ptr<awr::testing::ManualTimers> timers =
      std::make_shared<awr::testing::ManualTimers>(clock);

  // Where the window places are saved; a test can make it unavailable.
  test_support::TempFolder config;
  bool config_unavailable = false;
  // How often the end-session message started the program's exit.
  int session_end_exits = 0;
  // Every window event the shell's listeners heard, on the main thread.
  std::vector<shell::WindowEvent> window_events;

  static shell::Builder builder(ProcHarness& self) {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.manage<awr::ApplicationWindowRuntime>("", self.clock, self.timers);
    builder.manage<velquist_lib::owner_window_state::OwnerWindowState>(
        [&self]() -> core::Result<std::filesystem::path> {
          if (self.config_unavailable) return core::fail(std::string("config folder unavailable"));
          return self.config.root();
        });
    builder.manage<cw::NativeWindowHandles>();
    builder.manage<cw::SessionEndExit>(
        cw::SessionEndExit{[&self](shell::App&) { ++self.session_end_exits; }});
    cw::manage_window_command_states(builder);
    builder.on_window_event([&self](shell::App&, const shell::WindowEvent& event) {
      self.window_events.push_back(event);
    });
    return builder;
  }

  shell::test::Harness shell{
      builder(*this), {{"main", "main"}, {"translation", "translation"}, {"capsule", "capsule"}}};
  std::map<std::string, Hwnd> windows;
  // The messages the shell's procedure saw, and what it answers to a hit test.
  std::vector<std::pair<Hwnd, std::uint32_t>> previous_calls;
  LResult previous_hit = ht_client;

  ProcHarness() {
    platform::WindowClass window_class;
    window_class.name = "VelquistProcTestWindow";
    window_class.procedure = [this](Hwnd hwnd, std::uint32_t message, platform::WParam w,
                                    platform::LParam l) {
      previous_calls.emplace_back(hwnd, message);
      if (message == platform::wm::nchittest) return previous_hit;
      if (message == platform::wm::nccreate || message == platform::wm::create) {
        return platform::def_window_proc(hwnd, message, w, l);
      }
      if (message == platform::wm::destroy || message == platform::wm::ncdestroy) return LResult{0};
      return previous_marker;
    };
    EXPECT_TRUE(platform::register_class(window_class).has_value());
    for (const char* label : {"main", "translation", "capsule"}) add_window(label);
  }

  // The windows go while the shell's procedure they record into still lives.
  ~ProcHarness() {
    for (const auto& [label, hwnd] : windows) {
      if (platform::is_window(hwnd)) (void)platform::destroy_window(hwnd);
    }
  }

  Hwnd add_window(const std::string& label) {
    platform::CreateWindowParams params;
    params.class_name = "VelquistProcTestWindow";
    params.title = label;
    params.style = platform::ws::popup | platform::ws::visible;
    params.width = 400;
    params.height = 300;
    auto hwnd = platform::create_window_ex(params);
    EXPECT_TRUE(hwnd.has_value());
    windows[label] = *hwnd;
    (*app().state<cw::NativeWindowHandles>().by_label.lock())[label] = *hwnd;
    return *hwnd;
  }

  shell::App& app() { return *shell.app; }
  LResult send(std::string_view label, std::uint32_t message, platform::WParam w = 0,
               platform::LParam l = 0) {
    previous_calls.clear();
    return platform::send_message(windows.at(std::string(label)), message, w, l);
  }
  bool previous_saw(std::uint32_t message) const {
    for (const auto& [hwnd, seen] : previous_calls) {
      if (seen == message) return true;
    }
    return false;
  }
  cw::WindowProcEntry entry(std::string_view label) {
    auto entries = app().state<cw::WindowProcRegistry>().entries.lock();
    return entries->at(windows.at(std::string(label)).value);
  }
  void mark_interactive(std::string_view label) {
    auto state =
        app().state<awr::ApplicationWindowRuntime>().main_renderer_interaction_state(label);
    state->lock()->bootstrapping = false;
  }
};

// The runtime log's lines that hold text; the logger is the test process's own.
inline std::size_t logged(const rl::testing::CapturingLogger& logger, std::string_view text) {
  std::size_t found = 0;
  for (const auto& record : logger.records())
    found += record.message.find(text) != std::string::npos ? 1 : 0;
  return found;
}

}  // namespace window_proc_testing
