#include "src/commands/clipboard/ctrl_c_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/commands/clipboard/clipboard_monitor.h"
#include "src/platform/clipboard.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/windowing.h"
#include "tests/commands/clipboard/clipboard_test_support.h"

namespace velquist_lib::commands::clipboard {
namespace {

namespace cf = platform::clipboard_format;
namespace ps = platform::standin;
using Bytes = std::vector<std::uint8_t>;
using testing::RecordedTrace;

constexpr ps::ClipboardTask user_task = 0xAB0;

Bytes utf16(std::u16string_view text) {
  Bytes bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// A stand-in desktop with the program's main window, a foreign editor that
// has "brown" selected, and the user's clipboard. Pauses move the model's
// clock and let the editor answer what it was sent.
class CtrlCFixture {
 public:
  explicit CtrlCFixture(ps::CopyBehaviour copy, bool editor_in_front = true) {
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
  }
  ~CtrlCFixture() { (void)ps::foreign_apps(scope_.desktop()).stop(editor_.process_id); }

  CtrlCCaptureContext context() {
    CtrlCCaptureContext context;
    context.trace = recorded_.trace();
    context.pause = [this](std::chrono::milliseconds pause) {
      ++pauses;
      recorded_.clock.advance(pause);
      scope_->time_moved();
      (void)scope_->wait_process_idle(editor_.process_id, 1000);
    };
    context.lock = &lock_;
    context.clock = &recorded_.clock;
    context.restore_owner = owner_;
    return context;
  }
  std::optional<CaptureTarget> target() const {
    return CaptureTarget{editor_.windows[0].value, editor_.process_id};
  }
  void user_copies(std::vector<ps::ClipboardItem> items) {
    clipboard().write_now(ps::ClipboardWrite{user_task, platform::null_hwnd, std::move(items)});
  }
  std::vector<ps::ClipboardItem> items() { return clipboard().items(); }
  ps::ClipboardModel& clipboard() { return ps::clipboard_model(scope_.desktop()); }
  ps::Desktop& desktop() { return scope_.desktop(); }
  const ps::StartedApp& editor() const { return editor_; }
  RecordedTrace& recorded() { return recorded_; }
  int pauses = 0;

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

std::vector<ps::ClipboardItem> user_clipboard(std::uint32_t html, std::uint32_t png) {
  return {{cf::unicode_text, utf16(u"user text"), false},
          {html, Bytes{'<', 'b', '>', 'u', '<', '/', 'b', '>'}, false},
          {png, Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2, 3}, false}};
}

std::vector<std::pair<std::uint32_t, Bytes>> formats_of(const std::vector<ps::ClipboardItem>& items) {
  std::vector<std::pair<std::uint32_t, Bytes>> out;
  for (const ps::ClipboardItem& item : items) out.emplace_back(item.format, item.bytes);
  return out;
}

TEST(CtrlCCapture, TheSelectionIsCapturedAndEveryUserFormatComesBack) {
  struct Case {
    const char* name;
    ps::CopyBehaviour copy;
    bool user_clipboard_empty;
    std::optional<std::string> text;
    std::string restore;
    std::string decision;
  };
  ps::CopyBehaviour immediate;
  ps::CopyBehaviour hidden;
  hidden.mode = ps::CopyMode::hidden_window;
  ps::CopyBehaviour never;
  never.mode = ps::CopyMode::never;
  ps::CopyBehaviour insert_only;
  insert_only.on_ctrl_c = false;
  const Case cases[] = {
      {"copies at once", immediate, false, "brown", "restored", "accepted-surface-attributed"},
      {"copies from a hidden window", hidden, false, "brown", "restored", "accepted-stable-unattributed"},
      {"never copies: the sentinel goes", never, false, std::nullopt, "sentinel-restored", ""},
      {"answers only Ctrl+Insert", insert_only, false, std::nullopt, "sentinel-restored", ""},
      {"copies over an empty clipboard", immediate, true, "brown", "restored", "accepted-surface-attributed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtrlCFixture fixture(c.copy);
    if (!c.user_clipboard_empty) {
      const std::uint32_t html = *platform::register_clipboard_format("HTML Format");
      const std::uint32_t png = *platform::register_clipboard_format("PNG");
      fixture.user_copies(user_clipboard(html, png));
    }
    const auto before = formats_of(fixture.items());
    const std::uint32_t sequence_before = platform::get_clipboard_sequence_number();
    CopyAttemptRecord record = simulate_ctrl_c_capture(fixture.context(), fixture.target(), "op-test", nullptr);
    EXPECT_EQ(record.text, c.text);
    EXPECT_EQ(record.capture_path.has_value(), c.text.has_value());
    EXPECT_EQ(record.guard_result, "none");
    EXPECT_EQ(record.clipboard_restore_outcome, c.restore);
    EXPECT_EQ(record.candidate_decision.value_or(""), c.decision);
    EXPECT_EQ(formats_of(fixture.items()), before);
    EXPECT_GT(platform::get_clipboard_sequence_number(), sequence_before);
    EXPECT_EQ(testing::outcome_of(fixture.recorded().log.lines()), "ok");  // the restore's own line comes last
  }
}

TEST(CtrlCCapture, ATextIsTakenOnItsThirdEqualSighting) {
  struct Case {
    const char* name;
    std::uint32_t delay_ms;
    int min_polls;  // the pauses of the whole transaction
  };
  // A text written before the first poll is seen on polls 1, 2 and 3; a
  // later one on the poll that first finds it and the two after.
  const Case cases[] = {{"written at once", 0, 3}, {"written after 12 ms", 12, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps::CopyBehaviour copy;
    copy.mode = ps::CopyMode::delayed;
    copy.delay_ms = c.delay_ms;
    CtrlCFixture fixture(copy);
    fixture.user_copies({{cf::unicode_text, utf16(u"user"), false}});
    CopyAttemptRecord record = simulate_ctrl_c_capture(fixture.context(), fixture.target(), "op-test", nullptr);
    EXPECT_EQ(record.text, "brown");
    const auto stages = testing::stages_of(fixture.recorded().log.lines());
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "candidate-read-call-start"), 3);
    if (c.delay_ms == 0) {
      EXPECT_EQ(fixture.pauses, 3);
    } else {
      EXPECT_GE(fixture.pauses, c.min_polls);
    }
  }
}

TEST(CtrlCCapture, AnotherWriterOrALostTargetLeavesTheClipboardToThem) {
  struct Case {
    const char* name;
    bool editor_in_front;
    bool other_writes_after_sentinel;
    std::uint32_t send_input_accepts;  // 99: everything
    std::string guard;
    std::string restore;
    bool user_formats_back;
  };
  const Case cases[] = {
      {"target not in front: nothing touched", false, false, 99, "target-changed-before-ctrl-c", "", true},
      {"a visible application writes after the sentinel", true, true, 99, "unrelated-clipboard-writer",
       "skipped-unrelated-writer", false},
      {"SendInput accepts nothing: twenty polls, then the sentinel goes", true, false, 0, "none",
       "sentinel-restored", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps::CopyBehaviour copy;
    CtrlCFixture fixture(copy, c.editor_in_front);
    fixture.user_copies({{cf::unicode_text, utf16(u"user"), false}});
    const auto before = formats_of(fixture.items());
    if (c.other_writes_after_sentinel) {
      ps::ForeignAppSpec other;
      other.process.image_path = "C:\\Apps\\Notes\\notes.exe";
      ps::ForeignWindowSpec window;
      window.foreground = false;
      other.windows.push_back(window);
      auto started = ps::foreign_apps(fixture.desktop()).start(other);
      ASSERT_TRUE(started.has_value());
      // The backup's read is the first data read; the sentinel is the first write.
      fixture.clipboard().write_after_call(
          ps::ClipboardCall::set_data, 1,
          ps::ClipboardWrite{started->thread_id, started->windows[0], {{cf::unicode_text, utf16(u"newer"), false}}});
    }
    if (c.send_input_accepts != 99) fixture.desktop().faults().accept_only("SendInput", c.send_input_accepts, 1);
    CopyAttemptRecord record = simulate_ctrl_c_capture(fixture.context(), fixture.target(), "op-test", nullptr);
    EXPECT_FALSE(record.text.has_value());
    EXPECT_EQ(record.guard_result, c.guard);
    EXPECT_EQ(record.clipboard_restore_outcome, c.restore);
    if (c.user_formats_back) {
      EXPECT_EQ(formats_of(fixture.items()), before);
    } else {
      ASSERT_FALSE(fixture.items().empty());
      EXPECT_EQ(fixture.items().front().bytes, utf16(u"newer"));
    }
    if (c.send_input_accepts == 0) {
      EXPECT_EQ(fixture.pauses, 20);
    }
  }
}

TEST(CtrlCCapture, TheCopyQuietsTheClipboardMonitorForHalfASecond) {
  struct Case {
    const char* name;
    bool editor_in_front;
  };
  // Also when nothing is sent: the quiet time starts before the lock.
  const Case cases[] = {{"a capture", true}, {"the target is not in front", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtrlCFixture fixture(ps::CopyBehaviour{}, c.editor_in_front);
    const std::uint64_t started = static_cast<std::uint64_t>(fixture.recorded().clock.unix_ms());
    clipboard_monitor_suppress_until_ms().store(0);
    (void)simulate_ctrl_c_capture(fixture.context(), fixture.target(), "op-test", nullptr);
    EXPECT_EQ(clipboard_monitor_suppress_until_ms().load(), started + 500);
  }
}

TEST(CtrlCCapture, AClipboardPastTheEarlierStepsSequenceIsSettledOrRefusedWithoutCtrlC) {
  enum class Writer { nobody, editor, notes, anonymous };
  struct Case {
    const char* name;
    Writer writer;
    std::optional<std::string> text;
    std::optional<std::string> path;
    std::string guard;
    std::uint64_t send_inputs;
  };
  const Case cases[] = {
      {"the clipboard is where the earlier step left it: Ctrl+C", Writer::nobody, "brown", "active-ctrl-c", "none", 1},
      {"the target's late answer is taken", Writer::editor, "late", "active-app-copy", "none", 0},
      {"a visible application wrote", Writer::notes, std::nullopt, std::nullopt, "unrelated-clipboard-writer", 0},
      {"a write nobody owns never settles", Writer::anonymous, std::nullopt, std::nullopt,
       "clipboard-interstage-unstable", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtrlCFixture fixture(ps::CopyBehaviour{});
    fixture.user_copies({{cf::unicode_text, utf16(u"user"), false}});
    const std::uint32_t expected = platform::get_clipboard_sequence_number();
    std::optional<ps::StartedApp> notes;
    if (c.writer == Writer::notes) {
      ps::ForeignAppSpec other;
      other.process.image_path = "C:\\Apps\\Notes\\notes.exe";
      ps::ForeignWindowSpec window;
      window.foreground = false;
      other.windows.push_back(window);
      auto started = ps::foreign_apps(fixture.desktop()).start(other);
      ASSERT_TRUE(started.has_value());
      notes = *started;
    }
    const std::vector<ps::ClipboardItem> late = {{cf::unicode_text, utf16(u" late "), false}};
    switch (c.writer) {
      case Writer::nobody: break;
      case Writer::editor:
        fixture.clipboard().write_now(ps::ClipboardWrite{fixture.editor().thread_id, fixture.editor().windows[0], late});
        break;
      case Writer::notes: fixture.clipboard().write_now(ps::ClipboardWrite{notes->thread_id, notes->windows[0], late}); break;
      case Writer::anonymous: fixture.clipboard().write_now(ps::ClipboardWrite{0xAB1, platform::null_hwnd, late}); break;
    }
    const auto before = formats_of(fixture.items());
    const std::uint64_t sends_before = fixture.desktop().faults().calls("SendInput");
    CopyAttemptRecord record =
        simulate_ctrl_c_capture(fixture.context(), fixture.target(), "op-test", nullptr, expected);
    EXPECT_EQ(record.text, c.text);
    EXPECT_EQ(record.capture_path, c.path);
    EXPECT_EQ(record.guard_result, c.guard);
    EXPECT_EQ(fixture.desktop().faults().calls("SendInput") - sends_before, c.send_inputs);
    if (c.writer != Writer::nobody) {
      EXPECT_EQ(record.guard_stage.value_or("ctrl-c-interstage"), "ctrl-c-interstage");
      EXPECT_EQ(formats_of(fixture.items()), before);  // the newer write stays
    }
  }
}

}  // namespace
}  // namespace velquist_lib::commands::clipboard
