#include "src/ocr_window/ocr_window_host.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ocr_window/scripted_host_ports.h"

namespace velquist_lib::ocr_window {
namespace {

using testing::ScriptedHostPorts;

constexpr std::string_view unavailable = "the underlying handle is not available";

std::string ready_cause() {
  return "host_ready: the underlying handle is not available";
}

bool did(const ScriptedHostPorts& ports, std::string_view word) {
  return std::find(ports.done.begin(), ports.done.end(), word) != ports.done.end();
}

struct ShowCase {
  std::string name;
  std::deque<std::optional<int>> ready_after_ms;  // per window made
  std::deque<core::Status> show_answers;
  std::optional<int> gone_after_ms;
  // Expected: reused on success, else the record.
  std::optional<bool> reused;
  std::optional<OcrWindowHostError> error;
  bool exhausted = false;
  int destroys = 0;
};

void check_show(const ShowCase& given) {
  SCOPED_TRACE(given.name);
  OcrWindowHostState state;
  ScriptedHostPorts ports;
  ports.ready_after_ms = given.ready_after_ms;
  ports.show_answers = given.show_answers;
  ports.gone_after_ms = given.gone_after_ms;

  auto shown = run_show_ocr_window(state, ports, "in_app_action", std::nullopt);

  if (given.reused) {
    ASSERT_TRUE(shown) << core::Json(shown.error()).dump();
    EXPECT_EQ(shown->reused, *given.reused);
  } else {
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), *given.error) << core::Json(shown.error()).dump();
  }
  EXPECT_EQ(state.slot.rebuild_exhausted, given.exhausted);
  EXPECT_EQ(std::count(ports.done.begin(), ports.done.end(), "destroy"), given.destroys);
  // The show's own lease is given back whatever happened.
  EXPECT_EQ(ports.lease_reasons, std::vector<std::string>{"ocr-show"});
  EXPECT_TRUE(ports.active_leases.empty());
}

TEST(OcrWindowShow, AttemptsEndAsTheHostAllows) {
  const std::vector<ShowCase> cases{
      ShowCase{"FirstShowMakesTheHost", {0}, {}, 0, false, std::nullopt, false, 0},
      ShowCase{"ReadyAfterAFewPolls", {120}, {}, 0, false, std::nullopt, false, 0},
      ShowCase{
          "NeverReadyTwiceExhaustsWithBothCauses",
          {std::nullopt, std::nullopt},
          {},
          0,
          std::nullopt,
          host_exhausted_error("Current: " + ready_cause() + "; Recreated: " + ready_cause(), true),
          true,
          1},
      ShowCase{"NeverReadyThenRebuiltHostServes",
               {std::nullopt, 0},
               {},
               0,
               false,
               std::nullopt,
               false,
               1},
      ShowCase{"DisconnectedShowRebuildsOnce",
               {0, 0},
               {core::fail(std::string(unavailable))},
               0,
               false,
               std::nullopt,
               false,
               1},
      ShowCase{"DisconnectedTwiceExhausts",
               {0, 0},
               {core::fail(std::string(unavailable)), core::fail(std::string(unavailable))},
               0,
               std::nullopt,
               host_exhausted_error(
                   "Current: host_show: the underlying handle is not available; Recreated: "
                   "host_show: the underlying handle is not available",
                   false),
               true,
               1},
      ShowCase{"OtherShowErrorEndsWithoutRebuild",
               {0},
               {core::fail("SetForegroundWindow was rejected by Windows")},
               0,
               std::nullopt,
               show_failed_error("host_show: SetForegroundWindow was rejected by Windows"),
               false,
               0},
      ShowCase{"OldHostThatNeverGoesExhaustsTimedOut",
               {std::nullopt},
               {},
               std::nullopt,
               std::nullopt,
               host_exhausted_error("Current: " + ready_cause() +
                                        "; rebuild: host_destroy: timed out waiting for the old "
                                        "host to disappear",
                                    true),
               true,
               1}};
  for (const ShowCase& given : cases) check_show(given);
}

TEST(OcrWindowHost, ASecondShowAdoptsTheHostAndSaysReused) {
  OcrWindowHostState state;
  ScriptedHostPorts ports;
  ASSERT_TRUE(run_show_ocr_window(state, ports, "in_app_action", std::nullopt));
  EXPECT_TRUE(did(ports, "phase ensure_ocr_window.before_create"));
  EXPECT_TRUE(did(ports, "phase ensure_ocr_window.after_create"));
  EXPECT_TRUE(did(ports, "phase later ensure_ocr_window.after_create+1000ms 1000"));
  EXPECT_TRUE(did(ports, "phase later ensure_ocr_window.after_create+3000ms 3000"));
  EXPECT_TRUE(did(ports, "focus-handler"));
  ports.done.clear();

  auto again = run_show_ocr_window(state, ports, "global_shortcut", std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->reused);
  EXPECT_TRUE(did(ports, "adopt"));
  EXPECT_TRUE(did(ports, "phase ensure_ocr_window.reused"));
  EXPECT_TRUE(did(ports, "show global_shortcut"));
  // An adopted host is not given its material or focus handler again.
  EXPECT_FALSE(did(ports, "material"));
  EXPECT_FALSE(did(ports, "focus-handler"));
}

TEST(OcrWindowHost, AnExhaustedHostAnswersAtOnceWithTheStoredCause) {
  OcrWindowHostState state;
  ScriptedHostPorts ports;
  ports.ready_after_default = std::nullopt;
  auto first = run_show_ocr_window(state, ports, "in_app_action", std::nullopt);
  ASSERT_FALSE(first);
  const std::string stored = *first.error().cause;
  ports.done.clear();
  ports.ready_after_default = 0;

  auto later = run_show_ocr_window(state, ports, "in_app_action", std::nullopt);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), host_exhausted_error(stored, false));
  auto prepared = run_ensure_ocr_window(state, ports);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), host_exhausted_error(stored, false));
  EXPECT_EQ(ports.window_operations(), 0);
  EXPECT_TRUE(ports.active_leases.empty());
}

TEST(OcrWindowHost, ReadinessGivesUpAtFiveSecondsAndUnbinds) {
  ScriptedHostPorts ports;
  ports.ready_after_default = std::nullopt;
  const auto started = ports.clock;
  auto ensured = ensure_ocr_window_host(ports);
  ASSERT_FALSE(ensured);
  EXPECT_EQ(ensured.error(), (HostStepFailure{ready_cause(), true}));
  EXPECT_EQ(ports.clock - started, std::chrono::milliseconds{5000});
  EXPECT_TRUE(did(ports, "unbind"));
  EXPECT_FALSE(did(ports, "bind"));
}

TEST(OcrWindowPreparation, TwoPreparationsHoldTwoLeasesAndOnlyTheFirstMadeTheHost) {
  OcrWindowHostState state;
  ScriptedHostPorts ports;
  auto first = run_ensure_ocr_window(state, ports);
  auto second = run_ensure_ocr_window(state, ports);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(ports.lease_reasons, (std::vector<std::string>{"ocr-preparation", "ocr-preparation"}));
  EXPECT_EQ(ports.active_leases, (std::set<std::uint64_t>{*first, *second}));
  EXPECT_EQ(state.take_preparation(*second), false);
  EXPECT_EQ(state.take_preparation(*first), true);
}

TEST(OcrWindowPreparation, AShowAfterThePreparationThatMadeTheHostIsNotReused) {
  OcrWindowHostState state;
  ScriptedHostPorts ports;
  const std::uint64_t lease = *run_ensure_ocr_window(state, ports);
  auto shown = run_show_ocr_window(state, ports, "in_app_action", lease);
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->reused);
  // The preparation's lease served the show and was given back; none other was taken.
  EXPECT_EQ(ports.lease_reasons, std::vector<std::string>{"ocr-preparation"});
  EXPECT_TRUE(ports.active_leases.empty());
}

TEST(OcrWindowPreparation, AnIdNotHandedOutIsNeverFinished) {
  OcrWindowHostState state;
  ScriptedHostPorts ports;
  // Another window's lease, say.
  ports.active_leases.insert(77);
  auto shown = run_show_ocr_window(state, ports, "in_app_action", 77);
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->reused);
  release_ocr_preparation_activity(state, ports, 77);
  release_ocr_preparation_activity(state, ports, 77);
  EXPECT_EQ(ports.active_leases, std::set<std::uint64_t>{77});
  EXPECT_EQ(ports.lease_reasons, std::vector<std::string>{"ocr-show"});
}

TEST(OcrWindowPreparation, FinishGivesTheLeaseBackOnce) {
  OcrWindowHostState state;
  ScriptedHostPorts ports;
  const std::uint64_t lease = *run_ensure_ocr_window(state, ports);
  release_ocr_preparation_activity(state, ports, lease);
  release_ocr_preparation_activity(state, ports, lease);
  EXPECT_TRUE(ports.active_leases.empty());
  EXPECT_EQ(std::count(ports.done.begin(), ports.done.end(), "finish " + std::to_string(lease)), 1);
}

TEST(OcrWindowPreparation, ARecreatedSuccessLeavesTheSlotAlone) {
  OcrWindowHostState state;
  ScriptedHostPorts ports;
  ports.ready_after_ms = {std::nullopt, 0};
  auto lease = run_ensure_ocr_window(state, ports);
  ASSERT_TRUE(lease);
  EXPECT_FALSE(state.slot.rebuild_exhausted);
  EXPECT_FALSE(state.slot.last_failure);
  EXPECT_EQ(state.take_preparation(*lease), true);
}

TEST(OcrWindowPreparation, NoLeaseNoHost) {
  OcrWindowHostState state;
  ScriptedHostPorts ports;
  ports.lease_refused = true;
  auto prepared = run_ensure_ocr_window(state, ports);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(core::Json(prepared.error()).dump(),
            R"({"code":"ocr_window_activity_unavailable","stage":"host_prepare",)"
            R"("reason":"activity_unavailable","timedOut":false})");
  auto shown = run_show_ocr_window(state, ports, "in_app_action", std::nullopt);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), activity_unavailable_error());
  EXPECT_EQ(ports.window_operations(), 0);
}

TEST(OcrWindowFailureCause, IsRedactedThenCutAtOneThousandTwentyFourCharacters) {
  const std::string long_error(2000, 'e');
  EXPECT_EQ(build_ocr_failure_cause("host_create", long_error).size(), 1024U);
  // Cut by characters, not bytes: "ü" is two bytes.
  const std::string umlauts = [] {
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "ü";
    return text;
  }();
  EXPECT_EQ(build_ocr_failure_cause("s", umlauts).size(), 3 + 1021 * 2);
  EXPECT_EQ(
      build_ocr_failure_cause("host_create", "open C:\\Users\\ann\\secret.txt failed").find("ann"),
      std::string::npos);
}

}  // namespace
}  // namespace velquist_lib::ocr_window
