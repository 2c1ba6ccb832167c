// The window runtime registry on the fake webview and hand-moved timers:
// transitions and their effects, eviction, leases, destroys, resource targets
// and the snapshot record.
#include <gtest/gtest.h>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/window_resource_target.h"
#include "src/application_window_runtime/window_runtime_operations.h"
#include "src/application_window_runtime/window_runtime_snapshot.h"
#include "src/runtime_logging/logger.h"
#include "tests/application_window_runtime/manual_timers.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/shell/harness.h"
#include "tests/support/latch.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
using awr::WindowKind;
using awr::WindowResidencyState;
using Effect = awr::WindowRuntimeEffect;
using EffectKind = awr::WindowRuntimeEffectKind;

TEST(WindowRuntimeEntries, TransitionsGiveTheirEffects) {
  enum class Op { show, hide, hide_inactive, lease, end_lease };
  struct Step {
    Op op;
    WindowKind kind;
    WindowResidencyState state;
    std::uint64_t generation;
    awr::WindowRuntimeEffects effects;
  };
  using S = WindowResidencyState;
  const std::chrono::milliseconds ttl{180000};
  const struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"main keeps its webview when hidden",
       {{Op::show,
         WindowKind::main,
         S::visible,
         1,
         {{EffectKind::cancel_eviction, 1}, {EffectKind::activate_resources, 1}}},
        {Op::hide,
         WindowKind::main,
         S::hidden_inactive,
         2,
         {{EffectKind::deactivate_resources, 2}}},
        {Op::hide, WindowKind::main, S::hidden_inactive, 2, {}}}},
      {"ocr schedules its eviction",
       {{Op::show,
         WindowKind::ocr,
         S::visible,
         1,
         {{EffectKind::cancel_eviction, 1}, {EffectKind::activate_resources, 1}}},
        {Op::hide,
         WindowKind::ocr,
         S::hidden_inactive,
         2,
         {{EffectKind::deactivate_resources, 2}, {EffectKind::schedule_eviction, 2, ttl}}}}},
      {"toolbar is destroyed at once",
       {{Op::show,
         WindowKind::region_translation_toolbar,
         S::visible,
         1,
         {{EffectKind::cancel_eviction, 1}, {EffectKind::activate_resources, 1}}},
        {Op::hide,
         WindowKind::region_translation_toolbar,
         S::destroying,
         2,
         {{EffectKind::deactivate_resources, 2}, {EffectKind::destroy_webview, 2}}}}},
      {"a hide before any show stays hidden_inactive",
       {{Op::hide_inactive,
         WindowKind::region_translation_toolbar,
         S::hidden_inactive,
         1,
         {{EffectKind::deactivate_resources, 1}, {EffectKind::destroy_webview, 1}}}}},
      {"a lease keeps the toolbar until it ends",
       {{Op::show,
         WindowKind::region_translation_toolbar,
         S::visible,
         1,
         {{EffectKind::cancel_eviction, 1}, {EffectKind::activate_resources, 1}}},
        {Op::lease, WindowKind::region_translation_toolbar, S::visible, 1, {}},
        {Op::hide, WindowKind::region_translation_toolbar, S::hidden_active, 2, {}},
        {Op::end_lease,
         WindowKind::region_translation_toolbar,
         S::destroying,
         2,
         {{EffectKind::deactivate_resources, 2}, {EffectKind::destroy_webview, 2}}}}},
      {"a lease wakes an idle window",
       {{Op::hide_inactive,
         WindowKind::capsule,
         S::hidden_inactive,
         1,
         {{EffectKind::deactivate_resources, 1}}},
        {Op::lease,
         WindowKind::capsule,
         S::hidden_inactive,
         1,
         {{EffectKind::cancel_eviction, 1}, {EffectKind::activate_resources, 1}}}}},
      {"a native surface has no resource effects",
       {{Op::show,
         WindowKind::screenshot_overlay,
         S::visible,
         1,
         {{EffectKind::cancel_eviction, 1}, {EffectKind::activate_resources, 1}}},
        {Op::hide,
         WindowKind::screenshot_overlay,
         S::destroying,
         2,
         {{EffectKind::destroy_webview, 2}}}}},
  };
  for (const Case& c : cases) {
    awr::WindowRuntimeTable table;
    std::uint64_t lease = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      awr::WindowRuntimeEffects effects;
      switch (step.op) {
        case Op::show:
          effects = awr::mark_window_visible(table, step.kind);
          break;
        case Op::hide:
          effects = awr::mark_window_hidden(table, step.kind);
          break;
        case Op::hide_inactive:
          effects = awr::mark_window_hidden_inactive(table, step.kind);
          break;
        case Op::lease: {
          auto begun = awr::begin_window_activity_lease(table, "owner", 5, step.kind);
          lease = begun.lease_id;
          effects = begun.effects;
          break;
        }
        case Op::end_lease:
          effects = awr::end_window_activity_lease(table, lease);
          break;
      }
      EXPECT_EQ(effects, step.effects) << c.name << " step " << i;
      EXPECT_EQ(table.entry(step.kind).state, step.state) << c.name << " step " << i;
      EXPECT_EQ(table.entry(step.kind).generation, step.generation) << c.name << " step " << i;
    }
  }
  awr::WindowRuntimeTable table;
  EXPECT_TRUE(awr::end_window_activity_lease(table, 42).empty())
      << "an unknown lease ends with no effects";
}

// An app with every catalogue webview on the fake runtime, its clock and
// timers moved by hand. The test thread is the main thread.
struct RuntimeHarness {
  core::ManualClock clock{1'700'000'000'000};
  std::shared_ptr<awr::testing::ManualTimers> timers =
      std::make_shared<awr::testing::ManualTimers>(clock);

  shell::Builder builder() {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.manage<awr::ApplicationWindowRuntime>("", clock, timers);
    return builder;
  }

  shell::test::Harness shell{builder(),
                             {{"main", "main"},
                              {"translation", "translation"},
                              {"capsule", "capsule"},
                              {"ocr", "ocr"},
                              {"region-translation-toolbar", "region-translation-toolbar"}}};

  awr::ApplicationWindowRuntime& runtime() {
    return shell.app->state<awr::ApplicationWindowRuntime>();
  }
  shell::App& app() { return *shell.app; }

  void visible(std::string_view label, bool value) {
    auto applied = awr::apply_window_visibility(app(), label, value);
    EXPECT_TRUE(applied) << applied.error();
  }

  core::Json snapshot_of(std::string_view id) {
    auto snapshot = awr::snapshot_application_window_runtime(runtime());
    EXPECT_TRUE(snapshot);
    for (const auto& entry : *snapshot) {
      if (entry.id == id) return core::Json(entry);
    }
    return nullptr;
  }

  // Drives the loop until the kind's resource record left pending; the
  // runtime's answer arrives on the webview's callback thread.
  core::Json settled(std::string_view id) {
    core::Json entry;
    const auto deadline = std::chrono::steady_clock::now() + shell::test::wait_limit;
    while (std::chrono::steady_clock::now() < deadline) {
      entry = snapshot_of(id);
      if (entry["resourceStatus"] != "pending") break;
      app().run_until([] { return false; }, std::chrono::milliseconds(5));
    }
    return entry;
  }

  std::optional<awr::ProcessMemorySample> current_memory_sample() {
    auto state = runtime().memory_tracker.state.lock();
    return state->current;
  }
};

TEST(WindowRuntimeResources, AMemoryTargetAnswerAfterTheAppIsGoneIsDropped) {
  RuntimeHarness harness;
  auto environment = harness.shell.environment;
  auto capsule = environment->webview("capsule");
  ASSERT_TRUE(capsule);
  // The browser holds its answer to the show's memory target until the app is gone.
  capsule->script_memory_target(shell::testing::FakeWebview::MemoryTargetAnswer::hold);
  harness.visible("capsule", true);
  ASSERT_EQ(capsule->memory_target_requests(), std::vector<platform::MemoryUsageTargetLevel>{
                                                   platform::MemoryUsageTargetLevel::normal});
  std::weak_ptr<shell::App> app = harness.shell.app;
  harness.shell.app.reset();
  ASSERT_TRUE(app.expired());
  (void)capsule->take_posted();
  capsule->answer_held_memory_targets();
  // The environment ends its callback thread only after running what is
  // queued: the answer has run once it is gone.
  harness.shell.environment.reset();
  environment.reset();
  EXPECT_TRUE(capsule->take_posted().empty()) << "the answer reached no page";
  EXPECT_EQ(capsule->memory_target_requests().size(), 1u) << "and asked for nothing more";
}

TEST(WindowRuntimeSnapshot, FreshRuntimeListsSevenAbsentEntriesInCatalogueOrder) {
  awr::ApplicationWindowRuntime runtime("");
  auto snapshot = awr::snapshot_application_window_runtime(runtime);
  ASSERT_TRUE(snapshot);
  const core::Json json = *snapshot;
  EXPECT_EQ(
      json.dump(),
      R"([{"id":"main","label":"main","activeHostLabel":"main","host":"webview","state":"absent","generation":0,"activeLeases":[],"requestedResourceTarget":"not_instantiated","appliedResourceTarget":"not_instantiated","resourceStatus":"not_instantiated","resourceCapability":"webview2_low_normal","retention":"keep_alive","evictionGeneration":null,"evictionDueAtMs":null,"lastPlatformError":null,"lastStaleResourceFailure":null},)"
      R"({"id":"translation","label":"translation","activeHostLabel":"translation","host":"webview","state":"absent","generation":0,"activeLeases":[],"requestedResourceTarget":"not_instantiated","appliedResourceTarget":"not_instantiated","resourceStatus":"not_instantiated","resourceCapability":"webview2_low_normal","retention":"keep_alive","evictionGeneration":null,"evictionDueAtMs":null,"lastPlatformError":null,"lastStaleResourceFailure":null},)"
      R"({"id":"capsule","label":"capsule","activeHostLabel":"capsule","host":"webview","state":"absent","generation":0,"activeLeases":[],"requestedResourceTarget":"not_instantiated","appliedResourceTarget":"not_instantiated","resourceStatus":"not_instantiated","resourceCapability":"webview2_low_normal","retention":"keep_alive","evictionGeneration":null,"evictionDueAtMs":null,"lastPlatformError":null,"lastStaleResourceFailure":null},)"
      R"({"id":"ocr","label":"ocr","activeHostLabel":"ocr","host":"webview","state":"absent","generation":0,"activeLeases":[],"requestedResourceTarget":"not_instantiated","appliedResourceTarget":"not_instantiated","resourceStatus":"not_instantiated","resourceCapability":"webview2_low_normal","retention":"ttl","evictionGeneration":null,"evictionDueAtMs":null,"lastPlatformError":null,"lastStaleResourceFailure":null},)"
      R"({"id":"region_translation_toolbar","label":"region-translation-toolbar","activeHostLabel":"region-translation-toolbar","host":"webview","state":"absent","generation":0,"activeLeases":[],"requestedResourceTarget":"not_instantiated","appliedResourceTarget":"not_instantiated","resourceStatus":"not_instantiated","resourceCapability":"webview2_low_normal","retention":"destroy_immediately","evictionGeneration":null,"evictionDueAtMs":null,"lastPlatformError":null,"lastStaleResourceFailure":null},)"
      R"({"id":"ocr_highlight","label":"<ocr-highlight>","activeHostLabel":null,"host":"native_visual_surface","state":"absent","generation":0,"activeLeases":[],"requestedResourceTarget":"not_applicable","appliedResourceTarget":"not_applicable","resourceStatus":"not_applicable","resourceCapability":"not_applicable","retention":"keep_alive","evictionGeneration":null,"evictionDueAtMs":null,"lastPlatformError":null,"lastStaleResourceFailure":null},)"
      R"({"id":"screenshot_overlay","label":"<screenshot-overlay>","activeHostLabel":null,"host":"native_visual_surface","state":"absent","generation":0,"activeLeases":[],"requestedResourceTarget":"not_applicable","appliedResourceTarget":"not_applicable","resourceStatus":"not_applicable","resourceCapability":"not_applicable","retention":"destroy_immediately","evictionGeneration":null,"evictionDueAtMs":null,"lastPlatformError":null,"lastStaleResourceFailure":null}])");
}

TEST(WindowRuntimeSnapshot, PoisonedLockFailsWithItsText) {
  awr::ApplicationWindowRuntime runtime("");
  try {
    auto guard = runtime.evictions.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  auto snapshot = awr::snapshot_application_window_runtime(runtime);
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error(), "application window eviction state poisoned");
}

TEST(WindowRuntimeVisibility, NativeSurfacesAndUnlistedLabelsAreNotCatalogueWebviews) {
  RuntimeHarness harness;
  for (const char* label : {"<ocr-highlight>", "<screenshot-overlay>", "settings"}) {
    auto applied = awr::apply_window_visibility(harness.app(), label, true);
    ASSERT_FALSE(applied) << label;
    EXPECT_EQ(applied.error(),
              std::string("'") + label + "' is not a catalog-owned WebView window");
  }
}

TEST(WindowRuntimeEviction, OcrEvictionIsDueAfter180sAndCancelledByAShow) {
  RuntimeHarness harness;
  const std::uint64_t start = 1'700'000'000'000;
  harness.visible("ocr", true);
  harness.visible("ocr", false);
  core::Json ocr = harness.snapshot_of("ocr");
  EXPECT_EQ(ocr["evictionGeneration"], 2);
  EXPECT_EQ(ocr["evictionDueAtMs"], start + 180000);

  harness.timers->advance(std::chrono::milliseconds(179999));
  harness.visible("ocr", true);  // a show before it is due cancels it
  EXPECT_EQ(harness.snapshot_of("ocr")["evictionGeneration"], nullptr);
  harness.timers->advance(std::chrono::milliseconds(1));
  EXPECT_EQ(harness.snapshot_of("ocr")["state"], "visible");
  EXPECT_TRUE(harness.app().window("ocr"));

  harness.visible("ocr", false);
  EXPECT_EQ(harness.snapshot_of("ocr")["evictionDueAtMs"], start + 180000 + 180000);
  harness.timers->advance(std::chrono::milliseconds(180000));
  ocr = harness.snapshot_of("ocr");
  EXPECT_FALSE(harness.app().window("ocr")) << "the idle webview is destroyed";
  EXPECT_EQ(ocr["state"], "absent") << "and released";
  EXPECT_EQ(ocr["generation"], 5);
  EXPECT_EQ(ocr["activeHostLabel"], nullptr) << "the ocr host binding stays, empty";
}

TEST(WindowRuntimeEviction, AStaleEvictionTaskDoesNothing) {
  RuntimeHarness harness;
  harness.visible("ocr", true);
  harness.visible("ocr", false);  // generation 2 schedules
  {
    // The task of generation 2 fires although a show moved the entry on
    // (as when the cancel came too late).
    auto state = harness.runtime().runtime_state.lock();
    state->entries[WindowKind::ocr].generation = 3;
  }
  harness.timers->advance(std::chrono::milliseconds(180000));
  EXPECT_EQ(harness.snapshot_of("ocr")["state"], "hidden_inactive");
  EXPECT_TRUE(harness.app().window("ocr"));
}

TEST(WindowRuntimeDestroy, ToolbarHideDestroysItsWebviewAtOnce) {
  RuntimeHarness harness;
  harness.visible("region-translation-toolbar", true);
  harness.visible("region-translation-toolbar", false);
  EXPECT_FALSE(harness.app().window("region-translation-toolbar"));
  const core::Json toolbar = harness.snapshot_of("region_translation_toolbar");
  EXPECT_EQ(toolbar["state"], "absent");
  EXPECT_EQ(toolbar["generation"], 3);
  harness.timers->advance(std::chrono::milliseconds(1999));
  EXPECT_FALSE(harness.current_memory_sample()) << "the window-destroyed sample waits its 2 s";
  harness.timers->advance(std::chrono::milliseconds(1));
  const auto sample = harness.current_memory_sample();
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->reason, awr::MemorySampleReason::window_destroyed);
  EXPECT_EQ(sample->window_label, "region-translation-toolbar");
}

TEST(WindowRuntimeDestroy, LastLeaseOfAHiddenToolbarDestroysIt) {
  RuntimeHarness harness;
  harness.visible("region-translation-toolbar", true);
  auto lease = awr::begin_admitted_window_activity_lease(
      harness.app(), harness.runtime(), WindowKind::region_translation_toolbar, "toolbar-host");
  ASSERT_TRUE(lease) << lease.error();
  harness.visible("region-translation-toolbar", false);
  core::Json toolbar = harness.snapshot_of("region_translation_toolbar");
  EXPECT_EQ(toolbar["state"], "hidden_active");
  EXPECT_EQ(toolbar["activeLeases"],
            core::Json::parse(R"([{"owner":"toolbar-host","startedAtMs":1700000000000}])"));
  ASSERT_TRUE(awr::end_window_activity_lease(harness.app(), harness.runtime(), *lease));
  EXPECT_FALSE(harness.app().window("region-translation-toolbar"));
  toolbar = harness.snapshot_of("region_translation_toolbar");
  EXPECT_EQ(toolbar["state"], "absent");
  EXPECT_EQ(toolbar["activeLeases"], core::Json::array());
  EXPECT_TRUE(awr::end_window_activity_lease(harness.app(), harness.runtime(), 9999))
      << "an unknown lease ends quietly";
}

TEST(WindowRuntimeDestroy, ADestroyEventTheShellCannotDeliverIsLoggedAndTheWindowStillGoes) {
  VQ_IN_OWN_PROCESS({
    static velquist_lib::runtime_logging::testing::CapturingLogger logger;
    ASSERT_TRUE(velquist_lib::runtime_logging::install_logger(logger));
    velquist_lib::runtime_logging::set_max_log_level(
        velquist_lib::runtime_logging::LogLevelFilter::trace);
    RuntimeHarness harness;
    // A listener whose webview the shell no longer has.
    harness.app().event_hub().listen_page("ghost", "destroy-window:region-translation-toolbar");
    harness.visible("region-translation-toolbar", true);
    harness.visible("region-translation-toolbar", false);
    EXPECT_FALSE(harness.app().window("region-translation-toolbar"));
    EXPECT_EQ(harness.snapshot_of("region_translation_toolbar")["state"], "absent");
    std::size_t logged = 0;
    for (const auto& record : logger.records()) {
      logged += record.message.find(
                    "[application-window-runtime] failed to emit destroy for "
                    "region-translation-toolbar: event destroy-window:region-translation-toolbar "
                    "was not sent to webview ghost: the webview is gone") != std::string::npos;
    }
    EXPECT_EQ(logged, 1u);
  });
}

TEST(WindowRuntimeDestroy, StaleDestroyRequestIsIgnored) {
  RuntimeHarness harness;
  {
    auto state = harness.runtime().runtime_state.lock();
    state->entries[WindowKind::region_translation_toolbar] = {6, 0,
                                                              WindowResidencyState::destroying};
  }
  awr::destroy_webview_on_window_thread(harness.app(), WindowKind::region_translation_toolbar, 5);
  EXPECT_TRUE(harness.app().window("region-translation-toolbar"));
  EXPECT_EQ(harness.snapshot_of("region_translation_toolbar")["state"], "destroying");
  auto gate = harness.runtime()
                  .destroy_admission(WindowKind::region_translation_toolbar)
                  ->destroying.lock();
  EXPECT_FALSE(gate->has_value()) << "the admission stays empty";
}

TEST(WindowRuntimeDestroy, AlreadyAbsentWindowIsReleased) {
  RuntimeHarness harness;
  harness.visible("region-translation-toolbar", true);
  ASSERT_TRUE(harness.app().destroy_window("region-translation-toolbar"));
  harness.visible("region-translation-toolbar", false);
  EXPECT_EQ(harness.snapshot_of("region_translation_toolbar")["state"], "absent");
  harness.timers->advance(std::chrono::milliseconds(2000));
  EXPECT_FALSE(harness.current_memory_sample())
      << "no memory sample for a window that was already gone";
}

TEST(WindowRuntimeDestroy, VisibilityReportWaitsForARunningDestroy) {
  RuntimeHarness harness;
  auto* admission = harness.runtime().destroy_admission(WindowKind::ocr);
  {
    auto gate = admission->destroying.lock();
    *gate = 7;
  }
  std::atomic<bool> done{false};
  std::thread reporter([&] {
    auto applied = awr::apply_window_visibility(harness.app(), "ocr", true);
    EXPECT_TRUE(applied);
    done = true;
  });
  // It cannot finish while the destroy holds the admission.
  std::this_thread::yield();
  EXPECT_FALSE(done.load());
  EXPECT_EQ(harness.snapshot_of("ocr")["state"], "absent");
  {
    auto gate = admission->destroying.lock();
    gate->reset();
  }
  admission->changed.notify_all();
  reporter.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(harness.snapshot_of("ocr")["state"], "visible");
  // On the window thread itself it refuses instead of waiting for itself.
  {
    auto gate = admission->destroying.lock();
    *gate = 9;
  }
  auto refused = awr::apply_window_visibility(harness.app(), "ocr", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "WebView destroy of Ocr is in progress on the window thread");
}

TEST(WindowDestroyedMemorySample, AtMostOneEvery30sAcrossWindows) {
  RuntimeHarness harness;
  auto samples = [&] {
    auto state = harness.runtime().memory_tracker.state.lock();
    std::vector<std::string> labels;
    for (const auto& sample : state->recent_samples)
      labels.push_back(sample.window_label.value_or(""));
    return labels;
  };
  awr::schedule_window_destroyed_memory_sample(harness.app(), "ocr");
  harness.timers->advance(std::chrono::milliseconds(5000));  // admitted at +2 s
  awr::schedule_window_destroyed_memory_sample(harness.app(), "region-translation-toolbar");
  harness.timers->advance(std::chrono::milliseconds(2000));  // refused at +7 s
  EXPECT_EQ(samples(), std::vector<std::string>{"ocr"});
  harness.timers->advance(std::chrono::milliseconds(24000));
  awr::schedule_window_destroyed_memory_sample(harness.app(), "capsule");
  harness.timers->advance(std::chrono::milliseconds(2000));  // +33 s: 31 s after the admitted one
  EXPECT_EQ(samples(), (std::vector<std::string>{"ocr", "capsule"}));
  // A clock set back refuses until it passes the admission time again.
  harness.clock.set_unix_ms(1'700'000'000'000);
  awr::schedule_window_destroyed_memory_sample(harness.app(), "main");
  harness.timers->advance(std::chrono::milliseconds(2000));
  EXPECT_EQ(samples().size(), 2u);
}

TEST(WindowRuntimeErrors, PlatformErrorKeepsTheLastTextAndReleaseLeavesAnEmptyOcrBinding) {
  RuntimeHarness harness;
  awr::record_window_platform_error(harness.runtime(), WindowKind::capsule, "first");
  awr::record_window_platform_error(harness.runtime(), WindowKind::capsule, "second");
  EXPECT_EQ(harness.snapshot_of("capsule")["lastPlatformError"], "second");
  awr::release_window_host_binding(harness.runtime(), WindowKind::ocr);
  awr::release_window_host_binding(harness.runtime(), WindowKind::translation);
  auto bindings = harness.runtime().host_bindings.lock();
  ASSERT_TRUE(bindings->contains(WindowKind::ocr));
  EXPECT_FALSE((*bindings)[WindowKind::ocr].has_value());
  EXPECT_FALSE(bindings->contains(WindowKind::translation));
}

TEST(WindowRuntimeHostLabels, LogicalLabelsResolveToTheirHost) {
  awr::ApplicationWindowRuntime runtime("");
  struct Case {
    const char* label;
    const char* host;
  } cases[] = {{"translation", "translation"},
               {"<screenshot-overlay>", "<screenshot-overlay>"},
               {"foo", "foo"}};
  for (const Case& c : cases) {
    auto host = awr::resolve_active_host_label(runtime, c.label);
    ASSERT_TRUE(host);
    EXPECT_EQ(*host, c.host);
  }
  auto native = awr::resolve_window_host_label(runtime, WindowKind::ocr_highlight);
  ASSERT_FALSE(native);
  EXPECT_EQ(native.error(), "OcrHighlight is not a WebView window");
}

TEST(WindowResourceTarget, HideTellsThePageAndLowersTheMemoryTarget) {
  RuntimeHarness harness;
  harness.visible("main", true);
  EXPECT_EQ(harness.settled("main")["appliedResourceTarget"], "active");
  harness.visible("main", false);
  const core::Json main = harness.settled("main");
  EXPECT_EQ(main["resourceStatus"], "applied");
  EXPECT_EQ(main["requestedResourceTarget"], "inactive");
  EXPECT_EQ(main["appliedResourceTarget"], "inactive");
  auto& page = harness.shell.page("main");
  const auto scripts = page.evaluated_scripts();
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts.back(), awr::window_activity_state_script(false));
  EXPECT_EQ(page.memory_target_requests(), (std::vector{platform::MemoryUsageTargetLevel::normal,
                                                        platform::MemoryUsageTargetLevel::low}));
}

TEST(WindowResourceTarget, ARuntimeWithoutTheInterfaceFallsBackToThePageState) {
  RuntimeHarness harness;
  auto& page = harness.shell.page("capsule");
  page.script_memory_target(shell::testing::FakeWebview::MemoryTargetAnswer::fail,
                            {platform::hresult_no_interface, "No such interface supported"});
  harness.visible("capsule", true);
  EXPECT_EQ(harness.settled("capsule")["resourceStatus"], "applied");
  EXPECT_EQ(harness.runtime().memory_target_capability.load(), 2);
  harness.visible("capsule", false);
  // Completed at once, without asking the runtime again.
  EXPECT_EQ(harness.snapshot_of("capsule")["resourceStatus"], "applied");
  EXPECT_EQ(page.memory_target_requests().size(), 1u);
  EXPECT_EQ(page.evaluated_scripts().back(), awr::window_activity_state_script(false));
}

TEST(WindowResourceTarget, OtherRuntimeFailuresFailTheRequest) {
  RuntimeHarness harness;
  harness.shell.page("main").script_memory_target(
      shell::testing::FakeWebview::MemoryTargetAnswer::fail, {0x80004005u, "Unspecified error"});
  harness.visible("main", true);
  const core::Json main = harness.settled("main");
  EXPECT_EQ(main["resourceStatus"], "failed");
  EXPECT_EQ(main["lastPlatformError"], "set WebView target Normal: Unspecified error");
}

TEST(WindowResourceTarget, ARuntimeThatNeverAnswersFailsAfter250msAndTheLateAnswerIsDropped) {
  RuntimeHarness harness;
  auto& page = harness.shell.page("main");
  page.script_memory_target(shell::testing::FakeWebview::MemoryTargetAnswer::hold);
  harness.visible("main", true);
  harness.timers->advance(std::chrono::milliseconds(249));
  EXPECT_EQ(harness.snapshot_of("main")["resourceStatus"], "pending");
  harness.timers->advance(std::chrono::milliseconds(1));
  core::Json main = harness.snapshot_of("main");
  EXPECT_EQ(main["resourceStatus"], "failed");
  EXPECT_EQ(main["lastPlatformError"],
            "wait for WebView resource completion: timed out after 250ms");
  page.answer_held_memory_targets();
  harness.app().run_until([] { return false; }, std::chrono::milliseconds(50));
  main = harness.snapshot_of("main");
  EXPECT_EQ(main["resourceStatus"], "failed") << "the late answer changes nothing";
  EXPECT_EQ(main["appliedResourceTarget"], "unknown");
}

TEST(WindowResourceTarget, HideThenShowWithin250msRecordsTheStaleFailure) {
  RuntimeHarness harness;
  auto& page = harness.shell.page("translation");
  harness.visible("translation", true);
  harness.settled("translation");
  page.script_memory_target(shell::testing::FakeWebview::MemoryTargetAnswer::hold);
  harness.visible("translation", false);  // generation 2, inactive, never answered
  harness.timers->advance(std::chrono::milliseconds(100));
  harness.visible("translation", true);  // generation 3
  harness.timers->advance(std::chrono::milliseconds(250));
  const core::Json translation = harness.snapshot_of("translation");
  EXPECT_EQ(translation["lastStaleResourceFailure"],
            core::Json::parse(
                R"({"generation":2,"currentGeneration":3,"requestedActive":false,)"
                R"("error":"wait for WebView resource completion: timed out after 250ms"})"));
  EXPECT_EQ(translation["lastPlatformError"],
            "wait for WebView resource completion: timed out after 250ms")
      << "the current (active) request timed out too";
}

}  // namespace
