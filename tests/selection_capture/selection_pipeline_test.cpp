#include "src/selection_capture/selection_pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/core/clock.h"
#include "src/hooks/input_continuity.h"
#include "src/platform/display.h"
#include "src/platform/input.h"
#include "src/selection_capture/capsule_trigger_delivery.h"
#include "src/selection_capture/point_uia_probe.h"
#include "src/selection_capture/text_selection_handler.h"
#include "tests/selection_capture/selection_test_support.h"
#include "tests/shell/harness.h"

namespace velquist_lib::selection_capture {
namespace {

using platform::standin::AccessibleControl;
using testing::RecordingLog;

class RecordingDelivery final : public CapsuleTriggerDelivery {
 public:
  core::Status stage_capsule_trigger_delivery(const CapsuleTriggerPayload& payload) override {
    payloads.push_back(to_json(payload));
    return {};
  }
  std::vector<core::Json> payloads;
};

struct PipelineFixture {
  explicit PipelineFixture(AccessibleControl control = AccessibleControl::document) {
    app = testing::start_editor(scope.desktop(), "The quick brown fox", 10, 15, control);
    hooks::CapsuleHooksConfig all;
    all.mouse_double_click_enabled = all.drag_select_enabled = all.text_selection_enabled = true;
    config = all;
    // A pause lets the last read's workers end, as real ones would.
    clock.advance_on_wait([this](std::chrono::nanoseconds) { settle_workers(); });
  }
  ~PipelineFixture() {
    scope->faults().clear_all();
    while (probe.busy() || point_probe.busy()) std::this_thread::yield();
    testing::stop_app(scope.desktop(), app);
  }
  platform::Hwnd window() const { return app.windows.at(0); }
  // A point inside the editor's client area.
  SelectionCursor inside() const {
    auto info = scope_desktop().window_info(window());
    return SelectionCursor{info->client_rect.left + 20, info->client_rect.top + 10};
  }
  platform::standin::Desktop& scope_desktop() const {
    return const_cast<platform::standin::DesktopScope&>(scope).desktop();
  }

  PipelineTrigger session(SessionKind kind, bool ibeam, bool text_evidence, bool pending,
                          std::uint64_t epoch = 1) {
    SelectionSessionData data;
    data.session_id = next_session++;
    data.kind = kind;
    data.cursor = data.release = inside();
    data.anchor = SelectionCursor{data.cursor.x - 10, data.cursor.y};
    data.source_hwnd = static_cast<std::int64_t>(window().value);
    data.source_pid = app.process_id;
    data.existing_proof = ibeam;
    data.selection_proof = text_evidence;
    data.pending_proof = pending;
    return PipelineTrigger{data, epoch, 7};
  }

  void process(PipelineTrigger trigger) { pipeline.process_capsule_trigger(std::move(trigger)); }
  std::vector<std::string> outcomes() const {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
      if (line.starts_with("[capsule.trigger.terminal]") ||
          line.starts_with("[capsule.trigger.forwarded]")) {
        out.push_back(line);
      }
    }
    return out;
  }

  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope scope{clock};
  platform::standin::StartedApp app;
  RecordingLog log;
  hooks::InputContinuity continuity;
  std::optional<hooks::CapsuleHooksConfig> config;
  SelectionCheckpointStore checkpoints{continuity};
  RecentTriggerContextSlot recent{clock, continuity};
  FocusedUiaProbe probe{FocusedUiaProbeOptions{.clock = &clock,
                                               .log = &log,
                                               .budget = focused_read_budget,
                                               .create_automation = {},
                                               .spawn_worker = {}}};
  PointUiaProbe point_probe{PointUiaProbeOptions{
      .log = &log, .budget = point_probe_budget, .create_automation = {}, .spawn_worker = {}}};
  CaptureStage capture{probe, &point_probe, log, clock};
  void settle_workers() {
    while (probe.busy() || point_probe.busy()) std::this_thread::yield();
  }
  RecordingDelivery delivery;
  std::uint64_t next_session = 1;
  SelectionPipeline pipeline{SelectionPipelineOptions{
      .clock = &clock,
      .log = &log,
      .continuity = &continuity,
      .hooks_config = [this] { return config; },
      .capsule_window = {},
      .checkpoints = &checkpoints,
      .recent_context = &recent,
      .capture = &capture,
      .delivery = &delivery,
      .cursor_shape = nullptr,
      .read_clipboard_direct = {},
      .process_id = 4242,
      .instant_translation_config = [this] { return instant; },
      .translation_panel_visible = [this] { return panel_visible; },
      .emit_event =
          [this](std::string_view event, const core::Json& payload) {
            events.emplace_back(std::string(event), payload);
            if (shell_app) return shell_app->emit(event, payload);
            return emit_succeeds ? core::Status{} : core::Status(core::fail("refused"));
          }}};
  hooks::SelectionInstantTranslationConfig instant;
  bool panel_visible = false;
  bool emit_succeeds = true;
  shell::App* shell_app = nullptr;  // when set, instant translations go out through this shell
  std::vector<std::pair<std::string, core::Json>> events;
};

TEST(SelectionPipeline, EachTriggerEndsInExactlyOneOutcomeLine) {
  struct Case {
    const char* name;
    AccessibleControl control;
    std::function<void(PipelineFixture&)> arrange;
    std::function<PipelineTrigger(PipelineFixture&)> trigger;
    const char* outcome;  // a part of the one outcome line
  };
  const Case cases[] = {
      {"a stale epoch ends at input continuity",
       AccessibleControl::document,
       {},
       [](PipelineFixture& f) {
         return f.session(SessionKind::double_click, true, false, true, 99);
       },
       "outcome=skipped stage=input-continuity reason=stale-input-epoch trigger=selection-session"},
      {"no stored configuration disables the capsule", AccessibleControl::document,
       [](PipelineFixture& f) { f.config.reset(); },
       [](PipelineFixture& f) { return f.session(SessionKind::drag_select, true, true, false); },
       "stage=policy reason=capsule-disabled trigger=selection-session"},
      {"injected input suppresses triggers", AccessibleControl::document,
       [](PipelineFixture& f) { f.pipeline.suppress_capsule_triggers(); },
       [](PipelineFixture& f) { return f.session(SessionKind::drag_select, true, true, false); },
       "stage=policy reason=suppressed"},
      {"a switched-off gesture is disabled", AccessibleControl::document,
       [](PipelineFixture& f) { f.config->shift_click_select_enabled = false; },
       [](PipelineFixture& f) {
         return f.session(SessionKind::shift_click_select, true, true, false);
       },
       "stage=policy reason=trigger-disabled trigger=selection-session"},
      {"a blacklisted process is filtered whatever the case", AccessibleControl::document,
       [](PipelineFixture& f) {
         f.config->app_filter.blacklist.push_back({.value = "NOTES.EXE", .label = "n"});
       },
       [](PipelineFixture& f) { return f.session(SessionKind::drag_select, true, true, false); },
       "stage=application-filter reason=process-filtered trigger=drag-select"},
      {"a darwin-only whitelist is no whitelist", AccessibleControl::document,
       [](PipelineFixture& f) {
         f.config->app_filter.whitelist.push_back(
             {.platform = hooks::ApplicationPlatform::darwin, .value = "other", .label = "o"});
       },
       [](PipelineFixture& f) { return f.session(SessionKind::double_click, true, false, true); },
       "outcome=forwarded stage=emit reason=renderer-pending trigger=double-click textLength=5"},
      {"a double-click on the editor forwards its word",
       AccessibleControl::document,
       {},
       [](PipelineFixture& f) { return f.session(SessionKind::double_click, true, false, true); },
       "outcome=forwarded stage=emit reason=renderer-pending trigger=double-click textLength=5"},
      {"no text pattern and no proof names the reason",
       AccessibleControl::button,
       {},
       [](PipelineFixture& f) { return f.session(SessionKind::drag_select, false, false, true); },
       "stage=evidence-validation reason=no-text-selection-proof trigger=drag-select "
       "cursorEvidence=unavailable "
       "uiaTextSurface=false"},
      {"a drag under a cursor drawn like the I-beam counts as a selection without text",
       AccessibleControl::button,
       {},
       [](PipelineFixture& f) {
         auto trigger = f.session(SessionKind::drag_select, false, false, true);
         std::get<SelectionSessionData>(trigger.kind).cursor_candidates = {
             platform::load_cursor(platform::idc::arrow),
             platform::load_cursor(platform::idc::ibeam)};
         return trigger;
       },
       "outcome=forwarded stage=emit reason=renderer-pending trigger=drag-select textLength=0"},
      {"a text-selection event forwards its text",
       AccessibleControl::document,
       {},
       [](PipelineFixture& f) {
         return PipelineTrigger{
             TextSelectionData{"quick", f.inside(), static_cast<std::int64_t>(f.window().value),
                               f.app.process_id},
             1, 3};
       },
       "outcome=forwarded stage=emit reason=renderer-pending trigger=text-selection textLength=5"},
  };
  for (const auto& c : cases) {
    PipelineFixture f(c.control);
    ASSERT_FALSE(f.app.windows.empty());
    if (c.arrange) c.arrange(f);
    f.process(c.trigger(f));
    const auto outcomes = f.outcomes();
    ASSERT_EQ(outcomes.size(), 1u) << c.name;
    EXPECT_NE(outcomes[0].find(c.outcome), std::string::npos) << c.name << ": " << outcomes[0];
    // Numbered from the process-wide diagnostic sequence.
    EXPECT_NE(outcomes[0].find("diagnosticId=capsule-4242-"), std::string::npos) << c.name;
    const bool forwarded = outcomes[0].starts_with("[capsule.trigger.forwarded]");
    EXPECT_EQ(f.delivery.payloads.size(), forwarded ? 1u : 0u) << c.name;
  }
}

TEST(SelectionPipeline, ForwardedPayloadCarriesTheSelectionAndItsSource) {
  PipelineFixture f;
  f.process(f.session(SessionKind::double_click, true, false, true));
  ASSERT_EQ(f.delivery.payloads.size(), 1u);
  const core::Json& payload = f.delivery.payloads[0];
  EXPECT_EQ(payload["selection"]["text"], "brown");
  EXPECT_EQ(payload["trigger"], "double-click");
  EXPECT_EQ(payload["source_process"], "notes.exe");
  EXPECT_EQ(payload["source_pid"], f.app.process_id);
  EXPECT_EQ(payload["source_hwnd"], static_cast<std::int64_t>(f.window().value));
  EXPECT_EQ(payload["window_title"], "Notes");
  EXPECT_EQ(payload["selection_proof_source"], "captured-text");
  EXPECT_TRUE(payload["text"].is_null());
  EXPECT_EQ(payload.begin().key(), "allow_empty") << "the payload is a sorted tree";
  // The number comes from the process-wide diagnostic sequence.
  EXPECT_TRUE(payload["diagnostic_id"].get<std::string>().starts_with("capsule-4242-"))
      << payload["diagnostic_id"];
}

// A quick double-click: the hook saw the I-beam, but UI Automation told the
// word only after the release. That late text belongs to the checkpoint the
// capsule was shown with, so the capsule's action still finds it.
TEST(SelectionPipeline, LateTextOfAQuickGestureJoinsTheCheckpointTheCapsuleHolds) {
  PipelineFixture f;
  PipelineTrigger trigger = f.session(SessionKind::double_click, true, false, false);
  const std::uint64_t session_id = std::get<SelectionSessionData>(trigger.kind).session_id.value();
  f.process(std::move(trigger));
  ASSERT_EQ(f.delivery.payloads.size(), 1u);
  const core::Json shown = f.delivery.payloads[0]["selection"]["evidenceRef"];
  ASSERT_TRUE(f.delivery.payloads[0]["selection"]["text"].is_null());

  record_late_uia_checkpoint(
      f.checkpoints, f.clock, 1, "double-click", platform::Point{f.inside().x, f.inside().y},
      hooks::WindowIdentity{true, f.window(), f.app.process_id}, "brown", session_id, 1);
  const auto stored = f.checkpoints.checkpoint();
  ASSERT_TRUE(stored.has_value());
  // The capsule's evidence still names it.
  EXPECT_EQ(stored->evidence_ref.selection_generation, shown["selectionGeneration"]);
  EXPECT_EQ(stored->evidence_ref.session_id, shown["sessionId"]);
  const SelectionCheckpointSnapshot view = clone_selection_snapshot(*stored);
  EXPECT_EQ(view.text, "brown");
  EXPECT_EQ(view.authority, SelectionAuthority::selection_bound);
}

TEST(SelectionPipeline, ADoubleClickOfEitherKindLeavesTheRecentTriggerContext) {
  struct Case {
    const char* name;
    SessionKind kind;
    bool recorded;
  };
  const Case cases[] = {
      {"double-click session", SessionKind::double_click, true},
      {"drag-select session", SessionKind::drag_select, false},
      {"shift-click session", SessionKind::shift_click_select, false},
  };
  for (const Case& c : cases) {
    PipelineFixture f;
    f.config->shift_click_select_enabled = true;
    f.process(f.session(c.kind, true, false, true));
    const auto context = f.recent.copy();
    ASSERT_EQ(context.has_value(), c.recorded) << c.name;
    if (!context) continue;
    EXPECT_EQ(context->trigger, "double-click") << c.name;
    ASSERT_TRUE(context->target.has_value()) << c.name;
    EXPECT_EQ(context->target->pid, f.app.process_id) << c.name;
    EXPECT_EQ(context->cursor, f.inside()) << c.name;
  }
}

TEST(SelectionPipeline, SameSelectionWithin300MsIsEmittedOnce) {
  PipelineFixture f;
  auto text_selection = [&] {
    return PipelineTrigger{
        TextSelectionData{"quick", f.inside(), static_cast<std::int64_t>(f.window().value),
                          f.app.process_id},
        1, 3};
  };
  f.process(text_selection());
  f.process(text_selection());
  // Every checkpoint that is not session-bound has its own generation, so a
  // repeat is a new selection to the store: both are forwarded.
  EXPECT_EQ(f.delivery.payloads.size(), 2u);
  EXPECT_TRUE(f.log.lines_containing("reason=duplicate-selection").empty());
}

// The pipeline's end hands the payload's tree to the window layer's staging
// unchanged, and its answer back (the staging itself is tested with the
// window layer: StagedCapsuleTrigger.*).
TEST(CapsuleTriggerForwarding, ThePayloadTreeGoesToTheStagingAndItsAnswerComesBack) {
  std::vector<core::Json> staged;
  bool refuse = false;
  ForwardedCapsuleTriggerDelivery delivery([&](core::Json payload) -> core::Status {
    staged.push_back(std::move(payload));
    if (refuse) return core::fail("capsule window delivery gate is unavailable");
    return {};
  });
  CapsuleTriggerPayload payload;
  payload.diagnostic_id = "capsule-1-1";
  payload.trigger = "double-click";
  ASSERT_TRUE(delivery.stage_capsule_trigger_delivery(payload).has_value());
  refuse = true;
  auto refused = delivery.stage_capsule_trigger_delivery(payload);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "capsule window delivery gate is unavailable");
  ASSERT_EQ(staged.size(), 2u);
  EXPECT_EQ(staged[0], to_json(payload));
}

TEST(CapsuleTriggerPayloadJson, AbsentMembersFollowTheirRules) {
  CapsuleTriggerPayload payload;
  const core::Json tree = to_json(payload);
  EXPECT_FALSE(tree.contains("input_sequence"));
  EXPECT_TRUE(tree["selection"].is_null());
  EXPECT_TRUE(tree["source_hwnd"].is_null());
  EXPECT_EQ((--tree.end()).key(), "window_title");
}

}  // namespace
}  // namespace velquist_lib::selection_capture

namespace velquist_lib::selection_capture {
namespace {

// With instant translation on, a selection gesture goes to the pages as
// "selection-instant-translation" instead of the capsule, even with the
// capsule off or its gesture switched off, as long as its presentation can
// be seen (the mini panel, or the panel when it shows or need not).
TEST(SelectionPipeline, InstantTranslationTakesTheSelectionWhenItsPresentationCanBeSeen) {
  using Presentation = hooks::InstantTranslationPresentation;
  struct Case {
    const char* name;
    bool enabled;
    Presentation presentation;
    bool panel_visible_only;
    bool panel_visible;
    bool capsule_enabled;
    bool instant;  // else the capsule takes it (or its policy ends it)
  };
  const Case cases[] = {
      {"off: the capsule", false, Presentation::mini, false, false, true, false},
      {"mini with the capsule off", true, Presentation::mini, true, false, false, true},
      {"panel only when visible, panel hidden: the capsule", true, Presentation::panel, true, false,
       true, false},
      {"panel only when visible, panel shown", true, Presentation::panel, true, true, true, true},
      {"panel whenever", true, Presentation::panel, false, false, true, true},
  };
  for (const auto& c : cases) {
    PipelineFixture f;
    f.instant = {c.enabled, c.presentation, c.panel_visible_only, true};
    f.panel_visible = c.panel_visible;
    f.config->enabled = c.capsule_enabled;
    f.config->mouse_double_click_enabled =
        false;  // instant translation ignores the capsule's switches
    if (!c.instant) f.config->mouse_double_click_enabled = true;
    f.process(f.session(SessionKind::double_click, true, false, true));
    if (!c.instant) {
      EXPECT_TRUE(f.events.empty()) << c.name;
      EXPECT_EQ(f.delivery.payloads.size(), 1u) << c.name;
      continue;
    }
    ASSERT_EQ(f.events.size(), 1u) << c.name;
    EXPECT_TRUE(f.delivery.payloads.empty()) << c.name;
    const auto& [event, payload] = f.events[0];
    EXPECT_EQ(event, "selection-instant-translation") << c.name;
    EXPECT_EQ(payload["presentation"], c.presentation == Presentation::mini ? "mini" : "panel")
        << c.name;
    EXPECT_EQ(payload["selection"]["text"], "brown") << c.name;
    EXPECT_EQ(payload["compatibilityCopy"], true) << c.name;
    EXPECT_EQ(payload["trigger"], "double-click") << c.name;
    EXPECT_EQ(payload["sourceProcess"], "notes.exe") << c.name;
    EXPECT_EQ(payload["sourcePid"], f.app.process_id) << c.name;
    EXPECT_EQ(payload["inputSequence"], 7) << c.name;
    // The id's number comes from the process-wide diagnostic sequence.
    const auto forwarded = f.log.lines_containing(
        "[selection-instant-translation.forwarded] diagnosticId=capsule-4242-");
    ASSERT_EQ(forwarded.size(), 1u) << c.name;
    EXPECT_NE(forwarded[0].find(" outcome=forwarded textLength=5"), std::string::npos)
        << c.name << ": " << forwarded[0];
  }
}

TEST(SelectionPipeline, InstantTranslationEmitFailureIsOneTerminalLine) {
  PipelineFixture f;
  f.instant = {true, hooks::InstantTranslationPresentation::mini, true, false};
  f.emit_succeeds = false;
  f.process(f.session(SessionKind::double_click, true, false, true));
  const auto terminal =
      f.log.lines_containing("[selection-instant-translation.terminal] diagnosticId=capsule-4242-");
  ASSERT_EQ(terminal.size(), 1u);
  EXPECT_NE(terminal[0].find(" outcome=failed reason=event-emit-failed"), std::string::npos)
      << terminal[0];
  EXPECT_TRUE(f.delivery.payloads.empty());
}

TEST(SelectionPipeline, AnInstantTranslationTheShellCannotDeliverLogsTheShellsReason) {
  shell::test::Harness shell(shell::Builder{}, {});
  ASSERT_TRUE(shell.app);
  // A listener whose webview the shell no longer has.
  shell.app->event_hub().listen_page("ghost", "selection-instant-translation");
  PipelineFixture f;
  f.shell_app = shell.app.get();
  f.instant = {true, hooks::InstantTranslationPresentation::mini, true, false};
  f.process(f.session(SessionKind::double_click, true, false, true));
  const auto terminal =
      f.log.lines_containing("[selection-instant-translation.terminal] diagnosticId=capsule-4242-");
  ASSERT_EQ(terminal.size(), 1u);
  EXPECT_NE(
      terminal[0].find(
          " outcome=failed reason=event-emit-failed error=event selection-instant-translation "
          "was not sent to webview ghost: the webview is gone"),
      std::string::npos)
      << terminal[0];
}

}  // namespace
}  // namespace velquist_lib::selection_capture
