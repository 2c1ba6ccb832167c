#include "src/commands/clipboard/copy_capture.h"

#include <gtest/gtest.h>

#include "src/platform/clipboard.h"
#include "tests/commands/clipboard/foreign_editor_fixture.h"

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

bool ends_with(std::string_view text, std::string_view end) { return text.ends_with(end); }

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
      {"soft: WM_COPY answers", CopyCapturePolicy::active_copy_soft, Answers::wm_copy, std::nullopt, std::nullopt,
       "brown", Path::active_wm_copy, true, "accepted-app-copy", "ms)", "not-attempted", false},
      {"soft: no Ctrl+C is ever sent", CopyCapturePolicy::active_copy_soft, Answers::ctrl_c_only, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, false, "", "ms)", "not-attempted", true},
      {"soft: a UI Automation text is never the answer", CopyCapturePolicy::active_copy_soft, Answers::nothing,
       "brown", std::nullopt, std::nullopt, std::nullopt, false, "uia-candidate-awaiting-copy", "ms)",
       "not-attempted", true},
      {"full: Ctrl+C after the simulated copy", CopyCapturePolicy::active_copy_full, Answers::ctrl_c_only,
       std::nullopt, std::nullopt, "brown", Path::active_ctrl_c, true, "accepted-app-copy", "ms)", "hit", false},
      {"full: the copy agrees with UI Automation", CopyCapturePolicy::active_copy_full, Answers::wm_copy, "brown",
       std::nullopt, "brown", Path::active_wm_copy, true, "accepted-app-copy-uia-match", "ms)", "not-attempted",
       false},
      {"full: nothing copies, UI Automation stands in", CopyCapturePolicy::active_copy_full, Answers::nothing,
       "brown", std::nullopt, "brown", Path::active_focused_uia, false, "accepted-uia-after-copy-exhausted",
       "->uia-fallback(hit)", "empty", false},
      {"full with a blocker: nothing injected, UI Automation stands in", CopyCapturePolicy::active_copy_full,
       Answers::ctrl_c_only, "brown", "HIGH_INTEGRITY_TARGET_UNAVAILABLE", "brown", Path::active_focused_uia, false,
       "accepted-uia-copy-injection-unavailable", "→copy-injection-unavailable->uia-fallback(hit)", "not-attempted",
       true},
      {"accessibility only: its text answers", CopyCapturePolicy::active_uia, Answers::ctrl_c_only, "brown",
       std::nullopt, "brown", Path::active_focused_uia, false, "", "ms)", "not-attempted", true},
      {"accessibility only: nothing read", CopyCapturePolicy::active_uia, Answers::ctrl_c_only, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, false, "", "ms)", "not-attempted", true},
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
  }
}

}  // namespace
}  // namespace velquist_lib::commands::clipboard
