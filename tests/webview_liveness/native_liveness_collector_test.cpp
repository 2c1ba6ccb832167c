#include "src/webview_liveness/native_liveness_collector.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "src/application_window_runtime/application_window_runtime.h"
#include "src/core/clock.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/webview_heartbeat/webview_heartbeat.h"
#include "src/webview_liveness/webview_heap_recorder.h"
#include "src/window_behaviour/window_handle.h"
#include "tests/hooks/hooks_fixture.h"
#include "tests/shell/harness.h"
#include "tests/support/eventually.h"

namespace velquist_lib::commands::webview_liveness {
namespace {

namespace awr = application_window_runtime;
namespace wh = velquist_lib::webview_heartbeat;

constexpr std::string_view line_prefix = "[freeze-watchdog] ";

void report_main_heartbeat() {
  wh::WebviewHeartbeatPayload payload;
  payload.label = "main";
  payload.path = "/";
  payload.kind = "heartbeat";
  const std::int64_t now = core::system_clock().unix_ms();
  ASSERT_TRUE(wh::report_webview_heartbeat(payload, static_cast<std::uint64_t>(now)));
}

core::Json line_json(const std::string& message) {
  EXPECT_TRUE(message.starts_with(line_prefix)) << message;
  auto parsed = core::parse_json(std::string_view(message).substr(line_prefix.size()));
  EXPECT_TRUE(parsed) << message;
  return parsed.value_or(core::Json());
}

// The main window of the app is a pumping model window; the collector's
// worker stalls while the test holds the table of native windows.
TEST(NativeLivenessCollector, AStalledWorkerGivesOneAnomalyAndOneRecoveryWithFigures) {
  platform::standin::DesktopScope desktop(core::system_clock());
  hooks::testing::ForeignWindow main_window(desktop.desktop(), platform::Rect{0, 0, 400, 300},
                                            false, "MainHost");
  shell::Builder builder;
  builder.admission(shell::test::admit_all_except());
  shell::test::Harness harness(std::move(builder), {{"main", "main"}});
  shell::App& app = *harness.app;
  app.manage<awr::ApplicationWindowRuntime>("bootstrap");
  auto& handles = app.manage<window::NativeWindowHandles>();
  handles.by_label.lock()->emplace("main", main_window.hwnd());
  harness.page("main").script_devtools_answer(
      {std::nullopt, 0, R"({"usedSize":1500.5,"totalSize":4000})"});

  NativeLivenessCollector collector(app);
  report_main_heartbeat();
  EXPECT_FALSE(collector.run_pass()) << "the first pass only starts the collector";
  // The first pass's heap round runs on the main thread, answered later.
  harness.drain();
  const auto heap_answered = [&] {
    auto record = collector.heap_recorder()->record.lock();
    auto found = record->windows.find("main");
    return found != record->windows.end() && found->second.current.has_value();
  };
  ASSERT_TRUE(test_support::eventually(heap_answered));

  std::uint64_t passes_with_findings = 0;
  {
    auto held = handles.by_label.lock();
    report_main_heartbeat();
    const std::optional<std::string> anomaly = collector.run_pass();
    ASSERT_TRUE(anomaly);
    ++passes_with_findings;
    const core::Json line = line_json(*anomaly);
    EXPECT_EQ(line["event"], "anomaly");
    ASSERT_EQ(line["findings"].size(), 1u) << line["findings"];
    EXPECT_EQ(line["findings"][0]["label"], "native-collector");
    EXPECT_TRUE(line["findings"][0]["detail"].get<std::string>().starts_with("status=TimedOut"));
    EXPECT_EQ(line["report"]["windows"], core::Json::array());
    EXPECT_TRUE(line["report"]["collection"]["completedAtMs"].is_null());
    EXPECT_EQ(line["memory"],
              (core::Json{{"report", nullptr}, {"status", "collection_unavailable"}}));
    EXPECT_EQ(line["windowRuntime"],
              (core::Json{{"status", "collection_unavailable"}, {"windows", nullptr}}));
    EXPECT_EQ(line["incident"]["observationCount"], 1);

    report_main_heartbeat();
    EXPECT_FALSE(collector.run_pass()) << "busy within the incident writes nothing";
    ++passes_with_findings;
  }
  // The stalled worker ends now; a pass may still find it busy.
  std::optional<std::string> recovered;
  for (int pass = 0; pass < 20 && !recovered; ++pass) {
    report_main_heartbeat();
    recovered = collector.run_pass();
    if (!recovered) {
      ++passes_with_findings;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_TRUE(recovered);
  const core::Json line = line_json(*recovered);
  EXPECT_EQ(line["event"], "recovered");
  EXPECT_EQ(line["findings"], core::Json::array());
  EXPECT_EQ(line["incident"]["observationCount"], passes_with_findings);
  EXPECT_EQ(line["incident"]["suppressedObservationCount"], passes_with_findings - 1);
  EXPECT_EQ(line["report"]["collection"]["status"], "captured");
  const core::Json& main = line["report"]["windows"][0];
  EXPECT_EQ(main["label"], "main");
  EXPECT_TRUE(main["present"]);
  EXPECT_EQ(main["hwnd"], fmt::format("0x{:x}", main_window.hwnd().value));
  EXPECT_TRUE(main["platform"]["wmNullResponsive"]);
  EXPECT_FALSE(main.contains("error"));
  EXPECT_EQ(main["outerSize"], (core::Json{{"height", 600}, {"width", 800}}));
  EXPECT_FALSE(line["report"]["windows"][1]["present"]);
  EXPECT_EQ(line["report"]["heartbeats"][0]["label"], "main");

  EXPECT_EQ(line["memory"]["status"], "captured") << "the recovery took its own sample";
  const core::Json& memory = line["memory"]["report"];
  EXPECT_GT(memory["current"]["root"]["workingSetBytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(memory["current"]["reason"], "watchdog_recovery");
  EXPECT_EQ(memory["baseline"]["reason"], "startup");
  EXPECT_EQ(line["webviewHeap"]["status"], "captured");
  EXPECT_EQ(line["webviewHeap"]["report"]["windows"][0]["current"]["usedSizeBytes"], 1501);
  EXPECT_EQ(line["windowRuntime"]["status"], "captured");
  EXPECT_TRUE(line["windowRuntime"]["windows"].is_array());
}

TEST(NativeLivenessCollector, AWindowWithoutANativeHandleIsReportedWithASanitizedError) {
  shell::Builder builder;
  builder.admission(shell::test::admit_all_except());
  shell::test::Harness harness(std::move(builder), {{"translation", "translation"}});
  NativeLivenessCollector collector(*harness.app);
  EXPECT_FALSE(collector.run_pass());
  report_main_heartbeat();
  const std::optional<std::string> anomaly = collector.run_pass();
  ASSERT_TRUE(anomaly);
  const core::Json line = line_json(*anomaly);
  ASSERT_EQ(line["findings"].size(), 1u) << line["findings"];
  EXPECT_EQ(line["findings"][0],
            (core::Json{{"detail", "native_platform: 'translation' has no native window"},
                        {"kind", "native_diagnostics_unavailable"},
                        {"label", "translation"}}));
  const core::Json& translation = line["report"]["windows"][1];
  EXPECT_TRUE(translation["platform"].is_null());
  EXPECT_TRUE(translation["hwnd"].is_null());
  EXPECT_EQ(line["memory"]["status"], "recorder_unavailable") << "this app has no window runtime";
  EXPECT_EQ(line["webviewHeap"]["status"], "awaiting-first-sample");
  EXPECT_EQ(line["windowRuntime"]["status"], "snapshot_unavailable");
}

TEST(NativeLivenessCollector, AWorkerThatCannotStartIsCausedByItsErrorKindAndCode) {
  const NativeCollectionCause out_of_memory =
      worker_start_failure_cause(core::OsError{ENOMEM, "Cannot allocate memory"});
  EXPECT_EQ(out_of_memory.kind, "io::OutOfMemory");
  EXPECT_EQ(out_of_memory.message, "Cannot allocate memory (os error 12)");
  EXPECT_EQ(out_of_memory.os_code, ENOMEM);
  const NativeCollectionCause without_code =
      worker_start_failure_cause(core::OsError{0, "no thread"});
  EXPECT_EQ(without_code.kind, "io::Other");
  EXPECT_EQ(without_code.os_code, std::nullopt);
}

}  // namespace
}  // namespace velquist_lib::commands::webview_liveness
