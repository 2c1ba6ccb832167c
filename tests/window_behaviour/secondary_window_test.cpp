// The staged windows on the shell with fake pages and the stand-in desktop:
// ensures run on their own threads while the test thread is the main loop
// and plays the pages; the 30 s readiness limit runs on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/secondary_window_lifecycle.h"
#include "src/application_window_runtime/window_readiness.h"
#include "src/platform/dwm.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/logger.h"
#include "src/window_behaviour/application_window_proc.h"
#include "src/window_behaviour/secondary_window_ensure.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/window_behaviour/window_material_state.h"
#include "tests/application_window_runtime/manual_timers.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/shell/harness.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace cw = velquist_lib::commands::window;
namespace readiness = velquist_lib::commands::window_readiness;
namespace rl = velquist_lib::runtime_logging;
using awr::SecondaryWindowPhase;
using awr::WindowKind;
using platform::Hwnd;

using EnsureAnswer = core::Result<std::string, awr::SecondaryWindowError>;

struct StagedHarness {
  core::ManualClock clock{1'700'000'000'000};
  platform::standin::DesktopScope desktop{clock};
  std::shared_ptr<awr::testing::ManualTimers> timers =
      std::make_shared<awr::testing::ManualTimers>(clock);
  const rl::testing::CapturingLogger* logger = nullptr;  // in the tests that read the log
  std::vector<core::Json> capsule_triggers;

  static shell::Builder builder(StagedHarness& self) {
    shell::Builder builder;
    builder.admission(shell::test::admit_all_except());
    builder.manage<awr::ApplicationWindowRuntime>("", self.clock, self.timers);
    builder.manage<cw::NativeWindowHandles>();
    cw::manage_window_command_states(builder);
    return builder;
  }

  shell::test::Harness shell{builder(*this)};

  // The model windows the staged hosts stand on: the fake pages have none.
  void give_native_windows() {
    platform::WindowClass window_class;
    window_class.name = "VelquistStagedTestWindow";
    window_class.procedure = platform::def_window_proc;
    (void)platform::register_class(window_class);
    for (const char* label : {"translation", "capsule"}) {
      platform::CreateWindowParams params;
      params.class_name = "VelquistStagedTestWindow";
      params.title = label;
      params.style = platform::ws::popup;
      params.width = 300;
      params.height = 200;
      auto hwnd = platform::create_window_ex(params);
      ASSERT_TRUE(hwnd.has_value());
      (*app().state<cw::NativeWindowHandles>().by_label.lock())[label] = *hwnd;
    }
  }

  shell::App& app() { return *shell.app; }
  awr::SecondaryWindowSlot& slot(WindowKind kind) {
    return *app().state<awr::SecondaryWindowLifecycle>().slot(kind);
  }
  awr::SecondaryWindowSlotState slot_state(WindowKind kind) { return *slot(kind).state.lock(); }

  std::size_t logged(std::string_view text) const {
    std::size_t found = 0;
    for (const auto& record : logger->records())
      found += record.message.find(text) != std::string::npos ? 1 : 0;
    return found;
  }

  // Runs the main loop until done, failing the test after the harness limit.
  // Short slices: what it waits for may change on another thread without a
  // task for the loop.
  void pump_until(const std::function<bool()>& done, std::string_view what) {
    const auto limit = std::chrono::steady_clock::now() + shell::test::wait_limit;
    while (!app().run_until(done, std::chrono::milliseconds(5))) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "timed out waiting for " << what;
    }
  }

  std::future<EnsureAnswer> ensure_async(WindowKind kind) {
    return std::async(std::launch::async, [this, kind] {
      return cw::ensure_secondary_application_window_inner(app(), kind);
    });
  }

  // The page loads its document and reports itself interactive, as the renderer does.
  core::Status load_and_report_ready(std::string_view label) {
    const std::uint64_t before =
        slot_state(*awr::application_window_kind_from_label(label)).renderer_generation;
    shell.page(label).load("app://localhost/page");
    pump_until(
        [&] {
          return slot_state(*awr::application_window_kind_from_label(label)).renderer_generation >
                 before;
        },
        "the page's navigation");
    const std::uint64_t generation =
        slot_state(*awr::application_window_kind_from_label(label)).renderer_generation;
    return awr::secondary_window_interactive_ready(app(), label, generation);
  }

  static bool finished(const std::future<EnsureAnswer>& answer) {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
};

TEST(SecondaryWindowEnsure, TwoConcurrentEnsuresGiveOneWindow) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    StagedHarness harness;
    harness.logger = &logger;
    harness.give_native_windows();
    auto first = harness.ensure_async(WindowKind::capsule);
    auto second = harness.ensure_async(WindowKind::capsule);
    harness.pump_until(
        [&] {
          return harness.logged("stage=host-created") == 1 &&
                 harness.logged("stage=joined-in-flight") == 1;
        },
        "one creator and one joiner");
    EXPECT_FALSE(StagedHarness::finished(first) || StagedHarness::finished(second))
        << "nobody is ready before the page";

    ASSERT_TRUE(harness.load_and_report_ready("capsule"));
    harness.pump_until(
        [&] { return StagedHarness::finished(first) && StagedHarness::finished(second); },
        "both ensures");
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(*a, "capsule");
    EXPECT_EQ(*b, "capsule");
    EXPECT_EQ(harness.logged("stage=create-started"), 1u);
    const auto state = harness.slot_state(WindowKind::capsule);
    EXPECT_EQ(state.state.phase, SecondaryWindowPhase::ready);
    EXPECT_EQ(state.state.attempt, 1u);

    EXPECT_FALSE(harness.app().window("capsule")->decorations)
        << "the capsule is a borderless pop-up";
    // A ready window is reused: no second window, no new attempt.
    auto reused = cw::ensure_secondary_application_window_inner(harness.app(), WindowKind::capsule);
    ASSERT_TRUE(reused);
    EXPECT_EQ(harness.logged("stage=reused-ready"), 1u);
    EXPECT_EQ(harness.slot_state(WindowKind::capsule).state.attempt, 1u);
    // Closing the capsule hides it: the procedure with its close policy is in place.
    EXPECT_EQ(platform::send_message(*cw::window_handle(harness.app(), "capsule"),
                                     platform::wm::close, 0, 0),
              0);
    EXPECT_TRUE(harness.app().window("capsule"));
  });
}

TEST(SecondaryWindowEnsure, NoReadyReportFailsAfter30sAndTheNextAttemptIs2) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    StagedHarness harness;
    harness.logger = &logger;
    harness.give_native_windows();
    auto first = harness.ensure_async(WindowKind::translation);
    harness.pump_until([&] { return harness.logged("stage=host-created") == 1; },
                       "the translation host");
    ASSERT_TRUE(harness.app().window("translation"));
    EXPECT_FALSE(harness.app().window("translation")->decorations)
        << "the panel draws its own title area";

    harness.clock.advance(std::chrono::milliseconds(29'999));
    harness.app().run_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(StagedHarness::finished(first)) << "not before 30 s";

    harness.clock.advance(std::chrono::milliseconds(1));
    harness.pump_until([&] { return StagedHarness::finished(first); }, "the time-out");
    auto timed_out = first.get();
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().attempt, 1u);
    EXPECT_EQ(timed_out.error().message,
              "translation window did not become interactive within 30000ms");
    EXPECT_FALSE(harness.app().window("translation")) << "the timed-out host is destroyed";
    EXPECT_EQ(harness.slot_state(WindowKind::translation).state.phase,
              SecondaryWindowPhase::failed);

    auto second = harness.ensure_async(WindowKind::translation);
    harness.pump_until([&] { return harness.logged("stage=host-created") == 2; },
                       "the second host");
    EXPECT_EQ(harness.slot_state(WindowKind::translation).state.attempt, 2u);
    ASSERT_TRUE(harness.load_and_report_ready("translation"));
    harness.pump_until([&] { return StagedHarness::finished(second); }, "the second ensure");
    auto ready = second.get();
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_EQ(harness.slot_state(WindowKind::translation).state.attempt, 2u);
  });
}

TEST(SecondaryWindowEnsure, AReloadOfAReadyWindowMakesTheNextEnsureWaitForTheNewPage) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    StagedHarness harness;
    harness.logger = &logger;
    harness.give_native_windows();
    auto first = harness.ensure_async(WindowKind::capsule);
    harness.pump_until([&] { return harness.logged("stage=host-created") == 1; },
                       "the capsule host");
    ASSERT_TRUE(harness.load_and_report_ready("capsule"));
    harness.pump_until([&] { return StagedHarness::finished(first); }, "the first ensure");
    ASSERT_TRUE(first.get());

    harness.shell.page("capsule").load("app://localhost/again");
    harness.pump_until([&] { return harness.slot_state(WindowKind::capsule).state.attempt == 2; },
                       "the reload");
    EXPECT_EQ(harness.slot_state(WindowKind::capsule).state.phase, SecondaryWindowPhase::preparing);

    auto joined = harness.ensure_async(WindowKind::capsule);
    harness.pump_until([&] { return harness.logged("stage=joined-in-flight") == 1; }, "the joiner");
    const std::uint64_t generation = harness.slot_state(WindowKind::capsule).renderer_generation;
    ASSERT_TRUE(awr::secondary_window_interactive_ready(harness.app(), "capsule", generation));
    harness.pump_until([&] { return StagedHarness::finished(joined); }, "the joined ensure");
    EXPECT_TRUE(joined.get());
  });
}

TEST(SecondaryWindowEnsure, AWaiterOfASupersededAttemptIsToldSo) {
  StagedHarness harness;
  auto& slot = harness.slot(WindowKind::capsule);
  slot.state.lock()->state = awr::SecondaryWindowState{SecondaryWindowPhase::preparing, 1, {}};
  auto waiting = std::async(std::launch::async, [&] {
    return awr::await_secondary_window_ready(harness.app(), slot, WindowKind::capsule, 1);
  });
  awr::note_secondary_window_navigation(harness.app(), WindowKind::capsule, 5);
  // Preparing keeps its attempt on a navigation; a new attempt replaces it.
  EXPECT_EQ(harness.slot_state(WindowKind::capsule).state.attempt, 1u);
  {
    auto state = slot.state.lock();
    state->state = awr::SecondaryWindowState{SecondaryWindowPhase::preparing, 2, {}};
  }
  slot.readiness.notify_all();
  auto answer = waiting.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "capsule window preparation attempt 1 was superseded");
}

TEST(SecondaryWindowEnsure, OnlyTheStagedWindowsHaveSlots) {
  StagedHarness harness;
  auto answer = cw::ensure_secondary_application_window_inner(harness.app(), WindowKind::ocr);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().attempt, 0u);
  EXPECT_EQ(answer.error().message, "'ocr' is not a staged secondary WebView");
}

// A page asking for the capsule just after a quit would otherwise start an
// attempt the exit then waits 30 s for.
TEST(SecondaryWindowEnsure, ARequestAfterTheExitBeganFailsAtOnceWithTheExitText) {
  StagedHarness harness;
  harness.give_native_windows();
  awr::fail_running_secondary_windows_for_exit(
      harness.app().state<awr::SecondaryWindowLifecycle>());
  for (const WindowKind kind : {WindowKind::capsule, WindowKind::translation}) {
    auto answer = cw::ensure_secondary_application_window_inner(harness.app(), kind);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, awr::secondary_window_exiting_text);
    EXPECT_EQ(harness.slot_state(kind).state.phase, SecondaryWindowPhase::idle)
        << "no attempt was started";
    EXPECT_FALSE(harness.app().window(awr::window_catalog_entry(kind).label));
  }
}

TEST(SecondaryWindowEnsure, APreparationFailureDestroysTheHostAndFailsTheAttempt) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    StagedHarness harness;
    harness.logger = &logger;  // no native windows: the translation panel's handle is missing
    auto answer = harness.ensure_async(WindowKind::translation);
    harness.pump_until([&] { return StagedHarness::finished(answer); }, "the failed preparation");
    auto failed = answer.get();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().attempt, 1u);
    EXPECT_EQ(failed.error().message,
              "prepare translation window: translation hwnd unavailable during preparation: "
              "'translation' has no native window");
    EXPECT_FALSE(harness.app().window("translation"));
    EXPECT_EQ(harness.slot_state(WindowKind::translation).state.phase,
              SecondaryWindowPhase::failed);
    EXPECT_EQ(harness.logged("stage=create-failed"), 1u);
  });
}

TEST(SecondaryWindowEnsure, TheCapsuleLosesTheSystemBackdropAndBorderWhereItsWindowsHasThem) {
  struct Case {
    const char* name;
    std::uint32_t assumed_build;  // the version the program read
    std::uint32_t running_build;  // what the DWM knows
    std::optional<std::uint32_t> backdrop;
    std::optional<std::uint32_t> border;
    const char* failure;  // the ensure's error; none: the capsule becomes ready
  };
  const Case cases[] = {
      {"Windows 11 22H2", 22631, 22631, platform::dwmsbt::none, platform::dwmwa_color_none,
       nullptr},
      {"Windows 11 21H2 has no backdrop attribute", 22000, 22000, std::nullopt,
       platform::dwmwa_color_none, nullptr},
      {"Windows 10 has neither", 19045, 19045, std::nullopt, std::nullopt, nullptr},
      {"a DWM that refuses the border", 22000, 19045, std::nullopt, std::nullopt,
       "prepare capsule window: capsule DWM border: attr=DWMWINDOWATTRIBUTE(34) build=22000 "
       "error="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VQ_IN_OWN_PROCESS({
      static rl::testing::CapturingLogger logger;
      ASSERT_TRUE(rl::install_logger(logger));
      rl::set_max_log_level(rl::LogLevelFilter::trace);
      StagedHarness harness;
      harness.logger = &logger;
      harness.desktop->set_os_version(platform::standin::OsVersionSpec{10, 0, c.running_build});
      harness.app().manage<cw::WindowMaterialOverride>().version =
          awr::WindowsOsVersion{10, 0, c.assumed_build};
      harness.give_native_windows();
      auto answer = harness.ensure_async(WindowKind::capsule);
      if (c.failure == nullptr) {
        harness.pump_until([&] { return harness.logged("stage=host-created") == 1; }, "the host");
        ASSERT_TRUE(harness.load_and_report_ready("capsule"));
      }
      harness.pump_until([&] { return StagedHarness::finished(answer); }, "the ensure");
      auto ensured = answer.get();
      if (c.failure != nullptr) {
        ASSERT_FALSE(ensured);
        EXPECT_TRUE(ensured.error().message.starts_with(c.failure)) << ensured.error().message;
        return;
      }
      ASSERT_TRUE(ensured) << ensured.error().message;
      const Hwnd capsule = *cw::window_handle(harness.app(), "capsule");
      // Read back on a build that knows both attributes.
      harness.desktop->set_os_version(platform::standin::OsVersionSpec{10, 0, 22631});
      auto backdrop =
          platform::dwm_get_window_attribute(capsule, platform::dwmwa::systembackdrop_type);
      EXPECT_EQ(backdrop.value_or(0), c.backdrop.value_or(0));
      EXPECT_EQ(
          platform::dwm_get_window_attribute(capsule, platform::dwmwa::border_color).value_or(0),
          c.border.value_or(platform::dwmwa_color_default));
    });
  }
}

TEST(SecondaryWindowReadiness, ReportsAreRefusedOrAcceptedByLabelStateAndGeneration) {
  struct Case {
    const char* name;
    const char* label;
    SecondaryWindowPhase phase;
    std::uint64_t slot_generation;
    std::uint64_t reported;
    const char* error;  // null: accepted
    SecondaryWindowPhase after;
  };
  const Case cases[] = {
      {"unknown label", "settings", SecondaryWindowPhase::idle, 0, 0,
       "unknown application window 'settings'; readiness rejected", SecondaryWindowPhase::idle},
      {"main window", "main", SecondaryWindowPhase::idle, 0, 0,
       "'main' is not a staged secondary WebView", SecondaryWindowPhase::idle},
      {"native surface", "<ocr-highlight>", SecondaryWindowPhase::idle, 0, 0,
       "'<ocr-highlight>' is not a staged secondary WebView", SecondaryWindowPhase::idle},
      {"older document", "capsule", SecondaryWindowPhase::preparing, 4, 3,
       "capsule renderer generation 3 was superseded by 4", SecondaryWindowPhase::preparing},
      {"nothing prepared", "capsule", SecondaryWindowPhase::idle, 0, 0,
       "capsule reported interactive readiness without an active preparation",
       SecondaryWindowPhase::idle},
      {"failed attempt", "translation", SecondaryWindowPhase::failed, 2, 2,
       "translation reported interactive readiness without an active preparation",
       SecondaryWindowPhase::failed},
      {"preparing becomes ready", "translation", SecondaryWindowPhase::preparing, 2, 2, nullptr,
       SecondaryWindowPhase::ready},
      {"a repeated report is harmless", "capsule", SecondaryWindowPhase::ready, 2, 2, nullptr,
       SecondaryWindowPhase::ready},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StagedHarness harness;
    if (const auto kind = awr::application_window_kind_from_label(c.label);
        kind == WindowKind::translation || kind == WindowKind::capsule) {
      auto state = harness.slot(*kind).state.lock();
      state->state =
          awr::SecondaryWindowState{c.phase, c.phase == SecondaryWindowPhase::idle ? 0u : 1u, {}};
      state->renderer_generation = c.slot_generation;
    }
    auto reply = readiness::secondary_window_interactive_ready(harness.app(), c.label, c.reported);
    if (c.error == nullptr) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(*reply, core::Json(nullptr));
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), c.error);
    }
    if (const auto kind = awr::application_window_kind_from_label(c.label);
        kind == WindowKind::translation || kind == WindowKind::capsule) {
      EXPECT_EQ(harness.slot_state(*kind).state.phase, c.after);
    }
  }
}

TEST(StagedCapsuleTrigger, TwoStagedTriggersDeliverTheSecondOnceAfterTheInteractiveReport) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    StagedHarness harness;
    harness.logger = &logger;
    harness.give_native_windows();
    harness.app().listen("capsule-trigger", [&](const shell::Event& event) {
      harness.capsule_triggers.push_back(event.payload);
    });
    // These cases read what was staged and delivered, not what staging answered.
    (void)cw::stage_capsule_trigger_delivery(
        harness.app(), core::Json{{"diagnostic_id", "d-1"}, {"trigger", "first"}});
    (void)cw::stage_capsule_trigger_delivery(
        harness.app(), core::Json{{"diagnostic_id", "d-2"}, {"trigger", "second"}});
    EXPECT_EQ(
        harness.logged(
            "[capsule.trigger.terminal] diagnosticId=d-1 operation=capsule-trigger outcome=skipped "
            "stage=staged-window-preparation reason=superseded-before-renderer-ready "
            "trigger=first"),
        1u);
    harness.pump_until([&] { return harness.logged("stage=host-created") == 1; },
                       "the capsule host");
    harness.app().run_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(harness.capsule_triggers.empty()) << "nothing before the page is interactive";

    ASSERT_TRUE(harness.load_and_report_ready("capsule"));
    harness.pump_until([&] { return !harness.capsule_triggers.empty(); }, "the staged trigger");
    const std::uint64_t generation = harness.slot_state(WindowKind::capsule).renderer_generation;
    ASSERT_TRUE(awr::secondary_window_interactive_ready(harness.app(), "capsule", generation));
    harness.app().run_until([] { return false; }, std::chrono::milliseconds(50));
    ASSERT_EQ(harness.capsule_triggers.size(), 1u) << "delivered exactly once";
    EXPECT_EQ(harness.capsule_triggers[0]["trigger"], "second");
    EXPECT_FALSE(harness.slot_state(WindowKind::capsule).pending_trigger);

    // Once the capsule is ready a trigger goes out at once.
    (void)cw::stage_capsule_trigger_delivery(harness.app(), core::Json{{"trigger", "third"}});
    harness.pump_until([&] { return harness.capsule_triggers.size() == 2; }, "the direct trigger");
    EXPECT_EQ(harness.capsule_triggers[1]["trigger"], "third");
  });
}

TEST(StagedCapsuleTrigger, AFailedPreparationRetiresTheTriggerBoundToIt) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    StagedHarness harness;
    harness.logger = &logger;  // no native window for the capsule: its preparation fails
    (void)cw::stage_capsule_trigger_delivery(harness.app(), core::Json{{"trigger", "lost"}});
    harness.pump_until([&] { return harness.logged("reason=window-preparation-failed") == 1; },
                       "the retirement");
    EXPECT_EQ(
        harness.logged(
            "[capsule.trigger.terminal] diagnosticId=none operation=capsule-trigger outcome=failed "
            "stage=staged-window-preparation reason=window-preparation-failed trigger=lost "
            "error=prepare capsule window: apply taskbar policy for 'capsule': "
            "'capsule' has no native window"),
        1u);
    EXPECT_FALSE(harness.slot_state(WindowKind::capsule).pending_trigger);
  });
}

}  // namespace

namespace {

// The capsule's host made on a given Windows build, its page reported ready.
struct CapsuleOnBuild {
  StagedHarness harness;
  EnsureAnswer answer;

  explicit CapsuleOnBuild(std::uint32_t build, std::int32_t failing_dwm_calls = 0) {
    harness.app().manage<cw::WindowMaterialOverride>().version =
        awr::WindowsOsVersion{10, 0, build};
    harness.desktop->set_os_version(platform::standin::OsVersionSpec{10, 0, build});
    harness.give_native_windows();
    if (failing_dwm_calls > 0) {
      harness.desktop->faults().fail_next("DwmSetWindowAttribute", 0x80070005u, failing_dwm_calls);
    }
    auto ensured = harness.ensure_async(WindowKind::capsule);
    harness.pump_until(
        [&] {
          const bool prepared = harness.slot_state(WindowKind::capsule).state.phase ==
                                    SecondaryWindowPhase::preparing &&
                                harness.app().window("capsule") &&
                                cw::capsule_window_handle(harness.app());
          return StagedHarness::finished(ensured) || prepared;
        },
        "the capsule's host");
    if (!StagedHarness::finished(ensured)) {
      EXPECT_TRUE(harness.load_and_report_ready("capsule"));
    }
    harness.pump_until([&] { return StagedHarness::finished(ensured); }, "the ensure");
    answer = ensured.get();
  }

  std::uint32_t attribute(std::uint32_t which) {
    const Hwnd hwnd = (*harness.app().state<cw::NativeWindowHandles>().by_label.lock())["capsule"];
    return platform::dwm_get_window_attribute(hwnd, which).value_or(0xDEAD);
  }
};

}  // namespace

TEST(SecondaryWindowPreparation, ARefusedCapsuleBackdropFailsThePreparationWithItsDescription) {
  // The chrome's corner and border writes fail first (only logged), then the backdrop.
  CapsuleOnBuild capsule(22631, 3);
  ASSERT_FALSE(capsule.answer);
  EXPECT_TRUE(capsule.answer.error().message.starts_with(
      "prepare capsule window: capsule system backdrop: attr=DWMWINDOWATTRIBUTE(38) build=22631 "
      "error="))
      << capsule.answer.error().message;
  EXPECT_FALSE(capsule.harness.app().window("capsule")) << "the failed host is destroyed";
}
