// Mutation latency of the key/value store against settings files of growing
// size, and of one key holding values of growing size, beside the floor:
// writing, flushing and renaming the same bytes and flushing the folder (what
// every acknowledged mutation must do).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/beside_floor.h"
#include "src/client_kv_store/store_change.h"
#include "src/client_kv_store/store_mutation.h"
#include "src/client_kv_store/store_writer.h"
#include "src/core/json.h"
#include "src/core/uuid.h"
#include "src/platform/atomic_file.h"
#include "src/platform/files.h"

namespace {

namespace fs = std::filesystem;
namespace store = velquist_lib::client_kv_store;

// A settings-like document of about `bytes`: many small keyed records.
store::StoreDocument settings_document(std::size_t bytes) {
  store::StoreDocument document;
  document["__revision"] = 1;
  document["__version"] = 1;
  std::size_t size = store::serialize_store_document(document)->size();
  for (std::size_t i = 0; size < bytes; ++i) {
    core::Json record{{"enabled", i % 2 == 0},
                      {"label", fmt::format("Service {}", i)},
                      {"order", i},
                      {"weight", 0.5 + static_cast<double>(i)}};
    std::string key = fmt::format("translation.service.{:06}", i);
    // The member's own lines at the first level, and its separator.
    store::StoreDocument alone{{key, record}};
    size += store::serialize_store_document(alone)->size();
    document.emplace(std::move(key), std::move(record));
  }
  return document;
}

// A settings store of about `bytes` in a folder of its own, removed after.
struct SeededSettingsStore {
  SeededSettingsStore(std::string_view prefix, std::size_t bytes)
      : folder(fs::temp_directory_path() /
               (std::string(prefix) + core::Uuid::random_v4().simple_text())),
        config(folder / "config") {
    fs::create_directories(config);
    ready = store::write_store_file(config / "settings.json", settings_document(bytes)).has_value();
  }
  ~SeededSettingsStore() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  SeededSettingsStore(const SeededSettingsStore&) = delete;
  SeededSettingsStore& operator=(const SeededSettingsStore&) = delete;

  // One acknowledged mutation of one key, under the store's file lock.
  core::Result<store::StoreMutationOutcome> mutate_one_key(core::Json value,
                                                           std::string key = "app.theme") {
    auto guard = store::lock_store_file(lock);
    std::vector<store::ClientKvStoreEntry> entries;
    entries.push_back({std::move(key), std::move(value)});
    return store::mutate_store(context, "settings.json", std::move(entries), {}, std::nullopt);
  }

  fs::path folder;
  fs::path config;
  bool ready = false;
  store::StoreContext context{store::fixed_config_dir(config), nullptr, {}};
  store::StoreFileLock& lock = **store::store_file_lock("settings.json");
};

// Where the change events go: made into text once, as the shell does before
// it hands the text to each page.
class TextChangeSink final : public store::StoreChangeSink {
 public:
  core::Status emit_to_all(std::string_view, const core::Json& payload) override {
    bytes += core::write_json(payload).size();
    return {};
  }
  std::size_t bytes = 0;
};

void BM_MutateOneKey(benchmark::State& state) {
  SeededSettingsStore seeded("velquist-kv-bench-", static_cast<std::size_t>(state.range(0)));
  if (!seeded.ready) {
    state.SkipWithError("seeding the store failed");
    return;
  }
  const fs::path& config = seeded.config;
  std::uint64_t value = 0;
  for (auto _ : state) {
    if (auto outcome = seeded.mutate_one_key(core::Json(++value)); !outcome) {
      state.SkipWithError(outcome.error().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(config / "settings.json"));
}

BENCHMARK(BM_MutateOneKey)
    ->Arg(1 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The floor: the durable replace of a file of the same bytes.
void BM_MutateFloorDurableReplace(benchmark::State& state) {
  const fs::path folder =
      fs::temp_directory_path() / ("velquist-kv-floor-" + core::Uuid::random_v4().simple_text());
  fs::create_directories(folder);
  const auto text =
      store::serialize_store_document(settings_document(static_cast<std::size_t>(state.range(0))));
  platform::AtomicWriteOptions options;
  options.temporary_path = folder / ".settings.json.tmp";
  for (auto _ : state) {
    if (!platform::write_file_atomically(folder / "settings.json", *text, options)) {
      state.SkipWithError("the durable replace failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["file_bytes"] = static_cast<double>(text->size());
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

BENCHMARK(BM_MutateFloorDurableReplace)
    ->Arg(1 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The mutate and its floor taken in turn in every iteration, so both see the
// same disk: a loaded machine's flush times swing too far between two
// benchmarks run one after the other. The floor replaces a file beside the
// store with the store's own bytes. Counters are medians in microseconds.
class MutateBesideFloor {
 public:
  explicit MutateBesideFloor(SeededSettingsStore& seeded) : seeded_(seeded) {
    floor_options_.temporary_path = seeded_.config / ".floor.json.tmp";
  }

  // One mutate of key, then the floor; false (the state told why) on a failure.
  bool round(benchmark::State& state, core::Json value, std::string key) {
    const fs::path& config = seeded_.config;
    const auto started = std::chrono::steady_clock::now();
    if (auto outcome = seeded_.mutate_one_key(std::move(value), std::move(key)); !outcome) {
      state.SkipWithError(outcome.error().c_str());
      return false;
    }
    const auto mutated = std::chrono::steady_clock::now();
    state.PauseTiming();
    auto bytes = platform::read_file(config / "settings.json");
    state.ResumeTiming();
    if (!bytes) {
      state.SkipWithError("reading the store back failed");
      return false;
    }
    const auto floor_started = std::chrono::steady_clock::now();
    if (!platform::write_file_atomically(config / "floor.json", *bytes, floor_options_)) {
      state.SkipWithError("the durable replace failed");
      return false;
    }
    const auto floor_ended = std::chrono::steady_clock::now();
    mutate_us_.push_back(std::chrono::duration<double, std::micro>(mutated - started).count());
    floor_us_.push_back(
        std::chrono::duration<double, std::micro>(floor_ended - floor_started).count());
    return true;
  }

  void report(benchmark::State& state) const {
    const double mutate = bench::median_of(mutate_us_);
    const double floor = bench::median_of(floor_us_);
    state.counters["mutate_us"] = mutate;
    state.counters["floor_us"] = floor;
    state.counters["ratio"] = floor > 0 ? mutate / floor : 0;
    state.counters["file_bytes"] =
        static_cast<double>(fs::file_size(seeded_.config / "settings.json"));
  }

 private:
  SeededSettingsStore& seeded_;
  platform::AtomicWriteOptions floor_options_;
  std::vector<double> mutate_us_;
  std::vector<double> floor_us_;
};

void BM_MutateBesideFloorInterleaved(benchmark::State& state) {
  SeededSettingsStore seeded("velquist-kv-pair-", static_cast<std::size_t>(state.range(0)));
  if (!seeded.ready) {
    state.SkipWithError("seeding the store failed");
    return;
  }
  MutateBesideFloor pair(seeded);
  std::uint64_t value = 0;
  for (auto _ : state) {
    if (!pair.round(state, core::Json(++value), "app.theme")) break;
  }
  pair.report(state);
}

BENCHMARK(BM_MutateBesideFloorInterleaved)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One key given a new text value of `range(0)` bytes each time, in a small
// settings store, with its change event made into text; beside the durable
// replace of the store's own bytes, taken in turn as above. The value is made
// before the clock starts, as the call's decoding hands it over.
void BM_MutateValueBesideFloorInterleaved(benchmark::State& state) {
  SeededSettingsStore seeded("velquist-kv-value-", 1 << 10);
  if (!seeded.ready) {
    state.SkipWithError("seeding the store failed");
    return;
  }
  auto sink = std::make_shared<TextChangeSink>();
  seeded.context.changes = sink;
  const auto value_bytes = static_cast<std::size_t>(state.range(0));
  MutateBesideFloor pair(seeded);
  std::uint64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = fmt::format("{}:", ++round);
    text.resize(std::max(text.size(), value_bytes), 'v');
    core::Json value(std::move(text));
    state.ResumeTiming();
    if (!pair.round(state, std::move(value), "app.glossary")) break;
  }
  pair.report(state);
  state.counters["event_bytes"] =
      state.iterations() > 0 ? static_cast<double>(sink->bytes / state.iterations()) : 0;
}

BENCHMARK(BM_MutateValueBesideFloorInterleaved)
    ->Arg(1 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
