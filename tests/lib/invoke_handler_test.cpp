#include "src/lib/invoke_handler.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/application_actions/application_action_router.h"
#include "src/lib/command_table.h"
#include "src/lib/unbuilt_commands.h"
#include "src/shell/texts.h"
#include "tests/lib/expected_commands.h"
#include "tests/lib/router_test_support.h"

namespace velquist_lib::testing {
namespace {

TEST(CommandTable, HoldsEveryCommandOnceWithItsMode) {
  std::set<std::string_view> seen;
  std::size_t sync = 0;
  std::size_t unbuilt = 0;
  for (const CommandEntry& entry : command_table()) {
    EXPECT_TRUE(seen.insert(entry.name).second) << entry.name;
    EXPECT_GE(entry.name.size(), shortest_command_name_bytes) << entry.name;
    EXPECT_LE(entry.name.size(), longest_command_name_bytes) << entry.name;
    if (entry.row != nullptr) {
      const auto& rows = command_families()[entry.family].rows;
      EXPECT_TRUE(entry.row >= rows.data() && entry.row < rows.data() + rows.size())
          << entry.name << " is not a row of the family it names";
    }
    if (!entry.built()) ++unbuilt;
    if (entry.mode == shell::CommandMode::sync) ++sync;
  }
  EXPECT_EQ(unbuilt, unbuilt_commands().size());
  EXPECT_EQ(seen.size(), std::size(expected_sync_commands) + std::size(expected_async_commands));
  EXPECT_EQ(sync, std::size(expected_sync_commands));
  for (std::string_view name : expected_sync_commands) {
    const CommandEntry* entry = find_command(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->name, name);
    EXPECT_EQ(entry->mode, shell::CommandMode::sync) << name;
  }
  for (std::string_view name : expected_async_commands) {
    const CommandEntry* entry = find_command(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->mode, shell::CommandMode::async) << name;
  }
}

// Every name through the router: handled; a synchronous command has answered
// on the main thread before the router returns, an asynchronous one answers
// from a pool thread. An empty payload makes each command answer quickly,
// most of them with an argument failure or "not available".
TEST(InvokeHandler, DrivesEveryCommandInItsMode) {
  // Window runtime timers that are due at once, each on a thread of its own,
  // so a command that answers when its timer fires answers now.
  struct DueAtOnce final : application_window_runtime::DelayedTaskRunner {
    application_window_runtime::DelayedTask run_after(std::chrono::milliseconds,
                                                      std::function<void()> task) override {
      auto cancelled = std::make_shared<std::atomic<bool>>(false);
      std::thread([task = std::move(task), cancelled] {
        if (!cancelled->load()) task();
      }).detach();
      return application_window_runtime::DelayedTask(cancelled);
    }
  };
  RouterHarness harness({{"main", "main"}}, std::make_shared<DueAtOnce>());
  // A main renderer that failed to start lets the tray's open-main road
  // answer at once instead of waiting for a renderer that never comes.
  ASSERT_TRUE(harness.shell.app->state<velquist_lib::application_actions::ApplicationActionRouter>()
                  .renderer_startup_failed("test"));
  const auto main_thread = std::this_thread::get_id();
  struct Mode {
    std::span<const std::string_view> names;
    bool sync;
  };
  for (const Mode& mode :
       {Mode{expected_sync_commands, true}, Mode{expected_async_commands, false}}) {
    for (std::string_view name : mode.names) {
      AnswerProbe probe;
      shell::Invoke call =
          make_call(harness.shell.app.get(), std::string(name), core::Json::object(), probe);
      ASSERT_TRUE(invoke_handler(call)) << name;
      if (mode.sync) {
        ASSERT_TRUE(probe.answered()) << name << " returned before answering";
        EXPECT_EQ(probe.thread(), main_thread) << name;
      } else {
        // A body may wait on the router's clock for a renderer that never
        // comes, and need the window thread, which this thread is.
        for (int step = 0; step < 200 && !probe.answered(); ++step) {
          harness.clock.advance(std::chrono::seconds(1));
          harness.shell.app->run_until([&] { return probe.answered(); },
                                       std::chrono::milliseconds(50));
        }
        // The tray's open-main road first waits out the window thread's reveal answer.
        ASSERT_TRUE(probe.wait(3 * shell::test::wait_limit)) << name << " never answered";
        EXPECT_NE(probe.thread(), main_thread) << name;
      }
    }
  }
}

TEST(InvokeHandler, LeavesUnknownNamesToTheShell) {
  RouterHarness harness;
  const std::string longest(
      find_command("position_and_reveal_light_window_if_lifecycle_current")->name);
  ASSERT_EQ(longest.size(), 53u);
  struct Case {
    std::string name;
    bool known;
  };
  const Case cases[] = {
      {"greet", true},
      {longest, true},
      {"Greet", false},
      {"GREET", false},
      {"greet ", false},
      {" greet", false},
      {"gree", false},
      {"", false},
      {longest + "x", false},
      {std::string(54, 'a'), false},
      {std::string("debug_log\0", 10), false},
      {"debug-log", false},
      {"plugin:greet", false},
  };
  for (const Case& c : cases) {
    AnswerProbe probe;
    shell::Invoke call = make_call(harness.shell.app.get(), c.name, core::Json::object(), probe);
    EXPECT_EQ(invoke_handler(call), c.known) << "'" << c.name << "'";
    if (!c.known) {
      EXPECT_FALSE(probe.answered()) << c.name;
      EXPECT_EQ(call.command, c.name) << "an unknown call is left as it came";
    }
  }
}

TEST(InvokeHandler, ThePageGetsNotFoundAndNotAvailableTexts) {
  RouterHarness harness;
  struct Case {
    std::string name;
    core::Json value;
  };
  std::vector<Case> cases = {
      {"Greet", shell::command_not_found_text("Greet")},
      {"greet ", shell::command_not_found_text("greet ")},
      {"gree", shell::command_not_found_text("gree")},
      {std::string(54, 'g'), shell::command_not_found_text(std::string(54, 'g'))},
      {"", shell::command_not_found_text("")},
      {"debug_capsule_trigger", "Command debug_capsule_trigger not found"},
  };
  // Whatever is still unbuilt answers in its own words, before its arguments are read.
  for (const UnbuiltCommand& unbuilt : unbuilt_commands()) {
    cases.push_back({std::string(unbuilt.name),
                     "`" + std::string(unbuilt.name) + "` is not available in this build"});
  }
  for (const Case& c : cases) {
    auto answer = harness.shell.call(c.name);
    EXPECT_EQ(answer["ok"], false) << c.name;
    EXPECT_EQ(answer["value"], c.value) << c.name;
  }
}

TEST(InvokeHandler, AsynchronousRejectionsComeFromTheTask) {
  RouterHarness harness;
  AnswerProbe probe;
  shell::Invoke call =
      make_call(harness.shell.app.get(), "command_bus_emit", core::Json::object(), probe);
  EXPECT_TRUE(invoke_handler(call));
  auto answer = probe.wait();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value,
            "invalid args `target` for command `command_bus_emit`: command command_bus_emit "
            "missing required key target");
  EXPECT_NE(probe.thread(), std::this_thread::get_id());
}

TEST(InvokeHandler, OverlappingCallsOfOneAsynchronousCommandAreEachAnswered) {
  RouterHarness harness({{"main", "main"}, {"translation", "translation"}});
  auto& page = harness.shell.page("main");
  const auto first =
      page.invoke("command_bus_emit", {{"target", "translation"}, {"id", "a"}, {"args", 1}});
  const auto second =
      page.invoke("command_bus_emit", {{"target", "nowhere"}, {"id", "b"}, {"args", 2}});
  auto second_answer = harness.shell.answer(page, second);
  auto first_answer = harness.shell.answer(page, first);
  ASSERT_TRUE(first_answer && second_answer);
  EXPECT_EQ((*first_answer)["ok"], true);
  EXPECT_EQ((*first_answer)["value"], nullptr);
  EXPECT_EQ((*second_answer)["ok"], false);
  EXPECT_EQ((*second_answer)["value"], "command bus target window not found: nowhere");
}

}  // namespace
}  // namespace velquist_lib::testing
