#include "src/copy_capture/copy_capture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "src/platform/clipboard.h"
#include "tests/copy_capture/foreign_editor_fixture.h"

namespace velquist_lib::commands::clipboard {
namespace {

using testing::CopyFixture;
namespace ps = platform::standin;
namespace sc = velquist_lib::selection_capture;
using Path = sc::SelectionCapturePath;

enum class Answers { wm_copy, ctrl_c_only, nothing };

ps::CopyBehaviour behaviour(Answers answers) {
  ps::CopyBehaviour copy;
  copy.on_wm_copy = answers == Answers::wm_copy;
  copy.on_ctrl_insert = false;
  copy.on_ctrl_c = answers != Answers::nothing;
  return copy;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.ends_with(end);
}

TEST(CopyCapture, ACopiedTextWinsAndUiAutomationStandsInOnlyUnderTheFullPolicy) {
  struct Case {
    const char* name;
    CopyCapturePolicy policy;
    Answers answers;
    std::optional<std::string> uia;
    std::optional<std::string> blocker;
    std::optional<std::string> text;
    std::optional<Path> path;
    bool selection_bound;
    std::string decision;
    std::string chain_end;
    std::string ctrl_c_coverage;
    bool clipboard_untouched;  // the sequence number never moved: no sentinel, no copy
  };
  const Case cases[] = {
      {"soft: WM_COPY answers", CopyCapturePolicy::active_copy_soft, Answers::wm_copy, std::nullopt,
       std::nullopt, "brown", Path::active_wm_copy, true, "accepted-app-copy", "ms)",
       "not-attempted", false},
      {"soft: no Ctrl+C is ever sent", CopyCapturePolicy::active_copy_soft, Answers::ctrl_c_only,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "", "ms)", "not-attempted",
       true},
      {"soft: a UI Automation text is never the answer", CopyCapturePolicy::active_copy_soft,
       Answers::nothing, "brown", std::nullopt, std::nullopt, std::nullopt, false,
       "uia-candidate-awaiting-copy", "ms)", "not-attempted", true},
      {"full: Ctrl+C after the simulated copy", CopyCapturePolicy::active_copy_full,
       Answers::ctrl_c_only, std::nullopt, std::nullopt, "brown", Path::active_ctrl_c, true,
       "accepted-app-copy", "ms)", "hit", false},
      {"full: the copy agrees with UI Automation", CopyCapturePolicy::active_copy_full,
       Answers::wm_copy, "brown", std::nullopt, "brown", Path::active_wm_copy, true,
       "accepted-app-copy-uia-match", "ms)", "not-attempted", false},
      {"full: nothing copies, UI Automation stands in", CopyCapturePolicy::active_copy_full,
       Answers::nothing, "brown", std::nullopt, "brown", Path::active_focused_uia, false,
       "accepted-uia-after-copy-exhausted", "->uia-fallback(hit)", "empty", false},
      {"full with a blocker: nothing injected, UI Automation stands in",
       CopyCapturePolicy::active_copy_full, Answers::ctrl_c_only, "brown",
       "HIGH_INTEGRITY_TARGET_UNAVAILABLE", "brown", Path::active_focused_uia, false,
       "accepted-uia-copy-injection-unavailable", "→copy-injection-unavailable->uia-fallback(hit)",
       "not-attempted", true},
      {"accessibility only: its text answers", CopyCapturePolicy::active_uia, Answers::ctrl_c_only,
       "brown", std::nullopt, "brown", Path::active_focused_uia, false, "", "ms)", "not-attempted",
       true},
      {"accessibility only: nothing read", CopyCapturePolicy::active_uia, Answers::ctrl_c_only,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "", "ms)", "not-attempted",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyFixture fixture(behaviour(c.answers));
    const auto before = fixture.formats();
    const std::uint32_t sequence_before = platform::get_clipboard_sequence_number();
    CopyCaptureContext context;
    context.copy = fixture.context(c.policy == CopyCapturePolicy::active_copy_full);
    context.copy.active_copy_allowed = c.policy == CopyCapturePolicy::active_copy_soft ||
                                       c.policy == CopyCapturePolicy::active_copy_full;
    context.ctrl_c = fixture.ctrl_c_context();
    context.probe_focused_uia = [&c] { return c.uia; };
    CopyCaptureRequest request;
    request.policy = c.policy;
    request.ctrl_c_fallback = c.policy == CopyCapturePolicy::active_copy_full;
    request.blocker_reason = c.blocker;
    const CopyCaptureResult result = capture_selection_by_copy(fixture.target(), request, context);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.capture_path, c.path);
    EXPECT_EQ(result.selection_bound, c.selection_bound);
    EXPECT_EQ(result.guard_result, "none");
    EXPECT_EQ(result.candidate_decision.value_or(""), c.decision);
    EXPECT_TRUE(ends_with(result.capture_chain, c.chain_end)) << result.capture_chain;
    EXPECT_EQ(result.ctrl_c_coverage, c.ctrl_c_coverage);
    EXPECT_EQ(result.checkpoint_fallback_permitted, !c.text.has_value());
    EXPECT_EQ(result.reason, c.text ? std::nullopt : c.blocker);
    EXPECT_EQ(fixture.formats(), before);
    EXPECT_EQ(platform::get_clipboard_sequence_number() == sequence_before, c.clipboard_untouched);
  }
}

TEST(CopyCapture, ATargetNotInFrontIsNeverSentAnything) {
  struct Case {
    const char* name;
    CopyCapturePolicy policy;
  };
  const Case cases[] = {{"soft", CopyCapturePolicy::active_copy_soft},
                        {"full", CopyCapturePolicy::active_copy_full},
                        {"accessibility only", CopyCapturePolicy::active_uia}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyFixture fixture(behaviour(Answers::wm_copy), false);
    const std::uint32_t sequence_before = platform::get_clipboard_sequence_number();
    CopyCaptureContext context;
    context.copy = fixture.context(true);
    context.ctrl_c = fixture.ctrl_c_context();
    bool probed = false;
    context.probe_focused_uia = [&probed]() -> std::optional<std::string> {
      probed = true;
      return "brown";
    };
    CopyCaptureRequest request;
    request.policy = c.policy;
    request.ctrl_c_fallback = true;
    const CopyCaptureResult result = capture_selection_by_copy(fixture.target(), request, context);
    EXPECT_FALSE(result.text.has_value());
    EXPECT_EQ(result.guard_result, "target-not-foreground");
    EXPECT_EQ(result.guard_stage, "target-foreground-check");
    EXPECT_EQ(result.capture_chain, "target-not-foreground");
    EXPECT_TRUE(result.target_changed_observed);
    EXPECT_FALSE(probed);
    EXPECT_EQ(platform::get_clipboard_sequence_number(), sequence_before);
    // The only word of why nothing was sent: the target's window and process
    // beside what holds the focus instead.
    const auto target = fixture.target();
    const std::string focus_line = fmt::format(
        "[selection-capture-active] diagnosticId=op-copy "
        "event=target-not-foreground-focus targetHwnd=Some(0x{:x}) targetPid=Some({}) ",
        target->hwnd.value_or(0), target->pid.value_or(0));
    const auto lines = fixture.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(focus_line); }),
              1)
        << focus_line << " in " << ::testing::PrintToString(lines);
  }
}

TEST(CopyCapture, TheCapsuleInFrontHandsTheForegroundBackOrTheCaptureStops) {
  struct Case {
    const char* name;
    bool restore_allowed;
    bool activation_refused;
    std::optional<std::string> text;
    std::string guard;
    std::string chain_start;
    std::optional<std::string> restore_outcome;
  };
  const Case cases[] = {
      {"restored: the capture goes on in the editor", true, false, "brown", "none",
       "restore-then-live→", "restored"},
      {"the activation is refused", true, true, std::nullopt, "capsule-target-restore-failed",
       "restore-then-live(restore-failed)", "failed"},
      {"this use case may not restore", false, false, std::nullopt, "target-not-foreground",
       "target-not-foreground", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyFixture fixture(behaviour(Answers::ctrl_c_only));
    const auto before = fixture.formats();
    const platform::Hwnd capsule = fixture.capsule_in_front();
    const platform::Hwnd editor = fixture.editor().windows[0];
    if (c.activation_refused) fixture.desktop().faults().fail_next("SetForegroundWindow", 5);
    CopyCaptureContext context;
    context.copy = fixture.context(true);
    context.ctrl_c = fixture.ctrl_c_context();
    context.capsule = CapsuleFocusView{[capsule] { return capsule; }, [editor] { return editor; }};
    CopyCaptureRequest request;
    request.policy = CopyCapturePolicy::active_copy_full;
    request.ctrl_c_fallback = true;
    request.restore_allowed = c.restore_allowed;
    const CopyCaptureResult result = capture_selection_by_copy(fixture.target(), request, context);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.guard_result, c.guard);
    EXPECT_TRUE(result.capture_chain.starts_with(c.chain_start)) << result.capture_chain;
    EXPECT_EQ(result.target_restore_outcome, c.restore_outcome);
    EXPECT_EQ(result.target_restore_attempted, c.restore_outcome.has_value());
    EXPECT_EQ(result.capsule_transition_proof, "previous-target");
    if (c.text) {
      EXPECT_EQ(platform::get_foreground_window(), editor);
      EXPECT_EQ(result.foreground_relation,
                "capsule-self-transition");  // as the restore's re-check saw it
    } else {
      EXPECT_EQ(platform::get_foreground_window(), capsule);
      EXPECT_TRUE(result.target_changed_observed);
    }
    EXPECT_EQ(fixture.formats(), before);
  }
}

TEST(CopyCapture, ATerminalInFrontNeverReceivesCtrlC) {
  struct Case {
    const char* name;
    bool skip_terminal_check;
    std::optional<std::string> uia;
    std::optional<std::string> text;
    std::string guard;
    std::string ctrl_c_coverage;
    std::string decision;
  };
  const Case cases[] = {
      {"nothing else answers: blocked", false, std::nullopt, std::nullopt,
       "terminal-like-target-blocked", "aborted", ""},
      {"UI Automation answers instead", false, "brown", "brown", "none", "aborted",
       "accepted-uia-after-copy-exhausted"},
      {"the capsule's own action skips the check", true, std::nullopt, "brown", "none", "hit",
       "accepted-app-copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyFixture fixture(behaviour(Answers::ctrl_c_only), true,
                        testing::StartingClipboard::user_text_html_png,
                        platform::integrity_rid_medium, "C:\\Windows\\System32\\cmd.exe");
    const auto before = fixture.formats();
    const std::uint64_t sends_before = fixture.desktop().faults().calls("SendInput");
    CopyCaptureContext context;
    context.copy = fixture.context(true);
    context.ctrl_c = fixture.ctrl_c_context();
    context.probe_focused_uia = [&c] { return c.uia; };
    CopyCaptureRequest request;
    request.policy = CopyCapturePolicy::active_copy_full;
    request.ctrl_c_fallback = true;
    request.skip_terminal_check = c.skip_terminal_check;
    const CopyCaptureResult result = capture_selection_by_copy(fixture.target(), request, context);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.guard_result, c.guard);
    EXPECT_EQ(result.ctrl_c_coverage, c.ctrl_c_coverage);
    EXPECT_EQ(result.terminal_ctrl_c_blocked, !c.skip_terminal_check);
    if (!c.skip_terminal_check) {
      EXPECT_EQ(result.guard_stage, "terminal-ctrl-c-policy");
    }
    if (!c.decision.empty()) {
      EXPECT_EQ(result.candidate_decision.value_or(""), c.decision);
    }
    // Ctrl+Insert goes out either way; only the capsule's action adds the Ctrl+C.
    EXPECT_EQ(fixture.desktop().faults().calls("SendInput") - sends_before,
              c.skip_terminal_check ? 2u : 1u);
    EXPECT_EQ(fixture.formats(), before);
  }
}

TEST(CopyCapture, ADoubleClickTriggerReadsUiAutomationThroughTheRetry) {
  struct Case {
    const char* name;
    std::string trigger;
    bool retried;
  };
  const Case cases[] = {{"double-click", "double-click", true},
                        {"letter case does not matter", "Double-Click", true},
                        {"a trailing space does", "double-click ", false},
                        {"another trigger", "keyboard", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyFixture fixture(behaviour(Answers::nothing));
    CopyCaptureContext context;
    context.copy = fixture.context(false);
    context.copy.trigger_kind = c.trigger;
    context.copy.trigger_age_ms = 40;
    context.ctrl_c = fixture.ctrl_c_context();
    std::optional<std::uint64_t> retried_age;
    bool probed = false;
    context.probe_focused_uia = [&probed]() -> std::optional<std::string> {
      probed = true;
      return std::nullopt;
    };
    context.retry_double_click_uia =
        [&retried_age](std::optional<std::uint64_t> age) -> std::optional<std::string> {
      retried_age = age;
      return "brown";
    };
    CopyCaptureRequest request;
    request.policy = CopyCapturePolicy::active_uia;
    const CopyCaptureResult result = capture_selection_by_copy(fixture.target(), request, context);
    EXPECT_EQ(retried_age.has_value(), c.retried);
    EXPECT_EQ(probed, !c.retried);
    if (c.retried) {
      EXPECT_EQ(retried_age, 40u);
      EXPECT_EQ(result.text, "brown");
    }
  }
}

}  // namespace
}  // namespace velquist_lib::commands::clipboard
