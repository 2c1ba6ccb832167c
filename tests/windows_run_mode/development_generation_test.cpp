// A development build started twice on one desktop: the earlier product
// holds the mutex and its single-instance window; the later start asks that
// window for its supervisor. One that has ended leaves a product on its way
// out, which the later start waits for (on its clock) before it becomes the
// primary itself. (A supervised product takes the launch: the cross-process
// suite, since a window refuses launches from its own process.)
#include "src/windows_run_mode/development_generation.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "src/core/clock.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/windowing.h"
#include "src/windows_run_mode/mutex_owner.h"
#include "src/windows_run_mode/secondary_launch.h"
#include "src/windows_run_mode/single_instance_owner.h"
#include "src/windows_run_mode/single_instance_window.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_files.h"
#include "tests/windows_run_mode/sleeping_child.h"

namespace {

namespace wrm = velquist_lib::windows_run_mode;
using namespace std::chrono_literals;
using test_support::SleepingChild;

constexpr std::string_view development_build = "com.velquist.dev";

// Closes a single-instance window of this process and waits until it is
// gone, so that no window outlives the desktop of its case.
void close_and_await(platform::Hwnd window) {
  if (!window) return;
  (void)platform::post_message(window, wrm::single_instance_message::close, 0, 0);
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (platform::is_window(window) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(platform::is_window(window));
}

// Waits until the threads that shared the transport (the window's and the
// mutex owner's) have ended, so none of them outlives the case.
void await_threads_gone(const wrm::TransportRef& transport) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (transport.use_count() > 1 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(transport.use_count(), 1);
}

// The earlier product: it holds the mutex and runs its single-instance
// window, which names its supervisor.
class EarlierProduct {
 public:
  explicit EarlierProduct(std::optional<std::uint32_t> supervisor) {
    auto owner = wrm::start_single_instance_mutex_owner(
        wrm::single_instance_mutex_name(development_build), false, transport_);
    EXPECT_TRUE(owner) << (owner ? "" : owner.error().text);
    if (owner) owner_ = std::move(*owner);
    wrm::SingleInstanceWindowOptions window;
    window.app_identifier = development_build;
    window.initial_title = wrm::single_instance_window_title(development_build);
    window.supervisor_process_id = supervisor;
    window.transport = transport_;
    window.queue = [](wrm::SecondaryLaunchJob) -> core::Status { return {}; };
    auto hwnd = wrm::start_single_instance_window(std::move(window));
    EXPECT_TRUE(hwnd) << (hwnd ? "" : hwnd.error());
    if (hwnd) window_ = *hwnd;
  }
  ~EarlierProduct() { end(); }

  // Closes the window and lets the mutex go, as an ending product does.
  void end() {
    close_and_await(std::exchange(window_, platform::Hwnd()));
    if (owner_) (void)wrm::request_single_instance_mutex_release(*owner_);
    owner_.reset();
    await_threads_gone(transport_);
  }

 private:
  wrm::TransportRef transport_ =
      std::make_shared<wrm::SingleInstanceTransportState>(wrm::RouteActivation::active);
  std::optional<wrm::OwnerCommandSender> owner_;
  platform::Hwnd window_;
};

class DevelopmentGeneration : public ::testing::Test {
 protected:
  wrm::SingleInstanceInstallOptions later_start() {
    wrm::SingleInstanceInstallOptions later;
    later.app_identifier = development_build;
    later.args = {"velquist"};
    later.cwd = "/";
    later.queue = [](wrm::SecondaryLaunchJob) -> core::Status { return {}; };
    later.clock = &wait_clock_;
    return later;
  }
  // A supervisor that has already ended.
  std::uint32_t ended_supervisor() {
    SleepingChild supervisor(scope_.desktop());
    ::kill(static_cast<pid_t>(supervisor.id()), SIGKILL);
    (void)supervisor.reap();
    return supervisor.id();
  }

  test_support::TempFolder root_{"velquist-development-generation-"};
  test_support::ScopedVariable standin_root_{"VELQUIST_STANDIN_ROOT", root_.path().string()};
  core::ManualClock desktop_clock_;
  platform::standin::DesktopScope scope_{desktop_clock_};
  // The later start's wait; every wait moves it by itself, so nothing sleeps.
  core::ManualClock wait_clock_;
};

TEST_F(DevelopmentGeneration, ALaterStartWaitsOutAnOrphanedProductThatEndsLateAndBecomesPrimary) {
  const std::uint32_t supervisor = ended_supervisor();
  EarlierProduct earlier(supervisor);
  EXPECT_EQ(wrm::orphaned_development_supervisor(development_build), std::optional(supervisor));
  const auto started = wait_clock_.monotonic();
  std::atomic<bool> ended{false};
  wait_clock_.advance_on_wait([&](std::chrono::nanoseconds) {
    // The earlier product goes 5 s into the wait.
    if (!ended && wait_clock_.monotonic() - started >= 5s) {
      ended = true;
      earlier.end();
    }
  });
  auto installed = wrm::install_windows_single_instance_owner(later_start());
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(*installed) << "the later start is the primary";
  const auto waited = wait_clock_.monotonic() - started;
  EXPECT_GE(waited, 5s);
  EXPECT_LT(waited, 6s) << "taken at the first try after the mutex went";
  EXPECT_FALSE(wrm::primary_by_recovery());
  // Its window routes later launches now, with no supervisor of its own.
  const auto window = (*installed)->window;
  // The new primary's window closes and its owner ends before the case does.
  struct Ending {
    std::optional<wrm::PrimaryParts>& parts;
    ~Ending() {
      close_and_await(parts->window);
      const wrm::TransportRef shared = parts->transport;
      parts.reset();
      await_threads_gone(shared);
    }
  } ending{*installed};
  EXPECT_EQ(platform::find_window(wrm::single_instance_window_class(development_build),
                                  wrm::single_instance_window_title(development_build)),
            window);
  auto supervisor_answer = platform::send_message_timeout(
      window, wrm::single_instance_message::supervisor_query, 0, 0, platform::smto::block, 5000);
  ASSERT_TRUE(supervisor_answer);
  EXPECT_EQ(*supervisor_answer, 0);
}

TEST_F(DevelopmentGeneration, AnOrphanedProductThatNeverEndsFailsTheStartAfterFifteenSeconds) {
  const std::uint32_t supervisor = ended_supervisor();
  EarlierProduct earlier(supervisor);
  const auto started = wait_clock_.monotonic();
  wait_clock_.advance_on_wait();
  auto installed = wrm::install_windows_single_instance_owner(later_start());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "previous development product did not exit after supervisor " +
                                   std::to_string(supervisor));
  EXPECT_EQ(wait_clock_.monotonic() - started, wrm::previous_generation_wait_limit);
  // The earlier product still routes launches: the later start took nothing.
  EXPECT_TRUE(platform::find_window(wrm::single_instance_window_class(development_build),
                                    wrm::single_instance_window_title(development_build)));
}

}  // namespace
