#include "src/window_behaviour/main_thread_call.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "src/shell/builder.h"

namespace velquist_lib::commands::window {
namespace {

using namespace std::chrono_literals;

// The state letter of one of this process's threads ('S': waiting).
char thread_state(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto name_end = text.rfind(") ");
  return name_end == std::string::npos || name_end + 2 >= text.size() ? '?' : text[name_end + 2];
}

struct Caller {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> answered{false};
  std::optional<core::Result<int>> answer;
};

// A call queued while the loop is ending is dropped unrun with the loop: its
// caller hears that the loop ended instead of waiting for good (the program's
// exit joined that caller and never ended).
TEST(MainThreadCall, ACallQueuedBehindTheExitIsAnsweredWhenTheLoopEnds) {
  auto app = shell::Builder{}.build();
  ASSERT_TRUE(app);
  auto caller = std::make_shared<Caller>();
  std::thread thread;
  bool queued = false;
  const int code = (*app)->run([&](shell::App& running, shell::RunEvent& event) {
    if (event.kind != shell::RunEventKind::ready) return;
    running.exit(0);
    thread = std::thread([&running, caller] {
      caller->tid = gettid();
      auto answer =
          call_on_main_thread<int>(running, [](shell::App&) -> core::Result<int> { return 7; });
      caller->answer = std::move(answer);
      caller->answered = true;
    });
    // Once it waits, its call is queued behind the exit request.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < limit) {
      const pid_t tid = caller->tid.load();
      if (tid != 0 && thread_state(tid) == 'S') {
        queued = true;
        break;
      }
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(queued);
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!caller->answered && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(1ms);
  }
  if (!caller->answered) {
    ADD_FAILURE() << "the caller still waits after the loop ended";
    thread.detach();
    return;
  }
  thread.join();
  ASSERT_TRUE(caller->answer.has_value());
  ASSERT_FALSE(*caller->answer);
  EXPECT_EQ(caller->answer->error(), shell::main_loop_ended_text);
}

// A caller with a limit hears, once it passed, that the main thread was late,
// while the main thread is still busy (here: waiting for that caller).
TEST(MainThreadCall, ACallerWithALimitHearsTheMainThreadWasLate) {
  auto app = shell::Builder{}.build();
  ASSERT_TRUE(app);
  std::optional<core::Result<int>> answer;
  const int code = (*app)->run([&](shell::App& running, shell::RunEvent& event) {
    if (event.kind != shell::RunEventKind::ready) return;
    std::thread([&] {
      answer = call_on_main_thread<int>(
          running, [](shell::App&) -> core::Result<int> { return 7; }, 20ms);
    }).join();
    running.exit(0);
  });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error(), main_thread_late_text);
}

}  // namespace
}  // namespace velquist_lib::commands::window
