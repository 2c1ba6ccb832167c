#include "src/copy_capture/ctrl_c_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/clipboard/clipboard_backup.h"
#include "src/clipboard/clipboard_monitor.h"
#include "src/hooks/copy_key_observation.h"
#include "src/platform/clipboard.h"
#include "src/platform/standin/desktop/clipboard_model.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/windowing.h"
#include "tests/copy_capture/foreign_editor_fixture.h"

namespace velquist_lib::commands::clipboard {
namespace {

namespace cf = platform::clipboard_format;
namespace ps = platform::standin;
using Bytes = std::vector<std::uint8_t>;
using testing::CopyFixture;
using testing::StartingClipboard;
using testing::utf16;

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
      {"copies from a hidden window", hidden, false, "brown", "restored",
       "accepted-stable-unattributed"},
      {"never copies: the sentinel goes", never, false, std::nullopt, "sentinel-restored", ""},
      {"answers only Ctrl+Insert", insert_only, false, std::nullopt, "sentinel-restored", ""},
      {"copies over an empty clipboard", immediate, true, "brown", "restored",
       "accepted-surface-attributed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyFixture fixture(
        c.copy, true,
        c.user_clipboard_empty ? StartingClipboard::empty : StartingClipboard::user_text_html_png);
    const auto before = fixture.formats();
    const std::uint32_t sequence_before = platform::get_clipboard_sequence_number();
    CopyAttemptRecord record =
        simulate_ctrl_c_capture(fixture.ctrl_c_context(), fixture.target(), "op-test", nullptr);
    EXPECT_EQ(record.text, c.text);
    EXPECT_EQ(record.capture_path.has_value(), c.text.has_value());
    EXPECT_EQ(record.guard_result, "none");
    EXPECT_EQ(record.clipboard_restore_outcome, c.restore);
    EXPECT_EQ(record.candidate_decision.value_or(""), c.decision);
    EXPECT_EQ(fixture.formats(), before);
    EXPECT_GT(platform::get_clipboard_sequence_number(), sequence_before);
    EXPECT_EQ(testing::outcome_of(fixture.recorded().log.lines()),
              "ok");  // the restore's own line comes last
  }
}

TEST(CtrlCCapture, AClipboardWithAFormatNothingCanKeepIsNeverCopiedOver) {
  constexpr std::uint32_t private_gdi_object = 0x0300;
  ps::CopyBehaviour immediate;
  CopyFixture fixture(immediate, true, StartingClipboard::empty);
  fixture.user_copies(
      {{cf::unicode_text, utf16(u"kept"), false}, {private_gdi_object, Bytes{1, 2, 3, 4}, false}});
  const auto before = fixture.formats();
  const std::uint32_t sequence_before = platform::get_clipboard_sequence_number();
  CopyAttemptRecord record =
      simulate_ctrl_c_capture(fixture.ctrl_c_context(), fixture.target(), "op-test", nullptr);
  EXPECT_FALSE(record.text.has_value());
  EXPECT_EQ(fixture.formats(), before);
  EXPECT_EQ(platform::get_clipboard_sequence_number(), sequence_before)
      << "nothing wrote the clipboard";
  const auto lines = fixture.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("result=\"not-sent\" reason=\"clipboard-backup-unrestorable\"") !=
           std::string::npos;
  }));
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
    CopyFixture fixture(copy, true, StartingClipboard::empty);
    fixture.user_copies({{cf::unicode_text, utf16(u"user"), false}});
    CopyAttemptRecord record =
        simulate_ctrl_c_capture(fixture.ctrl_c_context(), fixture.target(), "op-test", nullptr);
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
      {"target not in front: nothing touched", false, false, 99, "target-changed-before-ctrl-c", "",
       true},
      {"a visible application writes after the sentinel", true, true, 99,
       "unrelated-clipboard-writer", "skipped-unrelated-writer", false},
      {"SendInput accepts nothing: twenty polls, then the sentinel goes", true, false, 0, "none",
       "sentinel-restored", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps::CopyBehaviour copy;
    CopyFixture fixture(copy, c.editor_in_front, StartingClipboard::empty);
    fixture.user_copies({{cf::unicode_text, utf16(u"user"), false}});
    const auto before = fixture.formats();
    std::optional<platform::ProcessId> other_app;
    if (c.other_writes_after_sentinel) {
      ps::ForeignAppSpec other;
      other.process.image_path = "C:\\Apps\\Notes\\notes.exe";
      ps::ForeignWindowSpec window;
      window.foreground = false;
      other.windows.push_back(window);
      auto started = ps::foreign_apps(fixture.desktop()).start(other);
      ASSERT_TRUE(started.has_value());
      other_app = started->process_id;
      // The backup's read is the first data read; the sentinel is the first write.
      fixture.clipboard().write_after_call(
          ps::ClipboardCall::set_data, 1,
          ps::ClipboardWrite{started->thread_id,
                             started->windows[0],
                             {{cf::unicode_text, utf16(u"newer"), false}}});
    }
    if (c.send_input_accepts != 99)
      fixture.desktop().faults().accept_only("SendInput", c.send_input_accepts, 1);
    CopyAttemptRecord record =
        simulate_ctrl_c_capture(fixture.ctrl_c_context(), fixture.target(), "op-test", nullptr);
    EXPECT_FALSE(record.text.has_value());
    EXPECT_EQ(record.guard_result, c.guard);
    EXPECT_EQ(record.clipboard_restore_outcome, c.restore);
    if (c.user_formats_back) {
      EXPECT_EQ(fixture.formats(), before);
    } else {
      ASSERT_FALSE(fixture.items().empty());
      EXPECT_EQ(fixture.items().front().bytes, utf16(u"newer"));
    }
    if (c.send_input_accepts == 0) {
      EXPECT_EQ(fixture.pauses, 20);
    }
    if (other_app) (void)ps::foreign_apps(fixture.desktop()).stop(*other_app);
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
    CopyFixture fixture(ps::CopyBehaviour{}, c.editor_in_front, StartingClipboard::empty);
    const std::uint64_t started = static_cast<std::uint64_t>(fixture.recorded().clock.unix_ms());
    clipboard_monitor_suppress_until_ms().store(0);
    (void)simulate_ctrl_c_capture(fixture.ctrl_c_context(), fixture.target(), "op-test", nullptr);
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
    bool user_clipboard_given;
    std::string restore;
    bool user_formats_back;
  };
  const Case cases[] = {
      {"the clipboard is where the earlier step left it: Ctrl+C", Writer::nobody, "brown",
       "active-ctrl-c", "none", 1, true, "restored", true},
      {"the target's late answer is taken and the user's clipboard goes back over it",
       Writer::editor, "late", "active-app-copy", "none", 0, true, "restored", true},
      {"a late answer with nothing known to put back stays", Writer::editor, "late",
       "active-app-copy", "none", 0, false, "skipped-newer-clipboard", false},
      {"a visible application wrote", Writer::notes, std::nullopt, std::nullopt,
       "unrelated-clipboard-writer", 0, true, "", false},
      {"a write nobody owns never settles", Writer::anonymous, std::nullopt, std::nullopt,
       "clipboard-interstage-unstable", 0, true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyFixture fixture(ps::CopyBehaviour{}, true, StartingClipboard::empty);
    fixture.user_copies(testing::user_text_html_png());
    const std::uint32_t expected = platform::get_clipboard_sequence_number();
    const auto user_formats = fixture.formats();
    const ClipboardBackup user = read_clipboard_backup(*fixture.ctrl_c_context().clock);
    ASSERT_TRUE(user.content.restorable());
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
      case Writer::nobody:
        break;
      case Writer::editor:
        fixture.clipboard().write_now(
            ps::ClipboardWrite{fixture.editor().thread_id, fixture.editor().windows[0], late});
        break;
      case Writer::notes:
        fixture.clipboard().write_now(
            ps::ClipboardWrite{notes->thread_id, notes->windows[0], late});
        break;
      case Writer::anonymous:
        fixture.clipboard().write_now(ps::ClipboardWrite{0xAB1, platform::null_hwnd, late});
        break;
    }
    const auto before = fixture.formats();
    const std::uint64_t sends_before = fixture.desktop().faults().calls("SendInput");
    CopyAttemptRecord record =
        simulate_ctrl_c_capture(fixture.ctrl_c_context(), fixture.target(), "op-test", nullptr,
                                expected, c.user_clipboard_given ? &user.content : nullptr);
    EXPECT_EQ(record.text, c.text);
    EXPECT_EQ(record.capture_path, c.path);
    EXPECT_EQ(record.guard_result, c.guard);
    EXPECT_EQ(record.clipboard_restore_outcome, c.restore);
    EXPECT_EQ(fixture.desktop().faults().calls("SendInput") - sends_before, c.send_inputs);
    if (c.writer != Writer::nobody) {
      EXPECT_EQ(record.guard_stage.value_or("ctrl-c-interstage"), "ctrl-c-interstage");
    }
    // The user's bytes in every format, or the newer write left where it is.
    EXPECT_EQ(fixture.formats(), c.user_formats_back ? user_formats : before);
  }
}

TEST(CtrlCCapture, ATimeOutIsWatchedForASecondAndTheFormatsLeftAreRecorded) {
  struct Case {
    const char* name;
    std::uint32_t send_input_accepts;  // 99: everything
    bool observed;
  };
  // Only a chord that went out can be answered late.
  const Case cases[] = {{"the editor never answers", 99, true},
                        {"SendInput accepts nothing", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps::CopyBehaviour never;
    never.mode = ps::CopyMode::never;
    CopyFixture fixture(never);
    const auto before = fixture.formats();
    if (c.send_input_accepts != 99)
      fixture.desktop().faults().accept_only("SendInput", c.send_input_accepts, 1);
    CtrlCCaptureContext context = fixture.ctrl_c_context();
    context.diagnose_formats = true;
    const CopyAttemptRecord record =
        simulate_ctrl_c_capture(context, fixture.target(), "op-late", nullptr);
    EXPECT_FALSE(record.text.has_value());
    EXPECT_EQ(record.clipboard_restore_outcome, "sentinel-restored");
    EXPECT_EQ(fixture.formats(), before);
    ASSERT_TRUE(record.clipboard_observation.has_value());
    // Recorded before the restore: the sentinel's text, as the clipboard holds it then.
    EXPECT_EQ(record.clipboard_observation->read_result, "captured");
    EXPECT_EQ(record.clipboard_observation->format_categories,
              std::vector<std::string_view>{"text"});
    EXPECT_EQ(fixture.observer().observing(), c.observed);
    fixture.run_sampler_ticks();
    std::size_t summaries = 0;
    for (const std::string& line : fixture.lines()) {
      if (!line.starts_with("[selection.copy-timeout-observation] fields=")) continue;
      ++summaries;
      EXPECT_NE(line.find("\"stage\":\"ctrl-c\""), std::string::npos) << line;
      EXPECT_NE(line.find("\"diagnosticId\":\"op-late\""), std::string::npos) << line;
      EXPECT_NE(line.find("\"reason\":\"window-ended\""), std::string::npos) << line;
    }
    EXPECT_EQ(summaries, c.observed ? 1u : 0u);
    const std::vector<std::string> lines = fixture.lines();
    const bool focus_lines = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("focus phase=\"before-send\" targetStillForeground=true physical=ctrl=") !=
             std::string::npos;
    });
    EXPECT_TRUE(focus_lines);
  }
}

TEST(CtrlCCapture, AfterATimeOutTheCopyKeysOfTheNextFiveSecondsAreNoted) {
  struct Case {
    const char* name;
    bool editor_answers;
    std::int64_t after_ms;  // since the capture ended
    std::uint32_t vk;
    std::optional<std::string> scope;
  };
  constexpr std::uint32_t vk_c = 'C';
  constexpr std::uint32_t vk_a = 'A';
  const Case cases[] = {
      {"a Ctrl+C pressed by hand just before the five seconds end", false, 4999, vk_c,
       "manual-after-copy-fail"},
      {"past the five seconds", false, 5001, vk_c, std::nullopt},
      {"only a copy's keys, never what else the user types", false, 10, vk_a, std::nullopt},
      {"a capture that took a text arms only the chord's short window", true, 1000, vk_c,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps::CopyBehaviour copy;
    if (!c.editor_answers) copy.mode = ps::CopyMode::never;
    CopyFixture fixture(copy);
    hooks::CopyKeyObservation copy_keys;
    CtrlCCaptureContext context = fixture.ctrl_c_context();
    context.keyboard.copy_keys = &copy_keys;
    const CopyAttemptRecord record =
        simulate_ctrl_c_capture(context, fixture.target(), "op-by-hand", nullptr);
    EXPECT_EQ(record.text.has_value(), c.editor_answers);
    platform::KbdLlHookStruct key;
    key.vk_code = c.vk;
    const std::int64_t at = fixture.recorded().clock.unix_ms() + c.after_ms;
    const auto noted = copy_keys.observe(at, platform::wm::keydown, key, 0);
    EXPECT_EQ(noted ? std::optional(noted->scope) : std::nullopt, c.scope);
    if (noted) {
      EXPECT_EQ(*noted->diagnostic_id, "op-by-hand");
    }
  }
}

}  // namespace
}  // namespace velquist_lib::commands::clipboard
