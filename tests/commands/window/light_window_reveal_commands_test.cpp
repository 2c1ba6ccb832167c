// Placing and revealing light windows through the router on the stand-in
// desktop: the unguarded show and reveal, the capsule's guarded reveal with
// its claim, publication and compensation, and the guarded geometry.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/runtime_logging/logger.h"
#include "src/window_behaviour/window_handle.h"
#include "src/window_behaviour/window_lifecycle.h"
#include "tests/commands/window/light_window_test_harness.h"
#include "tests/runtime_logging/logging_test_support.h"

namespace {

namespace cw = velquist_lib::commands::window;
namespace rl = velquist_lib::runtime_logging;
using platform::Hwnd;
using velquist_lib::testing::RouterHarness;

using RevealCommands = velquist_lib::testing::LightWindowCommands;
using velquist_lib::testing::error_of;
using velquist_lib::testing::ok;
using velquist_lib::testing::sorted_text;

core::Json frame_args(core::Json args) {
  args["width"] = 200;
  args["height"] = 42;
  args["x"] = 300;
  args["y"] = 250;
  return args;
}

TEST(ShowLightWindow, ShowsWithoutActivationAndKeepsTopmostUnlessToldOtherwise) {
  struct Case {
    const char* name;
    core::Json args;
    bool topmost_after;
  };
  const Case cases[] = {
      {"topmost absent", {{"label", "capsule"}}, true},
      {"topmost false", {{"label", "capsule"}, {"topmost", false}}, false},
      {"reveal intent ignored",
       {{"label", "capsule"}, {"revealIntent", "passive_selection"}},
       true},
  };
  for (const Case& c : cases) {
    RevealCommands commands;
    const Hwnd foreground = platform::get_foreground_window();
    auto answer = commands.call("show_light_window", c.args);
    ASSERT_TRUE(ok(answer)) << c.name << ": " << answer;
    EXPECT_EQ(sorted_text(answer["value"]),
              sorted_text(R"({"label":"capsule","version":1,"intent":"show"})"))
        << c.name;
    EXPECT_TRUE(commands.visible("capsule")) << c.name;
    EXPECT_EQ(commands.topmost("capsule"), c.topmost_after) << c.name;
    EXPECT_EQ(platform::get_foreground_window(), foreground) << c.name;
  }
}

TEST(ShowLightWindow, RefusesKeyboardFocusBeforeLookingTheWindowUp) {
  RevealCommands commands;
  auto answer = commands.call("show_light_window",
                              {{"label", "nonexistent"}, {"requiresKeyboardFocus", true}});
  EXPECT_EQ(error_of(answer),
            "show_light_window cannot replace the existing explicit edit-focus transition");
}

TEST(PositionAndReveal, PlacesTheClientAreaRevealsOnTopAndPublishes) {
  RevealCommands commands;
  auto answer = commands.call("position_and_reveal_light_window",
                              frame_args({{"label", "translation"}, {"commitReveal", true}}));
  ASSERT_TRUE(ok(answer)) << answer;
  // No explicit open: neither openIntent nor a settling deadline.
  EXPECT_EQ(sorted_text(answer["value"]),
            sorted_text(R"({"label":"translation","version":1,"intent":"show"})"));
  EXPECT_EQ(commands.rect("translation"), (platform::Rect{300, 250, 500, 292}));
  EXPECT_TRUE(commands.visible("translation"));
  EXPECT_TRUE(commands.topmost("translation"));
  EXPECT_EQ(commands.entry("translation").published.lifecycle_version, 1u);
  // The page fills the new client area.
  auto page = commands.router.shell.environment->webview("translation");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->bounds().width, 200);
  EXPECT_EQ(page->bounds().height, 42);
}

// The reveal shows the window without waiting for the page's runtime: the
// page's size and visibility are sent on, and a step the runtime refuses only
// later is logged while the window stays shown.
TEST(PositionAndReveal, SendsThePageItsStepsWithoutWaitingAndLogsALateRefusal) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused later" : "taken");
    VQ_IN_OWN_PROCESS({
      static rl::testing::CapturingLogger logger;
      ASSERT_TRUE(rl::install_logger(logger));
      rl::set_max_log_level(rl::LogLevelFilter::trace);
      RevealCommands commands;
      auto page = commands.router.shell.environment->webview("capsule");
      ASSERT_TRUE(page);
      ASSERT_TRUE(page->set_visible(false));
      const std::size_t waited_before = page->page_steps_waited();
      if (refused) page->fail_page_steps_late("the browser has gone");
      auto answer = commands.call("position_and_reveal_light_window",
                                  frame_args({{"label", "capsule"}, {"commitReveal", true}}));
      ASSERT_TRUE(ok(answer)) << answer;
      EXPECT_TRUE(commands.visible("capsule"));
      EXPECT_EQ(page->page_steps_waited(), waited_before) << "nothing waited on the runtime";
      EXPECT_TRUE(page->visible());
      EXPECT_EQ(page->bounds().width, 200);
      EXPECT_EQ(page->bounds().height, 42);
      // The late answers run on the callback thread before this marker does.
      std::promise<void> drained;
      commands.router.shell.environment->post_callback([&drained] { drained.set_value(); });
      ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
      std::size_t logged = 0;
      for (const auto& record : logger.records()) {
        if (record.message.find("[light-window] 'capsule':") != std::string::npos &&
            record.message.find("failed after the reveal: the browser has gone") !=
                std::string::npos)
          ++logged;
      }
      EXPECT_EQ(logged, refused ? 2u : 0u);
      EXPECT_TRUE(commands.visible("capsule")) << "a late refusal leaves the window shown";
    });
  }
}

TEST(PositionAndReveal, AFailedPlacementAdvancesWithoutPublishingOrShowing) {
  RevealCommands commands;
  commands.desktop->faults().fail_next("SetWindowPos", 5);
  auto answer = commands.call("position_and_reveal_light_window",
                              frame_args({{"label", "capsule"}, {"commitReveal", false}}));
  EXPECT_FALSE(ok(answer)) << answer;
  EXPECT_EQ(commands.entry("capsule").requested.lifecycle_version, 1u);
  EXPECT_EQ(commands.entry("capsule").published.lifecycle_version, 0u);
  EXPECT_FALSE(commands.visible("capsule"));
  // The window runtime is not left believing the capsule shows (its hidden
  // retention rules would not run).
  auto snapshot = commands.call("get_application_window_runtime_snapshot");
  ASSERT_TRUE(ok(snapshot)) << snapshot;
  for (const core::Json& row : snapshot["value"]) {
    if (row["label"] == "capsule") {
      EXPECT_EQ(row["state"], "hidden_inactive") << row;
    }
  }
  // The request made with the version seen before the call is stale now.
  auto stale = commands.call("position_and_reveal_light_window_if_lifecycle_current",
                             frame_args({{"label", "capsule"},
                                         {"expectedVersion", 0},
                                         {"expectedIntent", "hide"},
                                         {"commitReveal", true}}));
  ASSERT_TRUE(ok(stale)) << stale;
  EXPECT_TRUE(stale["value"].is_null());
}

TEST(PositionAndReveal, ArgumentsAreDecodedAlthoughUnused) {
  struct Case {
    const char* name;
    const char* command;
    core::Json args;
    const char* error_part;
  };
  const core::Json run = {
      {"id", "r"},        {"rendererId", "x"},     {"rendererOrigin", 1.5}, {"kind", "direct"},
      {"startedAt", 2.0}, {"startedAtEpochMs", 3}, {"fromHeight", nullptr}};
  core::Json bad_run = run;
  bad_run["kind"] = "Direct";
  const Case cases[] = {
      {"commitReveal missing", "position_and_reveal_light_window_if_lifecycle_current",
       frame_args({{"label", "capsule"}, {"expectedVersion", 0}, {"expectedIntent", "hide"}}),
       "invalid args `commitReveal`"},
      {"a diagnostics record with an unknown key", "position_and_reveal_light_window",
       frame_args(
           {{"label", "capsule"},
            {"commitReveal", true},
            {"diagnostics",
             {{"captureId", "c"}, {"run", run}, {"frameId", "f"}, {"index", 0}, {"extra", 1}}}}),
       "unknown field `extra`"},
      {"a three-element diagnostics record", "position_and_reveal_light_window",
       frame_args({{"label", "capsule"},
                   {"commitReveal", true},
                   {"diagnostics", core::Json::array({"c", run, "f"})}}),
       "struct Context with 4 elements"},
      {"an unknown run kind", "set_light_window_geometry_if_lifecycle_current",
       frame_args({{"label", "capsule"},
                   {"expectedVersion", 0},
                   {"expectedIntent", "hide"},
                   {"diagnostics",
                    {{"captureId", "c"}, {"run", bad_run}, {"frameId", "f"}, {"index", 0}}}}),
       "unknown variant `Direct`"},
      {"guarded reveal of another label", "position_and_reveal_light_window_if_lifecycle_current",
       frame_args({{"label", "Capsule"},
                   {"expectedVersion", 0},
                   {"expectedIntent", "hide"},
                   {"commitReveal", true}}),
       "guarded light-window reveal only supports the shared capsule host"},
      {"guarded geometry of another label", "set_light_window_geometry_if_lifecycle_current",
       frame_args({{"label", "capsule "}, {"expectedVersion", 0}, {"expectedIntent", "hide"}}),
       "guarded light-window geometry only supports the shared capsule host"},
  };
  for (const Case& c : cases) {
    RevealCommands commands;
    auto answer = commands.call(c.command, c.args);
    EXPECT_NE(error_of(answer).find(c.error_part), std::string::npos) << c.name << ": " << answer;
    EXPECT_FALSE(commands.visible("capsule")) << c.name;
  }
  EXPECT_EQ(
      std::string_view("guarded light-window reveal only supports the shared capsule host").size(),
      65u);
  EXPECT_EQ(std::string_view("guarded light-window geometry only supports the shared capsule host")
                .size(),
            67u);
}

TEST(GuardedCapsuleReveal, ClaimsRevealsPublishesOrCompensates) {
  struct Case {
    const char* name;
    std::uint64_t requested_version;
    bool requested_hiding;
    std::uint64_t expected_version;
    bool fail_placement;
    const char* answer;  // the record, "null", or "error"
    std::uint64_t requested_after;
    bool hiding_after;
    std::uint64_t published_after;
    bool visible_after;
  };
  const Case cases[] = {
      {"current: claimed and published", 4, true, 4, false,
       R"({"label":"capsule","version":5,"intent":"show"})", 5, false, 5, true},
      {"never shown: the entry starts at 0", 0, true, 0, false,
       R"({"label":"capsule","version":1,"intent":"show"})", 1, false, 1, true},
      {"stale: nothing moves", 4, true, 3, false, "null", 4, true, 0, false},
      {"failed placement: compensated two past", 4, true, 4, true, "error", 6, true, 0, false},
  };
  for (const Case& c : cases) {
    RevealCommands commands;
    if (c.requested_version != 0)
      commands.set_requested("capsule", c.requested_version, c.requested_hiding);
    if (c.fail_placement) commands.desktop->faults().fail_next("SetWindowPos", 5);
    const platform::Rect before = commands.rect("capsule");
    auto answer = commands.call("position_and_reveal_light_window_if_lifecycle_current",
                                frame_args({{"label", "capsule"},
                                            {"expectedVersion", c.expected_version},
                                            {"expectedIntent", "hide"},
                                            {"commitReveal", true}}));
    if (std::string_view(c.answer) == "error") {
      EXPECT_FALSE(ok(answer)) << c.name << ": " << answer;
    } else {
      ASSERT_TRUE(ok(answer)) << c.name << ": " << answer;
      EXPECT_EQ(sorted_text(answer["value"]), sorted_text(c.answer)) << c.name;
    }
    const cw::WindowLifecycleEntry entry = commands.entry("capsule");
    EXPECT_EQ(entry.requested.lifecycle_version, c.requested_after) << c.name;
    EXPECT_EQ(entry.requested.hiding, c.hiding_after) << c.name;
    EXPECT_EQ(entry.published.lifecycle_version, c.published_after) << c.name;
    EXPECT_EQ(commands.visible("capsule"), c.visible_after) << c.name;
    if (!c.visible_after && !c.fail_placement) {
      EXPECT_EQ(commands.rect("capsule"), before) << c.name;
    }
  }
}

TEST(GuardedCapsuleReveal, RepeatingTheSameRequestIsStale) {
  RevealCommands commands;
  const core::Json args = frame_args({{"label", "capsule"},
                                      {"expectedVersion", 0},
                                      {"expectedIntent", "hide"},
                                      {"commitReveal", true}});
  EXPECT_EQ(commands.call("position_and_reveal_light_window_if_lifecycle_current",
                          args)["value"]["version"],
            1);
  EXPECT_TRUE(commands.call("position_and_reveal_light_window_if_lifecycle_current", args)["value"]
                  .is_null());
}

TEST(GuardedCapsuleGeometry, MovesOnlyWhileCurrent) {
  struct Case {
    const char* name;
    std::uint64_t expected_version;
    bool fail_move;
    const char* answer;  // "true", "false" or "error"
    bool moved;
  };
  const Case cases[] = {
      {"current", 2, false, "true", true},
      {"stale", 1, false, "false", false},
      {"the move fails: its error, not false", 2, true, "error", false},
  };
  for (const Case& c : cases) {
    RevealCommands commands;
    commands.set_requested("capsule", 2, false);
    if (c.fail_move) commands.desktop->faults().fail_next("SetWindowPos", 5);
    const platform::Rect before = commands.rect("capsule");
    auto answer = commands.call("set_light_window_geometry_if_lifecycle_current",
                                frame_args({{"label", "capsule"},
                                            {"expectedVersion", c.expected_version},
                                            {"expectedIntent", "show"}}));
    if (std::string_view(c.answer) == "error") {
      EXPECT_FALSE(ok(answer)) << c.name << ": " << answer;
    } else {
      ASSERT_TRUE(ok(answer)) << c.name << ": " << answer;
      EXPECT_EQ(sorted_text(answer["value"]), sorted_text(c.answer)) << c.name;
    }
    EXPECT_EQ(commands.rect("capsule") != before, c.moved) << c.name;
    // Geometry never reveals.
    EXPECT_FALSE(commands.visible("capsule")) << c.name;
  }
}

// The page's own window, when it is not the host itself, is sized to the
// host's client area before the page; a page whose window cannot be named or
// sized fails the reveal with its step's text and stays hidden.
TEST(PositionAndReveal, APageInItsOwnWindowHasThatWindowSizedFirst) {
  enum class PageWindow { child_of_host, gone, unnamed };
  struct Case {
    const char* name;
    PageWindow page_window;
    const char* error_prefix;  // none: revealed
  };
  const Case cases[] = {
      {"a child window of the host", PageWindow::child_of_host, nullptr},
      {"a window that is gone", PageWindow::gone, "size light-window WebView parent: "},
      {"no window the port can name", PageWindow::unnamed, "read light-window WebView parent: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RevealCommands commands;
    platform::CreateWindowParams params;
    params.class_name = "LightWindowCommandsTestWindow";
    params.style = platform::ws::child | platform::ws::visible;
    params.parent = commands.windows["translation"];
    params.width = 10;
    params.height = 10;
    auto child = platform::create_window_ex(params);
    ASSERT_TRUE(child);
    if (c.page_window == PageWindow::gone) {
      ASSERT_TRUE(platform::destroy_window(*child));
    }
    commands.router.shell.page("translation")
        .set_native_window(c.page_window == PageWindow::unnamed ? 0 : child->value);

    auto answer = commands.call("position_and_reveal_light_window",
                                frame_args({{"label", "translation"}, {"commitReveal", true}}));
    if (c.error_prefix == nullptr) {
      ASSERT_TRUE(ok(answer)) << answer;
      auto client = platform::get_client_rect(*child);
      ASSERT_TRUE(client);
      EXPECT_EQ(client->right, 200);
      EXPECT_EQ(client->bottom, 42);
      EXPECT_TRUE(commands.visible("translation"));
    } else {
      EXPECT_TRUE(error_of(answer).starts_with(c.error_prefix)) << answer;
      EXPECT_FALSE(commands.visible("translation"));
    }
  }
}

}  // namespace
