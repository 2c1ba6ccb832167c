// Carrying out the start-up visibility decision when the main WebView is
// ready: shown or hidden as decided, launches before it taken into account,
// failures left retryable, and the start-hidden notice at most once.
#include "src/startup_visibility/startup_visibility_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/runtime_logging/logging_test_support.h"

namespace {

namespace sv = velquist_lib::startup_visibility;
namespace rl = velquist_lib::runtime_logging;
namespace commit = velquist_lib::commands::startup_visibility_commit;
using Reason = sv::StartupVisibilityDecisionReason;

sv::StartupVisibilityDecision visible_start() {
  return {};
}

sv::StartupVisibilityDecision hidden_start(bool from_autostart = false) {
  sv::StartupVisibilityDecision decision;
  decision.visible = false;
  decision.from_autostart = from_autostart;
  decision.start_hidden_setting = true;
  decision.reason = Reason::start_hidden;
  return decision;
}

// The world the commit acts on: what it did, in order, and a receipt.
struct World {
  std::vector<std::string> done;
  std::optional<std::string> show_fails;
  std::optional<std::string> hide_fails;
  std::optional<std::string> notification_fails;
  std::optional<std::string> receipt_read_fails;
  bool receipt = false;
  bool receipt_write_applies = true;
  sv::StartupVisibilityState* reveal_during_hide = nullptr;

  commit::CommitServices services() {
    commit::CommitServices s;
    s.show_main = [this]() -> core::Status {
      done.push_back("show");
      if (show_fails) return core::fail(*show_fails);
      return {};
    };
    s.hide_main_for_startup = [this]() -> core::Status {
      done.push_back("hide");
      if (hide_fails) return core::fail(*hide_fails);
      if (reveal_during_hide != nullptr) reveal_during_hide->secondary_reveal_requested.store(true);
      return {};
    };
    s.read_notice_receipt = [this]() -> core::Result<bool> {
      if (receipt_read_fails) return core::fail(*receipt_read_fails);
      return receipt;
    };
    s.write_notice_receipt = [this]() -> core::Result<bool> {
      done.push_back("receipt");
      if (receipt_write_applies) receipt = true;
      return receipt_write_applies;
    };
    s.show_notification = [this](std::string_view title, std::string_view body) -> core::Status {
      done.push_back("notice " + std::string(title) + "/" + std::string(body));
      if (notification_fails) return core::fail(*notification_fails);
      return {};
    };
    s.after_ready = [this] { done.push_back("ready"); };
    return s;
  }
};

using Steps = std::vector<std::string>;

TEST(StartupVisibilityCommit, ShowsOrHidesAsDecidedAndAsEarlierLaunchesAsked) {
  VQ_IN_OWN_PROCESS({
    static rl::testing::CapturingLogger logger;
    ASSERT_TRUE(rl::install_logger(logger));
    rl::set_max_log_level(rl::LogLevelFilter::trace);
    struct Case {
      const char* name;
      sv::StartupVisibilityDecision decision;
      bool reveal_requested;
      bool secondary_launch_seen;
      bool reveal_during_hide;
      Steps expected;
      Steps lines;  // the commit's own lines, which say which way it went
    };
    const Case cases[] = {
        {"a visible start shows",
         visible_start(),
         false,
         false,
         false,
         {"show", "ready"},
         {"[startup-visibility] main window shown reason=Normal"}},
        {"a visible start shows after a launch too",
         visible_start(),
         true,
         true,
         false,
         {"show", "ready"},
         {"[startup-visibility] main window shown reason=Normal"}},
        {"a hidden start hides and gives its notice",
         hidden_start(),
         false,
         false,
         false,
         {"hide", "notice Title/Body", "receipt", "ready"},
         {"[startup-visibility] main window stays hidden reason=StartHidden",
          "[startup-visibility] first start-hidden notice shown"}},
        {"a hidden start after an autostart gives no notice",
         hidden_start(true),
         false,
         false,
         false,
         {"hide", "ready"},
         {"[startup-visibility] main window stays hidden reason=StartHidden"}},
        {"a plain later launch before ready shows a hidden start",
         hidden_start(),
         true,
         true,
         false,
         {"show", "ready"},
         {"[startup-visibility] normal secondary launch resolved through Dock policy"}},
        {"a deep-link launch before ready leaves the window to the route",
         hidden_start(),
         true,
         false,
         false,
         {"ready"},
         {"[startup-visibility] route owner controls secondary reveal before hidden ready"}},
        {"a reveal during the hide supersedes the notice",
         hidden_start(),
         false,
         false,
         true,
         {"hide", "ready"},
         {"[startup-visibility] hidden commit superseded by a main-window reveal"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::size_t before = logger.records().size();
      sv::StartupVisibilityState state;
      ASSERT_TRUE(sv::initialize_startup_visibility(state, c.decision).has_value());
      state.secondary_reveal_requested = c.reveal_requested;
      state.secondary_launch_seen = c.secondary_launch_seen;
      World world;
      if (c.reveal_during_hide) world.reveal_during_hide = &state;
      auto committed = commit::commit_startup_visibility(state, world.services(), "Title", "Body");
      ASSERT_TRUE(committed.has_value()) << committed.error();
      EXPECT_EQ(world.done, c.expected);
      EXPECT_TRUE(state.committed.load());
      Steps lines;
      const auto records = logger.records();
      for (std::size_t i = before; i < records.size(); ++i) {
        // Each record leads with its semantic kind.
        const std::size_t tag = records[i].message.find("[startup-visibility]");
        if (tag != std::string::npos) lines.push_back(records[i].message.substr(tag));
      }
      EXPECT_EQ(lines, c.lines);
    }
  });
}

TEST(StartupVisibilityCommit, AFailedShowOrHideIsReturnedAndTheNextReadyRunsItAgain) {
  struct Case {
    const char* name;
    sv::StartupVisibilityDecision decision;
    std::optional<std::string> show_fails;
    std::optional<std::string> hide_fails;
    std::string expected_error;
  };
  const Case cases[] = {
      {"the show fails", visible_start(), "main window failed to become foreground: x",
       std::nullopt, "main window failed to become foreground: x"},
      {"the main window is missing", hidden_start(), std::nullopt, "main window not found",
       "main window not found"},
      {"the taskbar refuses", hidden_start(), std::nullopt,
       "hide main window from taskbar for startup: 0x80070005",
       "hide main window from taskbar for startup: 0x80070005"},
  };
  for (const Case& c : cases) {
    sv::StartupVisibilityState state;
    ASSERT_TRUE(sv::initialize_startup_visibility(state, c.decision).has_value());
    World world;
    world.show_fails = c.show_fails;
    world.hide_fails = c.hide_fails;
    auto failed = commit::commit_startup_visibility(state, world.services(), "Title", "Body");
    ASSERT_FALSE(failed.has_value()) << c.name;
    EXPECT_EQ(failed.error(), c.expected_error) << c.name;
    EXPECT_FALSE(state.committed.load()) << c.name;
    EXPECT_EQ(std::count(world.done.begin(), world.done.end(), "ready"), 0) << c.name;
    world.show_fails.reset();
    world.hide_fails.reset();
    ASSERT_TRUE(
        commit::commit_startup_visibility(state, world.services(), "Title", "Body").has_value())
        << c.name;
    EXPECT_TRUE(state.committed.load()) << c.name;
  }
}

TEST(StartupVisibilityCommit, ASecondReadyChangesNothingAndAnUndecidedStateFails) {
  sv::StartupVisibilityState undecided;
  World idle;
  auto failed = commit::commit_startup_visibility(undecided, idle.services(), "Title", "Body");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "startup visibility state is not initialized");
  EXPECT_TRUE(idle.done.empty());

  sv::StartupVisibilityState state;
  ASSERT_TRUE(sv::initialize_startup_visibility(state, hidden_start()).has_value());
  World world;
  ASSERT_TRUE(
      commit::commit_startup_visibility(state, world.services(), "Title", "Body").has_value());
  const Steps first = world.done;
  ASSERT_TRUE(
      commit::commit_startup_visibility(state, world.services(), "Title", "Body").has_value());
  EXPECT_EQ(world.done, first);
}

TEST(StartHiddenNotice, ShownOnceForAStoreAndTriedAgainWhenItCouldNotBeShown) {
  struct Case {
    const char* name;
    std::string title;
    std::string body;
    bool receipt_before;
    std::optional<std::string> receipt_read_fails;
    std::optional<std::string> notification_fails;
    bool receipt_write_applies;
    Steps expected;
    bool receipt_after;
  };
  const Case cases[] = {
      {"first hidden start",
       "Title",
       "Body",
       false,
       std::nullopt,
       std::nullopt,
       true,
       {"notice Title/Body", "receipt"},
       true},
      {"the receipt is there", "Title", "Body", true, std::nullopt, std::nullopt, true, {}, true},
      {"a blank title", " \u3000", "Body", false, std::nullopt, std::nullopt, true, {}, false},
      {"a blank body", "Title", "\t\n", false, std::nullopt, std::nullopt, true, {}, false},
      {"the receipt cannot be read",
       "Title",
       "Body",
       false,
       "broken",
       std::nullopt,
       true,
       {},
       false},
      {"the notification fails: no receipt",
       "Title",
       "Body",
       false,
       std::nullopt,
       "0x80004001",
       true,
       {"notice Title/Body"},
       false},
      {"the receipt mutation is not applied",
       "Title",
       "Body",
       false,
       std::nullopt,
       std::nullopt,
       false,
       {"notice Title/Body", "receipt"},
       false},
  };
  for (const Case& c : cases) {
    World world;
    world.receipt = c.receipt_before;
    world.receipt_read_fails = c.receipt_read_fails;
    world.notification_fails = c.notification_fails;
    world.receipt_write_applies = c.receipt_write_applies;
    commit::notify_start_hidden(hidden_start(), world.services(), c.title, c.body);
    EXPECT_EQ(world.done, c.expected) << c.name;
    EXPECT_EQ(world.receipt, c.receipt_after) << c.name;
  }
  World visible;
  commit::notify_start_hidden(visible_start(), visible.services(), "Title", "Body");
  EXPECT_TRUE(visible.done.empty());
}

}  // namespace
