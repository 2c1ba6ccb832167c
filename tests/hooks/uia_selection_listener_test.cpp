#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/standin/desktop/uia_model.h"
#include "src/platform/uia.h"
#include "tests/hooks/hooks_fixture.h"

namespace velquist_lib::hooks::testing {
namespace {

namespace standin = platform::standin;

// The listener is a real thread on the stand-in desktop's automation; a
// foreign document's selection change is what raises its event.
class UiaSelectionListenerTest : public HooksTest {
 protected:
  void SetUp() override {
    standin::MonitorSpec monitor;
    monitor.rect = platform::Rect{0, 0, 1280, 800};
    monitor.work_area = monitor.rect;
    monitor.primary = true;
    scope_->set_monitors({monitor});
    standin::ForeignAppSpec spec;
    spec.process.image_path = "C:\\Program Files\\Notes\\notes.exe";
    standin::ForeignWindowSpec window;
    window.text = "The quick brown fox";
    spec.windows.push_back(window);
    auto app = standin::foreign_apps(desktop()).start(spec);
    ASSERT_TRUE(app) << app.error();
    app_ = *app;
    runtime().set_uia_selection_handler(
        [this](std::shared_ptr<platform::UiaElement> sender, std::int32_t event_id) {
          auto hwnd = sender ? sender->current_native_window_handle()
                             : platform::HResultResult<platform::Hwnd>{};
          std::lock_guard lock(heard_mutex_);
          heard_.push_back(Heard{event_id, hwnd ? hwnd->value : 0});
        });
  }
  void TearDown() override {
    stop_all();
    runtime().set_uia_selection_handler({});
    (void)standin::foreign_apps(desktop()).stop(app_.process_id);
  }

  struct Heard {
    std::int32_t event_id = 0;
    std::uintptr_t hwnd = 0;
  };
  // Nothing here waits for time: the bound only keeps a broken build from hanging.
  template <class Probe>
  static bool wait_for(Probe probe) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!probe()) {
      if (std::chrono::steady_clock::now() > bound) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // Starts the hooks and waits until the listener holds its registration
  // or has given up.
  void start_listener() {
    start_hooks();
    wait_for([&] {
      return runtime().uia_selection_listener_registered() ||
             !runtime().uia_selection_listener_alive();
    });
  }
  // Stops and waits for every hook thread to end, so a start makes new ones.
  void stop_all() {
    runtime().stop_input_hooks();
    wait_for([&] {
      return !runtime().keyboard_hook_running() && !runtime().mouse_hook_running() &&
             !runtime().uia_selection_listener_alive();
    });
  }
  // The foreign window raises the event and waits until every handler ran.
  std::size_t raise_and_count() {
    standin::uia_model(desktop()).raise_event(platform::uia_event::text_selection_changed,
                                              app_.windows[0], 1);
    return heard().size();
  }
  std::vector<Heard> heard() {
    std::lock_guard lock(heard_mutex_);
    return heard_;
  }
  void clear_heard() {
    std::lock_guard lock(heard_mutex_);
    heard_.clear();
  }

  standin::StartedApp app_;

 private:
  std::mutex heard_mutex_;
  std::vector<Heard> heard_;  // guarded by heard_mutex_
};

TEST_F(UiaSelectionListenerTest,
       ASelectionChangeInAForeignDocumentReachesTheHandlerWhileTheHooksRun) {
  start_listener();
  ASSERT_TRUE(runtime().uia_selection_listener_registered());
  EXPECT_TRUE(runtime().uia_selection_listener_running().load());
  ASSERT_TRUE(standin::foreign_apps(desktop()).select(app_.windows[0], 4, 9));
  ASSERT_TRUE(wait_for([&] { return !this->heard().empty(); }));
  const auto heard = this->heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].event_id, platform::uia_event::text_selection_changed);
  EXPECT_EQ(heard[0].hwnd, app_.windows[0].value);
}

TEST_F(UiaSelectionListenerTest, AStopDuringTheWaitEndsTheThreadAndUnregisters) {
  start_listener();
  ASSERT_TRUE(runtime().uia_selection_listener_registered());
  runtime().stop_input_hooks();
  EXPECT_FALSE(runtime().uia_selection_listener_running().load());
  // The stop wakes the parked thread: this ends well before its 1000 ms park.
  ASSERT_TRUE(wait_for([&] { return !runtime().uia_selection_listener_alive(); }));
  EXPECT_FALSE(runtime().uia_selection_listener_registered());
  EXPECT_EQ(raise_and_count(), 0u) << "an event reached the handler after the stop";
}

TEST_F(UiaSelectionListenerTest, AStopAndAnImmediateRestartLeaveExactlyOneRegistration) {
  start_listener();
  // The listener's own stop and start, with the hook threads left running.
  runtime().stop_input_hooks();
  runtime().start_input_hooks();
  ASSERT_TRUE(wait_for([&] { return runtime().uia_selection_listener_registered(); }));
  EXPECT_TRUE(runtime().uia_selection_listener_alive());
  // A second start while it runs starts nothing more.
  runtime().start_input_hooks();
  EXPECT_EQ(raise_and_count(), 1u);
  EXPECT_EQ(raise_and_count(), 2u);
}

TEST_F(UiaSelectionListenerTest, EachFailedSetUpStepClearsTheFlagsSoALaterStartListens) {
  struct Case {
    const char* name;
    const char* call;
    bool null_object;
  };
  const Case cases[] = {
      {"the apartment cannot be entered", "CoInitializeEx", false},
      {"the automation object cannot be made", "CoCreateInstance", false},
      {"the automation object comes back null", "CoCreateInstance", true},
      {"the desktop root cannot be read", "UIA.GetRootElement", false},
      {"the registration is refused", "UIA.AddAutomationEventHandler", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.null_object) {
      scope_->faults().null_next(c.call);
    } else {
      scope_->faults().fail_next(c.call, 0x80004005u);
    }
    start_listener();
    ASSERT_TRUE(wait_for([&] { return !runtime().uia_selection_listener_alive(); }));
    EXPECT_FALSE(runtime().uia_selection_listener_running().load());
    EXPECT_FALSE(runtime().uia_selection_listener_registered());

    EXPECT_EQ(raise_and_count(), 0u);

    // The next start brings the listener up.
    stop_all();
    start_listener();
    EXPECT_TRUE(runtime().uia_selection_listener_registered());
    EXPECT_TRUE(runtime().uia_selection_listener_running().load());
    EXPECT_EQ(raise_and_count(), 1u);
    stop_all();
    clear_heard();
  }
}

}  // namespace
}  // namespace velquist_lib::hooks::testing
