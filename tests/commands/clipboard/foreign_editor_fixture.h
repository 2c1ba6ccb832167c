#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/commands/clipboard/ctrl_c_capture.h"
#include "src/commands/clipboard/simulated_copy.h"
#include "src/platform/clipboard.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/windowing.h"
#include "tests/commands/clipboard/clipboard_test_support.h"

namespace velquist_lib::commands::clipboard::testing {

namespace cf = platform::clipboard_format;
namespace ps = platform::standin;
using Bytes = std::vector<std::uint8_t>;

inline Bytes utf16(std::u16string_view text) {
  Bytes bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// The program's main window, a foreign editor in front with "brown"
// selected, and the user's clipboard of text, HTML and a PNG. Pauses move
// the model's clock and let the editor answer what it was sent.
class CopyFixture {
 public:
  explicit CopyFixture(ps::CopyBehaviour copy, bool editor_in_front = true) {
    owner_ = make_main_window();
    ps::ForeignAppSpec editor;
    editor.process.image_path = "C:\\Apps\\Editor\\editor.exe";
    ps::ForeignWindowSpec window;
    window.title = "Editor";
    window.text = "the quick brown fox";
    window.selection_start = 10;
    window.selection_end = 15;
    window.copy = copy;
    window.foreground = editor_in_front;
    editor.windows.push_back(window);
    auto started = ps::foreign_apps(scope_.desktop()).start(editor);
    EXPECT_TRUE(started.has_value());
    editor_ = *started;
    const std::uint32_t html = *platform::register_clipboard_format("HTML Format");
    const std::uint32_t png = *platform::register_clipboard_format("PNG");
    clipboard().write_now(ps::ClipboardWrite{0xAB0, platform::null_hwnd,
                                             {{cf::unicode_text, utf16(u"user text"), false},
                                              {html, Bytes{'<', 'b', '>', 'u', '<', '/', 'b', '>'}, false},
                                              {png, Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2, 3}, false}}});
  }
  ~CopyFixture() { (void)ps::foreign_apps(scope_.desktop()).stop(editor_.process_id); }

  SimulatedCopyContext context(bool full) {
    SimulatedCopyContext context;
    context.trace = recorded_.trace();
    context.pause = [this](std::chrono::milliseconds pause) {
      ++pauses;
      recorded_.clock.advance(pause);
      scope_->time_moved();
      (void)scope_->wait_process_idle(editor_.process_id, 1000);
      if (on_pause) on_pause(pauses);
    };
    context.lock = &lock_;
    context.clock = &recorded_.clock;
    context.restore_owner = owner_;
    context.diagnostic_id = "op-copy";
    context.active_copy_allowed = true;
    context.full_active_copy = full;
    return context;
  }
  CtrlCCaptureContext ctrl_c_context() {
    const SimulatedCopyContext copy = context(true);
    CtrlCCaptureContext context;
    context.trace = copy.trace;
    context.pause = copy.pause;
    context.lock = copy.lock;
    context.clock = copy.clock;
    context.restore_owner = copy.restore_owner;
    return context;
  }
  std::optional<CaptureTarget> target() const { return CaptureTarget{editor_.windows[0].value, editor_.process_id}; }
  std::vector<std::pair<std::uint32_t, Bytes>> formats() {
    std::vector<std::pair<std::uint32_t, Bytes>> out;
    for (const ps::ClipboardItem& item : clipboard().items()) out.emplace_back(item.format, item.bytes);
    return out;
  }
  ps::ClipboardModel& clipboard() { return ps::clipboard_model(scope_.desktop()); }
  ps::Desktop& desktop() { return scope_.desktop(); }
  std::vector<std::string> lines() const { return recorded_.log.lines(); }
  int pauses = 0;
  // Runs after each pause with the number of pauses so far.
  std::function<void(int)> on_pause;

 private:
  platform::Hwnd make_main_window() {
    platform::WindowClass cls;
    cls.name = "VelquistMainStandin";
    cls.procedure = [](platform::Hwnd hwnd, std::uint32_t message, platform::WParam wparam, platform::LParam lparam) {
      return platform::def_window_proc(hwnd, message, wparam, lparam);
    };
    (void)platform::register_class(cls);
    auto made = platform::create_window_ex(platform::CreateWindowParams{.class_name = cls.name, .title = "main"});
    EXPECT_TRUE(made.has_value());
    return made.value_or(platform::null_hwnd);
  }

  RecordedTrace recorded_;
  ps::DesktopScope scope_{recorded_.clock};
  ClipboardLock lock_;
  platform::Hwnd owner_;
  ps::StartedApp editor_;
};

}  // namespace velquist_lib::commands::clipboard::testing
