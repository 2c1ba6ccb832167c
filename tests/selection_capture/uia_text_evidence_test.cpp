#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/core/clock.h"
#include "src/hooks/input_continuity.h"
#include "src/hooks/selection_session.h"
#include "src/platform/uia.h"
#include "src/selection_capture/selection_checkpoint_store.h"
#include "src/selection_capture/text_selection_handler.h"
#include "tests/selection_capture/selection_test_support.h"

namespace velquist_lib::selection_capture {
namespace {

using hooks::SelectionSessionKind;
using hooks::UiaTextEvidenceOutcome;
using hooks::WindowIdentity;
using platform::standin::AccessibleControl;
using std::chrono::milliseconds;
using testing::RecordingLog;
using Kind = UiaTextEvidenceOutcome::Kind;

const WindowIdentity editor{true, platform::Hwnd{0x100}, 42};
const WindowIdentity other{true, platform::Hwnd{0x200}, 42};

TEST(UiaTextEvidence, AttachesTextToTheSessionOrItsCommitByWindowAndAge) {
  enum class Before { open_session, committed_session };
  struct Case {
    const char* name;
    Before before;
    milliseconds after;  // since the press, or since the commit
    WindowIdentity sender;
    bool stale_epoch;
    Kind expected;
    bool session_left;  // an active session still there afterwards
  };
  const Case cases[] = {
      {"the session's window at 5000 ms", Before::open_session, milliseconds(5000), editor, false, Kind::recorded, true},
      {"at 5001 ms the session is gone", Before::open_session, milliseconds(5001), editor, false, Kind::none, false},
      {"another window leaves the session alone", Before::open_session, milliseconds(10), other, false, Kind::none,
       true},
      {"a stale epoch drops the text", Before::open_session, milliseconds(10), editor, true, Kind::none, true},
      {"the committed window at 800 ms is late", Before::committed_session, milliseconds(800), editor, false,
       Kind::late, false},
      {"at 801 ms it is nothing", Before::committed_session, milliseconds(801), editor, false, Kind::none, false},
      {"another window after a commit is nothing", Before::committed_session, milliseconds(100), other, false,
       Kind::none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hooks::InputContinuity continuity;
    hooks::SelectionSessionManager sessions(continuity);
    const auto press = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    sessions.begin(1, press, SelectionSessionKind::double_click, {10, 10}, true, editor);
    auto base = press;
    if (c.before == Before::committed_session) {
      base = press + milliseconds(50);
      auto submitted = sessions.submit(1, base, {10, 10}, editor, {});
      ASSERT_TRUE(submitted.trigger);
    }
    const auto outcome = sessions.record_uia_text_evidence(c.stale_epoch ? 7 : 1, base + c.after, {12, 11}, c.sender,
                                                           "brown");
    EXPECT_EQ(outcome.kind, c.expected);
    EXPECT_EQ(sessions.has_active_session(), c.session_left);
    if (c.expected != Kind::none) {
      EXPECT_EQ(outcome.session_id, 1u);
      EXPECT_EQ(outcome.revision, 1u);
      EXPECT_EQ(outcome.session_kind, SelectionSessionKind::double_click);
    }
  }
}

TEST(UiaTextEvidence, ANewerTextReplacesTheOlderAndTheCommitCarriesIt) {
  hooks::InputContinuity continuity;
  hooks::SelectionSessionManager sessions(continuity);
  const auto press = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  sessions.begin(1, press, SelectionSessionKind::drag_select, {10, 10}, true, editor);
  sessions.mark_drag_threshold_met(1);
  EXPECT_EQ(sessions.record_uia_text_evidence(1, press + milliseconds(20), {11, 10}, editor, "quick").revision, 1u);
  EXPECT_EQ(sessions.record_uia_text_evidence(1, press + milliseconds(40), {30, 10}, editor, "quick brown").revision,
            2u);
  auto submitted = sessions.submit(1, press + milliseconds(60), {40, 10}, editor, {});
  ASSERT_TRUE(submitted.trigger);
  EXPECT_EQ(submitted.trigger->uia_text, "quick brown");
  EXPECT_EQ(submitted.trigger->uia_revision, 2u);
  ASSERT_TRUE(submitted.trigger->uia_event_point);
  EXPECT_EQ(submitted.trigger->uia_event_point->x, 30);
}

// A foreign window in front with a session open on it, and the handler.
struct HandlerFixture {
  explicit HandlerFixture(AccessibleControl control) {
    app = testing::start_editor(scope.desktop(), "The quick brown fox", 10, 15, control);
    auto info = scope.desktop().window_info(app.windows.at(0));
    inside = platform::Point{info->client_rect.left + 20, info->client_rect.top + 10};
    (void)platform::co_initialize_ex(platform::coinit::multithreaded);
    auto made = platform::create_uia_automation();
    automation = made ? *made : nullptr;
  }
  ~HandlerFixture() {
    automation.reset();
    platform::co_uninitialize();
    testing::stop_app(scope.desktop(), app);
  }
  WindowIdentity source() const { return WindowIdentity{true, app.windows.at(0), app.process_id}; }
  void begin_session() {
    sessions.begin(1, clock.monotonic(), SelectionSessionKind::double_click, inside, true, source());
  }
  void event_at(platform::Point cursor) {
    auto sender = automation->element_from_point(inside);
    ASSERT_TRUE(sender && *sender);
    TextSelectionHandler handler(TextSelectionHandlerOptions{
        .clock = &clock, .log = &log, .continuity = &continuity, .sessions = &sessions, .checkpoints = &checkpoints,
        .automation = [this] { return automation; },
        .cursor = [cursor]() -> platform::Win32Result<platform::Point> { return cursor; }});
    handler.handle_uia_text_selection_changed(*sender);
  }

  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope scope{clock};
  platform::standin::StartedApp app;
  platform::Point inside{};
  std::shared_ptr<platform::UiaAutomation> automation;
  RecordingLog log;
  hooks::InputContinuity continuity;
  hooks::SelectionSessionManager sessions{continuity};
  SelectionCheckpointStore checkpoints{continuity};
};

TEST(TextSelectionHandler, TakesTheSelectedTextUnderTheCursorAsTheSessionsEvidence) {
  enum class Session { open, committed };
  struct Case {
    const char* name;
    AccessibleControl control;
    Session session;
    platform::Point offset;  // of the cursor from the point in the editor
    std::optional<std::string> session_text;
    std::optional<std::string> checkpoint_text;
    std::string line;  // a part of the one line written; empty: none
  };
  const Case cases[] = {
      {"the editor's selection joins the open session", AccessibleControl::document, Session::open, {0, 0}, "brown",
       std::nullopt, "UIA: recorded text evidence for active session #1 (5 chars)"},
      {"just after the commit it becomes the session's checkpoint", AccessibleControl::document, Session::committed,
       {0, 0}, std::nullopt, "brown", "UIA: recorded late text evidence after session #1 commit (5 chars)"},
      {"a selection far from the cursor is ignored silently", AccessibleControl::document, Session::open, {0, 700},
       std::nullopt, std::nullopt, ""},
      {"a sender not under the cursor is not verified", AccessibleControl::document, Session::open, {0, -60},
       std::nullopt, std::nullopt, "reason=unverified-sender-window"},
      {"a list's selection is an interactive control", AccessibleControl::list, Session::open, {0, 0}, std::nullopt,
       std::nullopt, "reason=interactive-control-context depth=0 ct=50008"},
      {"a button has no text to take", AccessibleControl::button, Session::open, {0, 0}, std::nullopt, std::nullopt,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerFixture f(c.control);
    ASSERT_FALSE(f.app.windows.empty());
    ASSERT_TRUE(f.automation);
    f.begin_session();
    if (c.session == Session::committed) {
      ASSERT_TRUE(f.sessions.submit(1, f.clock.monotonic(), f.inside, f.source(), {}).trigger);
      f.clock.advance(milliseconds(100));
    }
    f.event_at(platform::Point{f.inside.x + c.offset.x, f.inside.y + c.offset.y});
    const auto lines = f.log.lines();
    if (c.line.empty()) {
      EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    }
    if (c.session == Session::open) {
      f.clock.advance(milliseconds(30));
      auto submitted = f.sessions.submit(1, f.clock.monotonic(), f.inside, f.source(), {});
      ASSERT_TRUE(submitted.trigger);
      EXPECT_EQ(submitted.trigger->uia_text, c.session_text);
    }
    auto checkpoint = f.checkpoints.checkpoint();
    EXPECT_EQ(checkpoint.has_value(), c.checkpoint_text.has_value());
    if (checkpoint && c.checkpoint_text) {
      auto snapshot = to_json(clone_selection_snapshot(*checkpoint));
      EXPECT_EQ(snapshot["text"], *c.checkpoint_text) << snapshot.dump();
      EXPECT_EQ(snapshot["authority"], "selection-bound") << snapshot.dump();
    }
  }
}

}  // namespace
}  // namespace velquist_lib::selection_capture
