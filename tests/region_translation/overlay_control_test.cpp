// The overlay thread's control against scripted thread bodies: start on the
// first update, reuse, a thread that is not ready, gone, silent or stopped,
// the system check, and the source frames' leases seen by the thread.
#include "src/region_translation/overlay_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "src/image_codec/bmp_codec.h"
#include "src/managed_image/managed_image_registration.h"
#include "src/region_translation/overlay_update.h"
#include "tests/support/eventually.h"
#include "tests/support/test_files.h"

namespace velquist_lib::region_translation {
namespace {

using namespace std::chrono_literals;

// How a scripted thread behaves.
struct Script {
  // The counters are atomic because the overlay thread raises them while the test's thread reads
  // them. The plain fields below need an order instead, such as a received reply or a thread that
  // has left its body.
  std::atomic<int> starts{0};
  std::atomic<int> updates{0};
  std::atomic<int> exits{0};
  std::optional<RegionTranslationError> ready_error;
  bool ready_never = false;
  int end_after_updates = -1;  // then return, the channel closed
  bool never_answer_updates = false;
  bool never_answer_shutdown = false;
  // Written on the overlay thread, so a test reads it after its update has returned, or from
  // while_painting, which runs on that same thread.
  std::vector<std::string> leased_paths;  // from the last update
  std::function<void()> while_painting;   // runs before each update's answer
};

// The returned body holds the script by reference, so the Script must outlive the threads started
// from it. It plays the overlay side: report ready or not, then serve commands one at a time until
// a shutdown, a scripted end or a receive that yields nothing.
OverlayThreadBody scripted(Script& script) {
  return [&script](OverlayThreadStart start) {
    ++script.starts;
    if (script.ready_never) {
      // Longer than the 150 ms the not-ready test gives the control, so the control gives up while
      // this thread still sleeps; nothing is sent on ready.
      std::this_thread::sleep_for(400ms);
      ++script.exits;
      return;
    }
    if (script.ready_error) {
      (void)start.ready.send(std::unexpected(*script.ready_error));
      ++script.exits;
      return;
    }
    (void)start.ready.send({});
    while (auto command = start.commands.recv()) {
      if (auto* update = std::get_if<OverlayUpdateCommand>(&*command)) {
        const int seen = ++script.updates;
        script.leased_paths.clear();
        RegionTranslationOverlayUpdateResult result;
        for (const auto& session : update->snapshot.sessions) {
          // Echoing the session ids as crowded ones lets a test see that its own snapshot reached
          // the thread: with_session("a") comes back as {"a"}.
          result.crowded_session_ids.push_back(session.session_id);
          for (const auto& block : session.blocks)
            if (block.source_frame)
              script.leased_paths.push_back(block.source_frame->leased_image_path);
        }
        // The hook runs before the reply, while the caller still waits for its answer, so it sees
        // the leased files as they are during painting.
        if (script.while_painting) script.while_painting();
        if (!script.never_answer_updates) (void)update->reply.send(std::move(result));
        // seen starts at 1, so the default of -1 does not match; with 1 the thread leaves right
        // after its first update.
        if (seen == script.end_after_updates) break;
      } else {
        auto& shutdown = std::get<OverlayShutdownCommand>(*command);
        if (!script.never_answer_shutdown) (void)shutdown.reply.send({});
        break;
      }
    }
    // The channel closes before the exit is counted, so once wait_for_exits sees equal counts a
    // later send finds the channel closed and fails there, not while waiting for a reply.
    start.commands.close();
    ++script.exits;
  };
}

RegionTranslationOverlaySnapshot with_session(std::string id) {
  RegionTranslationOverlaySnapshot snapshot;
  RegionTranslationOverlaySession session;
  session.session_id = std::move(id);
  snapshot.sessions.push_back(std::move(session));
  return snapshot;
}

// Every thread the script started has left its body (and the script).
void wait_for_exits(const Script& script) {
  (void)test_support::eventually([&] { return script.exits == script.starts; });
  // Repeating the check makes a timeout print both counts. A fatal failure leaves this helper
  // only; the calling test goes on.
  ASSERT_EQ(script.exits, script.starts);
}

TEST(RegionTranslationOverlayControl, TheFirstUpdateStartsTheThreadAndLaterOnesReuseIt) {
  Script script;
  RegionTranslationOverlayControl control(scripted(script));
  auto first = control.update(with_session("a"));
  ASSERT_TRUE(first) << first.error().diagnostic;
  EXPECT_EQ(first->crowded_session_ids, (std::vector<std::string>{"a"}));
  // An empty snapshot still goes to the thread, as the update count of 2 below shows; it does not
  // stop the thread.
  auto empty = control.update(RegionTranslationOverlaySnapshot{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->crowded_session_ids.empty());
  EXPECT_EQ(script.starts, 1);
  EXPECT_EQ(script.updates, 2);
  ASSERT_TRUE(control.stop());
  wait_for_exits(script);
  EXPECT_TRUE(control.stop()) << "a second stop finds no thread";
}

TEST(RegionTranslationOverlayControl, AThreadThatIsNotReadyFailsTheUpdateAndIsNotKept) {
  struct Case {
    bool never;
    std::optional<RegionTranslationError> error;
    std::string diagnostic;
  };
  const RegionTranslationError own{RegionTranslationErrorKind::capture_exclusion_failed,
                                   "exclude-window", "SetWindowDisplayAffinity failed", -5};
  for (const Case& c : {Case{true, std::nullopt,
                             "wait for overlay thread: overlay thread "
                             "unavailable"},
                        Case{false, own, own.diagnostic}}) {
    // A fresh script per case starts the counters at zero, so the 2 starts below belong to this
    // case's two updates.
    Script script;
    script.ready_never = c.never;
    script.ready_error = c.error;
    RegionTranslationOverlayControl control(scripted(script), 150ms);
    auto failed = control.update(with_session("a"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().diagnostic, c.diagnostic);
    if (c.error) {
      EXPECT_EQ(failed.error(), *c.error) << "the thread's own record passes unchanged";
    } else {
      EXPECT_EQ(failed.error().kind, RegionTranslationErrorKind::overlay_failed);
      EXPECT_EQ(failed.error().stage, "overlay-thread");
    }
    EXPECT_FALSE(control.update(with_session("b")));
    EXPECT_EQ(script.starts, 2) << "each update tried a new thread";
    // In the silent case the two updates give up after about 300 ms but each thread sleeps 400 ms,
    // so threads may still be running here. They raise exits through the reference, so the script
    // must not leave scope yet.
    wait_for_exits(script);
  }
}

TEST(RegionTranslationOverlayControl, AThreadGoneFailsOneUpdateAndTheNextStartsANewOne) {
  Script script;
  script.end_after_updates = 1;
  RegionTranslationOverlayControl control(scripted(script));
  ASSERT_TRUE(control.update(with_session("a")));
  // Without this wait the next update could be sent before the thread closes its channel, and
  // would then fail at another stage with another diagnostic.
  wait_for_exits(script);
  auto lost = control.update(with_session("b"));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().diagnostic, "send overlay update: overlay thread unavailable");
  // The plain int may change here because the first thread has left its body and the failed update
  // started no other.
  script.end_after_updates = -1;
  auto again = control.update(with_session("c"));
  ASSERT_TRUE(again);
  EXPECT_EQ(script.starts, 2);
  ASSERT_TRUE(control.stop());
  wait_for_exits(script);
}

TEST(RegionTranslationOverlayControl, ASilentThreadTimesOutButStaysTheRunningOne) {
  Script script;
  script.never_answer_updates = true;
  RegionTranslationOverlayControl control(scripted(script), 100ms);
  // Two rounds, because a control that dropped its thread after the first timeout would start
  // another, and starts would be 2.
  for (int i = 0; i < 2; ++i) {
    auto silent = control.update(with_session("a"));
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().diagnostic, "wait for overlay update: overlay thread unavailable");
  }
  EXPECT_EQ(script.starts, 1);
  EXPECT_EQ(script.updates, 2);
  ASSERT_TRUE(control.stop());
  wait_for_exits(script);
}

TEST(RegionTranslationOverlayControl, AStopThatTimesOutStillEmptiesTheControl) {
  Script script;
  script.never_answer_shutdown = true;
  RegionTranslationOverlayControl control(scripted(script), 100ms);
  ASSERT_TRUE(control.update(with_session("a")));
  auto stopped = control.stop();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().diagnostic, "wait for overlay shutdown: overlay thread unavailable");
  wait_for_exits(script);
  // The control let go of its thread although the shutdown went unanswered, so this stop has
  // nothing to wait for and succeeds.
  EXPECT_TRUE(control.stop());
  script.never_answer_shutdown = false;
  ASSERT_TRUE(control.update(with_session("b")));
  EXPECT_EQ(script.starts, 2);
  ASSERT_TRUE(control.stop());
}

struct Store {
  // Declared before the store, so the folder exists when the store is built and is removed after
  // the store is gone.
  test_support::TempFolder folder;
  commands::managed_image::ManagedImageStore store{folder.root() / "images"};

  commands::managed_image::ManagedImageHandle frame() {
    // 4 x 2 pixels of 4 bytes each make the 32 bytes.
    image_codec::RgbaImage image{4, 2, std::vector<std::uint8_t>(32, 200)};
    return commands::managed_image::register_managed_image_bytes(
               store, image_codec::encode_bmp(image).value())
        .value();
  }
};

// Makes one block per handle, in the given order, so the script's leased_paths line up with the
// images by index. The leased path starts empty; a path the thread sees was filled in by the
// update.
RegionTranslationOverlaySnapshot with_frames(
    std::vector<commands::managed_image::ManagedImageHandle> images) {
  RegionTranslationOverlaySnapshot snapshot = with_session("s");
  for (auto& image : images) {
    RegionTranslationOverlayBlock block;
    block.source_frame = RegionTranslationSourceFrame{"f", std::move(image), {}};
    snapshot.sessions[0].blocks.push_back(std::move(block));
  }
  return snapshot;
}

TEST(RegionTranslationOverlayUpdate, TheThreadReadsEachGrantedFrameFromItsLeasedFile) {
  Store images;
  Script script;
  RegionTranslationOverlayControl control(scripted(script));
  commands::managed_image::ManagedImageHandle unknown = images.frame();
  // The rest of the handle stays valid; the changed asset id alone gets the lease refused.
  unknown.asset_id = "00000000-0000-4000-8000-000000000000";
  for (int round = 0; round < 3; ++round) {
    // The refused frame stands between two good ones, which shows that a refusal neither fails the
    // update nor shifts the paths after it.
    auto result = update_region_translation_overlay(
        images.store, control, with_frames({images.frame(), unknown, images.frame()}),
        OverlaySystemVersion{10, 19041});
    ASSERT_TRUE(result) << result.error().diagnostic;
    ASSERT_EQ(script.leased_paths.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(script.leased_paths[0])) << script.leased_paths[0];
    EXPECT_TRUE(script.leased_paths[1].empty()) << "a refused lease leaves the path empty";
    EXPECT_TRUE(std::filesystem::exists(script.leased_paths[2]));
  }
  ASSERT_TRUE(control.stop());
  wait_for_exits(script);
}

// A region of many paragraphs: ten blocks of one frame and three of frames of
// their own, changed twenty times, two updates at once. Each update answers,
// every block's file is there while the overlay paints, and afterwards the
// decode queue is whole. The
// updates run on threads of their own, so an update that waits for good
// fails the test instead of hanging it.
TEST(RegionTranslationOverlayUpdate, AnUpdateOfManyBlocksNeverWaitsForItsOwnQueuePlaces) {
  struct Shared {
    Store images;
    Script script;
    // Must follow script, which its initialiser uses: members are built in the order they are
    // declared.
    RegionTranslationOverlayControl control{scripted(script)};
    std::atomic<int> painted_without_file{0};
  };
  // Shared ownership keeps the store, script and control alive for a detached update that is still
  // stuck after a failed assertion has ended the test.
  auto shared = std::make_shared<Shared>();
  // The hook is stored inside Shared itself, so capturing the shared_ptr would form a cycle that
  // is never freed; hence the raw pointer.
  shared->script.while_painting = [raw = shared.get()] {
    for (const std::string& path : raw->script.leased_paths)
      if (path.empty() || !std::filesystem::exists(path)) ++raw->painted_without_file;
  };
  // Ten copies of one handle and three new ones give 13 blocks over 4 images, well above the 2
  // places the decode queue has free at rest.
  const auto region = [&shared] {
    const auto paragraph = shared->images.frame();
    std::vector<commands::managed_image::ManagedImageHandle> frames(10, paragraph);
    for (int other = 0; other < 3; ++other) frames.push_back(shared->images.frame());
    return with_frames(std::move(frames));
  };
  for (int change = 0; change < 20; ++change) {
    std::vector<std::future<bool>> updates;
    for (int at_once = 0; at_once < 2; ++at_once) {
      // The future of a promise does not block in its destructor, as one from std::async would, so
      // a stuck update cannot hold up the end of the test.
      std::promise<bool> answered;
      updates.push_back(answered.get_future());
      // region() runs in the capture list, on the test's own thread, so the frames are registered
      // before the update's thread starts.
      std::thread([shared, snapshot = region(), answered = std::move(answered)]() mutable {
        answered.set_value(static_cast<bool>(update_region_translation_overlay(
            shared->images.store, shared->control, std::move(snapshot),
            OverlaySystemVersion{10, 19041})));
      }).detach();
    }
    for (auto& update : updates) {
      ASSERT_EQ(update.wait_for(test_support::eventually_limit), std::future_status::ready)
          << "change " << change << ": the update waits for good";
      EXPECT_TRUE(update.get());
    }
    // Both updates of this change have answered by now, so a place that was not given back shows
    // up in the change that lost it.
    EXPECT_EQ(shared->images.store.decode_queue().free_slots(), 2u);
    EXPECT_EQ(shared->images.store.decode_queue().waiting(), 0u);
  }
  EXPECT_EQ(shared->script.updates, 40);
  EXPECT_EQ(shared->painted_without_file, 0);
  ASSERT_TRUE(shared->control.stop());
  wait_for_exits(shared->script);
}

TEST(RegionTranslationOverlayUpdate, ASystemWithoutCaptureExclusionNeverStartsTheThread) {
  Store images;
  Script script;
  RegionTranslationOverlayControl control(scripted(script));
  // An unknown version, the build just below 19041, and a high build under major version 6, which
  // does not make up for the old major version.
  for (std::optional<OverlaySystemVersion> version :
       {std::optional<OverlaySystemVersion>(), std::optional(OverlaySystemVersion{10, 19040}),
        std::optional(OverlaySystemVersion{6, 22000})}) {
    auto refused = update_region_translation_overlay(images.store, control,
                                                     with_frames({images.frame()}), version);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), overlay_platform_unavailable());
    EXPECT_EQ(to_json(refused.error())["kind"], "capture-exclusion-unavailable");
  }
  EXPECT_EQ(script.starts, 0);
  EXPECT_TRUE(overlay_platform_supported(10, 19041));
  EXPECT_TRUE(overlay_platform_supported(11, 22631));
  // A missing build number counts as unsupported, even with major version 10.
  EXPECT_FALSE(overlay_platform_supported(10, std::nullopt));
}

}  // namespace
}  // namespace velquist_lib::region_translation
