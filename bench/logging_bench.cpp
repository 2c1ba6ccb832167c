// Log calls through the asynchronous writer: the caller's cost with the
// level enabled and disabled, the writer's end-to-end rate to a real file
// (redaction included), and the redaction of one line.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "src/core/clock.h"
#include "src/log_redaction/redaction.h"
#include "src/runtime_logging/async_log_writer.h"
#include "src/runtime_logging/semantic_log.h"

namespace {

using namespace velquist_lib::runtime_logging;

struct BenchFolder {
  std::filesystem::path path;
  BenchFolder() {
    std::random_device random;
    path = std::filesystem::temp_directory_path() / ("vq-log-bench-" + std::to_string(random()));
    std::filesystem::create_directories(path);
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

BenchFolder& bench_folder() {
  static BenchFolder folder;
  return folder;
}

// One process-wide writer over a real file, installed on first use.
AsyncLogWriter& installed_writer() {
  BenchFolder& folder = bench_folder();
  static RuntimeLogState state(build_initial_runtime_log_snapshot({std::nullopt, StoredLevelValue{"debug"}, false}));
  static const bool started = [&folder] {
    LogFileSinkOptions file;
    file.folder = folder.path;
    return start_runtime_log_writer_with(
               std::make_unique<RuntimeLogOutputs>(state, std::move(file), core::system_clock(), false),
               core::system_clock())
        .has_value();
  }();
  (void)started;
  return *runtime_log_writer();
}

}  // namespace

// The caller's cost of an enabled semantic call (message formatting included);
// records refused by a full queue show as dropped.
static void BM_SemanticLogEnabled(benchmark::State& bench) {
  AsyncLogWriter& writer = installed_writer();
  set_max_log_level(LogLevelFilter::debug);
  std::int64_t n = 0;
  for (auto _ : bench) {
    VQ_LOG_SEMANTIC(SemanticLogKind::step, "[bench] event=call seq={} outcome=ok", n++);
  }
  bench.SetItemsProcessed(bench.iterations());
  bench.counters["dropped"] = static_cast<double>(writer.pending_dropped().debug);
  (void)writer.flush_and_wait(std::chrono::seconds(30));
}
BENCHMARK(BM_SemanticLogEnabled);

// A call whose level is off: one comparison, nothing formatted.
static void BM_SemanticLogDisabled(benchmark::State& bench) {
  (void)installed_writer();
  set_max_log_level(LogLevelFilter::info);
  std::int64_t n = 0;
  for (auto _ : bench) {
    VQ_LOG_SEMANTIC(SemanticLogKind::hot_path, "[bench] event=call seq={} outcome=ok", n++);
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_SemanticLogDisabled);

// Records written to the file per second: the producer never lets the queue
// fill, so every record is redacted, formatted and written.
static void BM_WriterEndToEnd(benchmark::State& bench) {
  AsyncLogWriter& writer = installed_writer();
  set_max_log_level(LogLevelFilter::trace);
  constexpr int batch = 10'000;
  for (auto _ : bench) {
    for (int n = 0; n < batch; ++n) {
      while (writer.queued() >= log_queue_capacity - 1) std::this_thread::yield();
      log_semantic_event(SemanticLogKind::lifecycle,
                         fmt::format("[bench] event=record seq={} path=C:\\Users\\me\\file.txt token=abc", n));
    }
    (void)writer.flush_and_wait(std::chrono::seconds(60));
  }
  bench.SetItemsProcessed(bench.iterations() * batch);
}
BENCHMARK(BM_WriterEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_RedactTypicalLine(benchmark::State& bench) {
  const std::string line =
      "[selection-capture] event=resolved outcome=ok stage=uia diagnosticId=op-0123456789abcdef01234567 "
      "url=https://user:pw@example.com/a?q=1 path=C:\\Users\\me\\Documents\\notes.txt token=abc123 durationMs=12";
  for (auto _ : bench) benchmark::DoNotOptimize(velquist_lib::log_redaction::redact_diagnostic_text(line));
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_RedactTypicalLine);

static void BM_RedactLongLine(benchmark::State& bench) {
  std::string line;
  while (line.size() < 16000) line += "word path=/home/me/x.txt key=value ";
  for (auto _ : bench) benchmark::DoNotOptimize(velquist_lib::log_redaction::redact_diagnostic_text(line));
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_RedactLongLine);
