// The application window procedure on the stand-in desktop: messages sent
// through the real subclass chain, with the shell's procedure played by a
// recording window class.
#include "src/window_behaviour/application_window_proc.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/application_window_runtime/capsule_focus_boundary.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/logger.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "src/window_behaviour/window_material_state.h"
#include "tests/application_window_runtime/manual_timers.h"
#include "tests/hooks/hooks_fixture.h"
#include "tests/runtime_logging/logging_test_support.h"
#include "tests/shell/harness.h"
#include "tests/window_behaviour/window_proc_harness.h"

namespace {

namespace awr = velquist_lib::application_window_runtime;
namespace cw = velquist_lib::commands::window;
namespace v = cw::window_proc_values;
namespace rl = velquist_lib::runtime_logging;
using platform::Hwnd;
using platform::LResult;
using namespace window_proc_testing;

TEST(WindowProcInstall, ARepeatedInstallKeepsTheEarlierSettingsAndSubclassesOnce) {
  ProcHarness harness;
  cw::install_window_wndproc(harness.app(), "main", cw::WindowMinimumSize{1024, 600}, false);
  cw::install_window_wndproc(harness.app(), "main", std::nullopt, std::nullopt);
  const cw::WindowProcEntry kept = harness.entry("main");
  EXPECT_EQ(kept.min_size, (cw::WindowMinimumSize{1024, 600}));
  EXPECT_EQ(kept.close_to_hide, false);
  EXPECT_TRUE(kept.interaction) << "a catalogue window shares its bootstrap record";

  cw::install_window_wndproc(harness.app(), "main", std::nullopt, true);
  EXPECT_EQ(harness.entry("main").close_to_hide, true);
  EXPECT_EQ(harness.entry("main").min_size, (cw::WindowMinimumSize{1024, 600}));

  // Subclassed once: one message reaches the shell's procedure once.
  harness.send("main", platform::wm::user + 5);
  EXPECT_EQ(harness.previous_calls.size(), 1u);
}

TEST(WindowProcInstall, AWindowWithoutAHandleIsLoggedAndLeftAlone) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    ProcHarness harness;
    cw::install_window_wndproc(harness.app(), "ocr", std::nullopt, true);
    EXPECT_EQ(
        logged(logger, "[install-window-wndproc:ocr] hwnd() failed: 'ocr' has no native window"),
        1u);
    EXPECT_TRUE(harness.app().state<cw::WindowProcRegistry>().entries.lock()->empty());
  });
}

TEST(WindowProcMessages, EachMessageIsAnsweredOrPassedOnAsTheTableSays) {
  struct Case {
    const char* name;
    const char* label;
    std::uint32_t message;
    platform::WParam wparam;
    platform::LParam lparam;
    bool interactive;   // the page reported itself ready
    LResult shell_hit;  // what the shell's procedure answers to a hit test
    LResult expected;
    bool passed_on;  // the shell's procedure saw it
  };
  const Case cases[] = {
      {"query end session without close-app", "main", v::wm_queryendsession, 0, 0, false, ht_client,
       previous_marker, true},
      {"query end session with close-app", "main", v::wm_queryendsession, 0, v::endsession_closeapp,
       false, ht_client, 1, false},
      {"end session cancelled", "main", v::wm_endsession, 0, v::endsession_closeapp, false,
       ht_client, 0, false},
      {"capsule refuses click activation", "capsule", platform::wm::mouseactivate, 0, 0, false,
       ht_client, platform::ma::noactivate, false},
      {"translation decides its own activation", "translation", platform::wm::mouseactivate, 0, 0,
       false, ht_client, previous_marker, true},
      {"bootstrapping client area drags as caption", "main", platform::wm::nchittest, 0, 0, false,
       ht_client, v::ht_caption, true},
      {"bootstrapping left border still sizes", "main", platform::wm::nchittest, 0, 0, false,
       v::ht_left, v::ht_left, true},
      {"bootstrapping bottom-right border still sizes", "main", platform::wm::nchittest, 0, 0,
       false, v::ht_bottomright, v::ht_bottomright, true},
      {"interactive hit test is the shell's", "main", platform::wm::nchittest, 0, 0, true,
       ht_client, ht_client, true},
      {"bootstrapping caption double click does not maximize", "main", v::wm_nclbuttondblclk,
       static_cast<platform::WParam>(v::ht_caption), 0, false, ht_client, 0, false},
      {"bootstrapping caption right click has no menu", "main", v::wm_ncrbuttonup,
       static_cast<platform::WParam>(v::ht_caption), 0, false, ht_client, 0, false},
      {"bootstrapping double click elsewhere goes on", "main", v::wm_nclbuttondblclk, 10, 0, false,
       ht_client, previous_marker, true},
      {"interactive caption double click goes on", "main", v::wm_nclbuttondblclk,
       static_cast<platform::WParam>(v::ht_caption), 0, true, ht_client, previous_marker, true},
      {"close without a policy is the shell's", "capsule", platform::wm::close, 0, 0, false,
       ht_client, previous_marker, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcHarness harness;
    for (const char* label : {"main", "translation", "capsule"}) {
      cw::install_window_wndproc(harness.app(), label, std::nullopt, std::nullopt);
    }
    if (c.interactive) harness.mark_interactive(c.label);
    harness.previous_hit = c.shell_hit;
    EXPECT_EQ(harness.send(c.label, c.message, c.wparam, c.lparam), c.expected);
    EXPECT_EQ(harness.previous_saw(c.message), c.passed_on);
  }
}

TEST(WindowProcMessages, MinimumTrackSizeFollowsTheWindowsDpi) {
  struct Case {
    std::uint32_t dpi;
    platform::Point expected;
  };
  const Case cases[] = {{96, {300, 400}}, {120, {375, 500}}, {144, {450, 600}}, {168, {525, 700}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(cw::scaled_min_track_size({300, 400}, c.dpi), c.expected);
  }
  EXPECT_EQ(cw::scaled_min_track_size({0xFFFFFFFFu, 1}, 192).x,
            std::numeric_limits<std::int32_t>::max());

  ProcHarness harness;
  cw::install_window_wndproc(harness.app(), "translation", cw::WindowMinimumSize{300, 400},
                             std::nullopt);
  cw::MinMaxInfo info;
  const LResult answered = harness.send("translation", v::wm_getminmaxinfo, 0,
                                        reinterpret_cast<platform::LParam>(&info));
  EXPECT_EQ(answered, 0);
  EXPECT_FALSE(harness.previous_saw(v::wm_getminmaxinfo));
  const std::uint32_t dpi = platform::get_dpi_for_window(harness.windows.at("translation"));
  EXPECT_EQ(info.min_track_size, cw::scaled_min_track_size({300, 400}, dpi));

  // Without a minimum size the shell decides.
  cw::install_window_wndproc(harness.app(), "capsule", std::nullopt, std::nullopt);
  cw::MinMaxInfo untouched;
  EXPECT_EQ(harness.send("capsule", v::wm_getminmaxinfo, 0,
                         reinterpret_cast<platform::LParam>(&untouched)),
            previous_marker);
  EXPECT_EQ(untouched.min_track_size, (platform::Point{0, 0}));
}

TEST(WindowProcMessages, TwoEndSessionsToTwoWindowsStartTheExitOnce) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    ProcHarness harness;
    cw::install_window_wndproc(harness.app(), "main", std::nullopt, std::nullopt);
    cw::install_window_wndproc(harness.app(), "translation", std::nullopt, std::nullopt);
    EXPECT_EQ(harness.send("main", v::wm_endsession, 1, v::endsession_closeapp), 0);
    EXPECT_EQ(harness.send("translation", v::wm_endsession, 1, v::endsession_closeapp), 0);
    EXPECT_FALSE(harness.previous_saw(v::wm_endsession));
    EXPECT_EQ(logged(logger, "[update-exit] Windows requested application exit"), 1u);
    EXPECT_EQ(harness.session_end_exits, 1);
    EXPECT_TRUE(harness.app().state<cw::WindowProcRegistry>().end_session_started.load());
  });
}

TEST(WindowProcMessages, AnEndSessionBeforeTheExitIsInPlaceIsPassedOnAndALaterOneExits) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    ProcHarness harness;
    cw::install_window_wndproc(harness.app(), "main", std::nullopt, std::nullopt);
    auto& exit = harness.app().state<cw::SessionEndExit>();
    auto registered = std::move(exit.run);
    exit.run = nullptr;
    EXPECT_EQ(harness.send("main", v::wm_endsession, 1, v::endsession_closeapp), previous_marker);
    EXPECT_TRUE(harness.previous_saw(v::wm_endsession));
    EXPECT_EQ(logged(logger, "[update-exit] APP_HANDLE not initialized"), 1u);
    EXPECT_FALSE(harness.app().state<cw::WindowProcRegistry>().end_session_started.load());

    exit.run = std::move(registered);
    EXPECT_EQ(harness.send("main", v::wm_endsession, 1, v::endsession_closeapp), 0);
    EXPECT_EQ(logged(logger, "[update-exit] Windows requested application exit"), 1u);
    EXPECT_EQ(harness.session_end_exits, 1);
  });
}

TEST(WindowProcClose, CloseToHideHidesAndPublishesInBothFlavours) {
  struct Case {
    const char* name;
    const char* label;
    bool raw;
  };
  const Case cases[] = {{"raw hide of the translation panel", "translation", true},
                        {"shell hide of the translation panel", "translation", false},
                        {"raw hide of the capsule", "capsule", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcHarness harness;
    std::vector<core::Json> hidden_events;
    harness.app().listen("translation:hidden", [&](const shell::Event& event) {
      hidden_events.push_back(event.payload);
    });
    harness.app().state<awr::CapsuleFocusBoundary>().set_keyboard_activation_allowed(true);
    harness.app().state<cw::TranslationManageModeActive>().value.store(true);
    cw::install_window_wndproc(harness.app(), c.label, std::nullopt, c.raw);
    const Hwnd hwnd = harness.windows.at(c.label);
    ASSERT_TRUE(platform::is_window_visible(hwnd));

    EXPECT_EQ(harness.send(c.label, platform::wm::close), 0);
    EXPECT_FALSE(harness.previous_saw(platform::wm::close)) << "the window is not closed";
    EXPECT_TRUE(platform::is_window(hwnd));
    if (c.raw) {
      EXPECT_FALSE(platform::is_window_visible(hwnd));
    } else {
      EXPECT_FALSE(harness.app().window(c.label)->visible);
    }
    const cw::WindowLifecycle published = cw::read_window_lifecycle_state(harness.app(), c.label);
    EXPECT_TRUE(published.hiding);
    EXPECT_EQ(published.lifecycle_version, 1u);
    harness.app().run_until(
        [&] { return std::string(c.label) != "translation" || !hidden_events.empty(); },
        std::chrono::milliseconds(2000));
    if (std::string(c.label) == "translation") {
      ASSERT_EQ(hidden_events.size(), 1u);
      EXPECT_EQ(hidden_events[0]["intent"], "hide");
      EXPECT_FALSE(harness.app().state<cw::TranslationManageModeActive>().value.load());
    } else {
      EXPECT_TRUE(hidden_events.empty());
      EXPECT_FALSE(harness.app().state<awr::CapsuleFocusBoundary>().keyboard_activation_allowed())
          << "the capsule's keyboard activation ends before it hides";
    }
  }
}

TEST(WindowProcClose, CloseToHideSavesWhereTheWindowWasFirst) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    struct Case {
      const char* label;
      bool config_unavailable;
    };
    const Case cases[] = {{"main", false}, {"translation", false}, {"translation", true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (c.config_unavailable ? ", no config folder" : ""));
      ProcHarness harness;
      harness.config_unavailable = c.config_unavailable;
      cw::install_window_wndproc(harness.app(), c.label, std::nullopt, true);
      const std::size_t failures_before =
          logged(logger, fmt::format("[window-state] {} save before close-to-hide failed: "
                                     "config folder unavailable",
                                     c.label));
      EXPECT_EQ(harness.send(c.label, platform::wm::close), 0);
      EXPECT_FALSE(platform::is_window_visible(harness.windows.at(c.label)))
          << "the window hides either way";
      const std::filesystem::path file = harness.config.root() / ".window-state.json";
      if (c.config_unavailable) {
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(logged(logger, fmt::format("[window-state] {} save before close-to-hide failed: "
                                             "config folder unavailable",
                                             c.label)),
                  failures_before + 1);
      } else {
        ASSERT_TRUE(std::filesystem::exists(file));
        const core::Json saved = core::Json::parse(test_support::read_bytes(file));
        EXPECT_TRUE(saved["windows"].contains(c.label)) << saved;
      }
    }
  });
}

TEST(WindowProcClose, ACloseThatIsNotAHideSavesFirstAndGoesOn) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    struct Case {
      const char* label;
      bool config_unavailable;
      const char* failure;
    };
    const Case cases[] = {
        {"main", false, nullptr},
        {"translation", false, nullptr},
        {"main", true, "[window-state] save on close failed: config folder unavailable"},
        {"translation", true,
         "[window-state] translation save on close failed: config folder unavailable"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (c.config_unavailable ? ", no config folder" : ""));
      ProcHarness harness;
      harness.config_unavailable = c.config_unavailable;
      cw::install_window_wndproc(harness.app(), c.label, std::nullopt, std::nullopt);
      const std::size_t failures_before = c.failure ? logged(logger, c.failure) : 0;
      EXPECT_EQ(harness.send(c.label, platform::wm::close), previous_marker);
      EXPECT_TRUE(harness.previous_saw(platform::wm::close)) << "the close goes on to the shell";
      const std::filesystem::path file = harness.config.root() / ".window-state.json";
      if (c.failure) {
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(logged(logger, c.failure), failures_before + 1);
      } else {
        ASSERT_TRUE(std::filesystem::exists(file));
        const core::Json saved = core::Json::parse(test_support::read_bytes(file));
        EXPECT_TRUE(saved["windows"].contains(c.label)) << saved;
      }
    }
  });
}

// On Windows 10 the rounded region is the window's shape: it is made again for
// each new size, so a grown capsule is not cut off at its old size, dropped
// while maximised and forgotten with the window.
TEST(WindowProcChrome, TheRoundedRegionFollowsTheWindowsSize) {
  ProcHarness harness;
  auto& given = harness.app().manage<cw::WindowMaterialOverride>();
  given.version = awr::WindowsOsVersion{10, 0, 19045};
  const Hwnd capsule = harness.windows.at("capsule");
  cw::install_window_wndproc(harness.app(), "capsule", std::nullopt, std::nullopt);
  const auto region_bounds = [&]() -> std::optional<platform::Rect> {
    auto region = platform::get_window_rgn(capsule);
    if (!region || region->rects.empty()) return std::nullopt;
    platform::Rect bounds = region->rects.front();
    for (const platform::Rect& rect : region->rects) {
      bounds.left = std::min(bounds.left, rect.left);
      bounds.top = std::min(bounds.top, rect.top);
      bounds.right = std::max(bounds.right, rect.right);
      bounds.bottom = std::max(bounds.bottom, rect.bottom);
    }
    return bounds;
  };
  struct Step {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    bool maximised;
    std::optional<platform::Rect> region;
  };
  const Step steps[] = {
      {"the capsule bar", 220, 48, false, platform::Rect{0, 0, 220, 48}},
      {"grown for the tray menu", 220, 96, false, platform::Rect{0, 0, 220, 96}},
      {"maximised", 220, 96, true, std::nullopt},
      {"back to the bar", 220, 48, false, platform::Rect{0, 0, 220, 48}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.maximised) {
      harness.send("capsule", platform::wm::size, 2,
                   static_cast<platform::LParam>(step.width | (step.height << 16)));
    } else {
      ASSERT_TRUE(platform::set_window_pos(
          capsule, platform::Hwnd{}, 0, 0, step.width, step.height,
          platform::swp::nomove | platform::swp::nozorder | platform::swp::noactivate));
    }
    EXPECT_EQ(region_bounds(), step.region);
  }
}

TEST(WindowProcCapsule, AnOldCapsulesDestroyLeavesTheNewHandle) {
  ProcHarness harness;
  cw::install_window_wndproc(harness.app(), "capsule", std::nullopt, std::nullopt);
  const Hwnd old_capsule = harness.windows.at("capsule");
  EXPECT_EQ(cw::capsule_window_handle(harness.app()), old_capsule);

  const Hwnd new_capsule = harness.add_window("capsule");
  cw::install_window_wndproc(harness.app(), "capsule", std::nullopt, std::nullopt);
  EXPECT_EQ(cw::capsule_window_handle(harness.app()), new_capsule);

  ASSERT_TRUE(platform::destroy_window(old_capsule));
  EXPECT_EQ(cw::capsule_window_handle(harness.app()), new_capsule);
  EXPECT_FALSE(
      harness.app().state<cw::WindowProcRegistry>().entries.lock()->contains(old_capsule.value))
      << "the destroyed window's entry is gone";

  ASSERT_TRUE(platform::destroy_window(new_capsule));
  EXPECT_EQ(cw::capsule_window_handle(harness.app()), Hwnd{});
}

TEST(WindowProcFallback, AWindowWithoutItsEntryStillReachesTheShellsProcedure) {
  ProcHarness harness;
  cw::install_window_wndproc(harness.app(), "capsule", std::nullopt, std::nullopt);
  harness.app().state<cw::WindowProcRegistry>().entries.lock()->clear();
  // With the entry gone the capsule rule no longer applies, but the shell's
  // procedure still answers (the default procedure alone would not).
  EXPECT_EQ(harness.send("capsule", platform::wm::mouseactivate), previous_marker);
  EXPECT_TRUE(harness.previous_saw(platform::wm::mouseactivate));
}

TEST(WindowProcFallback, APoisonedRegistryStillReachesTheShellsProcedure) {
  ProcHarness harness;
  cw::install_window_wndproc(harness.app(), "capsule", std::nullopt, std::nullopt);
  auto& registry = harness.app().state<cw::WindowProcRegistry>();
  try {
    auto held = registry.entries.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(registry.entries.is_poisoned());
  EXPECT_EQ(harness.send("capsule", platform::wm::user + 1), previous_marker);
}

}  // namespace

namespace {

// The capsule's focus boundary over the capsule of a ProcHarness, with the
// report messages it posts counted and run through the window procedure.
struct BoundaryHarness {
  ProcHarness proc;
  awr::CapsuleFocusBoundary& boundary = proc.app().state<awr::CapsuleFocusBoundary>();
  Hwnd capsule = proc.windows.at("capsule");

  BoundaryHarness() {
    cw::install_window_wndproc(proc.app(), "capsule", std::nullopt, std::nullopt);
    EXPECT_TRUE(boundary.install(capsule).has_value());
  }

  Hwnd add_child() {
    platform::CreateWindowParams params;
    params.class_name = "VelquistProcTestWindow";
    params.style = platform::ws::child | platform::ws::visible;
    params.width = 40;
    params.height = 20;
    params.parent = capsule;
    auto child = platform::create_window_ex(params);
    EXPECT_TRUE(child.has_value());
    return child.value_or(Hwnd{});
  }

  // Runs the test thread's queue; answers how many report messages it held.
  std::size_t pump_reports() {
    std::size_t reports = 0;
    platform::Message message;
    while (platform::peek_message(message, platform::null_hwnd, 0, 0, platform::pm::remove)) {
      if (message.message == boundary.report_message() && message.message != 0) ++reports;
      platform::dispatch_message(message);
    }
    return reports;
  }
};

}  // namespace

TEST(CapsuleFocusBoundary, PassiveCapsuleRefusesActivationAndFocusOfItsTree) {
  enum class Attempt { user_activation, focus_root, focus_child };
  struct Case {
    const char* name;
    Attempt attempt;
    const char* line;
  };
  const Case cases[] = {
      {"a user activation of the capsule", Attempt::user_activation, "hookCode=activate"},
      {"focus to the capsule", Attempt::focus_root, "hookCode=set-focus"},
      {"focus to a child of the capsule", Attempt::focus_child, "hookCode=set-focus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VQ_IN_OWN_PROCESS({
      static rl::testing::CapturingLogger logger;
      ASSERT_TRUE(rl::install_logger(logger));
      rl::set_max_log_level(rl::LogLevelFilter::trace);
      BoundaryHarness harness;
      velquist_lib::hooks::testing::ForeignWindow other(harness.proc.desktop.desktop(),
                                                        platform::Rect{0, 0, 300, 200}, true);
      ASSERT_EQ(platform::get_foreground_window(), other.hwnd());
      const Hwnd child = harness.add_child();
      Hwnd target = harness.capsule;
      if (c.attempt == Attempt::user_activation) {
        EXPECT_FALSE(harness.proc.desktop->user_activate(harness.capsule).has_value());
        EXPECT_EQ(harness.boundary.previous_active_root(), other.hwnd())
            << "the user's window is remembered";
      } else {
        target = c.attempt == Attempt::focus_child ? child : harness.capsule;
        const Hwnd focus_before = platform::get_focus();
        EXPECT_FALSE(platform::set_focus(target).has_value());
        EXPECT_EQ(platform::get_focus(), focus_before);
      }
      EXPECT_EQ(platform::get_foreground_window(), other.hwnd())
          << "the other application keeps the foreground";
      EXPECT_EQ(harness.boundary.blocked_total(), 1u);
      EXPECT_EQ(harness.pump_reports(), 1u);
      const std::string relation = c.attempt == Attempt::focus_child ? "descendant" : "root";
      const std::string expected = fmt::format(
          "[capsule-focus-boundary] event=focus-change-blocked mode=passive {} rootHwnd={} "
          "targetHwnd={} "
          "targetRelation={} foregroundHwnd={} outcome=prevented blockedRequests=1 blockedTotal=1",
          c.line, awr::capsule_hwnd_text(harness.capsule), awr::capsule_hwnd_text(target), relation,
          awr::capsule_hwnd_text(other.hwnd()));
      EXPECT_EQ(logged(logger, expected), 1u) << expected;
    });
  }
}

TEST(CapsuleFocusBoundary, ManyRefusalsPostOneReportWithTheirCount) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    BoundaryHarness harness;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(platform::set_focus(harness.capsule).has_value());
    EXPECT_EQ(harness.pump_reports(), 1u);
    EXPECT_EQ(logged(logger, "blockedRequests=5 blockedTotal=5"), 1u);
    // The next refusal after the report posts again and counts only itself.
    EXPECT_FALSE(platform::set_focus(harness.capsule).has_value());
    EXPECT_EQ(harness.pump_reports(), 1u);
    EXPECT_EQ(logged(logger, "blockedRequests=1 blockedTotal=6"), 1u);
  });
}

TEST(CapsuleFocusBoundary, KeyboardUseLetsActivationThroughUntilCleared) {
  BoundaryHarness harness;
  const Hwnd elsewhere = harness.proc.windows.at("translation");
  struct Case {
    const char* name;
    bool allowed;
    Hwnd target;
    bool passes;
  };
  const Case cases[] = {
      {"passive: the capsule is refused", false, harness.capsule, false},
      {"keyboard use: the capsule takes focus", true, harness.capsule, true},
      {"cleared again: refused again", false, harness.capsule, false},
      {"a window outside the capsule is never refused", false, elsewhere, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::set_focus(harness.proc.windows.at("main")).has_value());
    harness.boundary.set_keyboard_activation_allowed(c.allowed);
    const std::uint64_t before = harness.boundary.blocked_total();
    EXPECT_EQ(platform::set_focus(c.target).has_value(), c.passes);
    EXPECT_EQ(platform::get_focus() == c.target, c.passes);
    EXPECT_EQ(harness.boundary.blocked_total() - before, c.passes ? 0u : 1u);
    (void)harness.pump_reports();
  }
}

TEST(CapsuleFocusBoundary, AHookTheSystemRefusesIsUnavailableInTheSystemsWords) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    ProcHarness proc;
    cw::install_window_wndproc(proc.app(), "capsule", std::nullopt, std::nullopt);
    auto& boundary = proc.app().state<awr::CapsuleFocusBoundary>();
    proc.desktop->faults().fail_next("SetWindowsHookExW", platform::error_code::access_denied);
    auto refused = boundary.install(proc.windows.at("capsule"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Access is denied. (os error 5)");
    EXPECT_EQ(logged(logger,
                     "[capsule-focus-boundary] event=install-completed mode=passive "
                     "outcome=unavailable error=Access is denied. (os error 5)"),
              1u);
    EXPECT_TRUE(boundary.install(proc.windows.at("capsule")).has_value())
        << "a later show installs it";
  });
}

TEST(CapsuleFocusBoundary, InstallIsIdempotentFollowsANewCapsuleAndRefusesForeignWindows) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    BoundaryHarness harness;
    velquist_lib::hooks::testing::ForeignWindow other(harness.proc.desktop.desktop(),
                                                      platform::Rect{0, 0, 300, 200}, true);
    EXPECT_FALSE(harness.proc.desktop->user_activate(harness.capsule).has_value());
    ASSERT_EQ(harness.boundary.previous_active_root(), other.hwnd());

    EXPECT_TRUE(harness.boundary.install(harness.capsule).has_value()) << "the same window again";
    EXPECT_EQ(harness.boundary.previous_active_root(), other.hwnd()) << "nothing changed";
    EXPECT_EQ(logged(logger, "event=install-completed mode=passive rootHwnd="), 1u)
        << "installed once";

    const Hwnd next = harness.proc.add_window("capsule");
    EXPECT_TRUE(harness.boundary.install(next).has_value());
    EXPECT_EQ(harness.boundary.root(), next);
    EXPECT_EQ(harness.boundary.previous_active_root(), Hwnd{})
        << "a new root forgets the old capsule's target";

    const std::string foreign =
        fmt::format("capsule HWND belongs to unexpected process {}", other.process());
    auto refused = harness.boundary.install(other.hwnd());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), foreign);
    EXPECT_FALSE(harness.boundary.install(other.hwnd()).has_value());
    EXPECT_EQ(logged(logger,
                     "[capsule-focus-boundary] event=install-completed mode=passive "
                     "outcome=unavailable error=" +
                         foreign),
              1u)
        << "only the first failure is logged";
    EXPECT_EQ(harness.boundary.root(), next) << "the boundary keeps protecting its capsule";
  });
}
