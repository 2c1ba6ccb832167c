// Managed images imported and released over and over in the store alone: the
// resident set after 100 rounds against after 10 (the goal: at most 1.1
// times), and the time of one import-read-release round. The figure is the
// store's own growth in a process warmed by the benchmarks run before it; the
// real program's, its page importing through the commands, is
// renderer/bench/managedImageResidentSet.bench.ts (npm run bench:images).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/clipboard/clipboard_image_formats.h"
#include "src/core/uuid.h"
#include "src/managed_image/managed_image_decode_lease.h"
#include "src/managed_image/managed_image_leases.h"
#include "src/managed_image/managed_image_registration.h"
#include "src/platform/environment.h"
#include "src/platform/process_memory.h"

namespace {

namespace fs = std::filesystem;
namespace mi = velquist_lib::commands::managed_image;

std::vector<std::uint8_t> screenshot_png() {
  std::vector<std::uint8_t> rgba(640 * 360 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 31 % 251);
  return *velquist_lib::commands::clipboard::encode_rgba_png(rgba, 640, 360);
}

struct BenchStore {
  BenchStore()
      : folder(fs::temp_directory_path() /
               ("velquist-images-bench-" + core::Uuid::random_v4().simple_text())),
        store(folder) {}
  ~BenchStore() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder;
  mi::ManagedImageStore store;
};

// Import, read back through a decode lease, release.
bool round_trip(const mi::ManagedImageStore& store, const std::vector<std::uint8_t>& png) {
  auto handle = mi::register_managed_image_bytes(store, png);
  if (!handle) return false;
  {
    auto lease = mi::open_managed_image_decode_lease(store, *handle);
    if (!lease || !mi::read_managed_image_content(*lease)) return false;
  }
  auto released = mi::release_managed_image(store, *handle);
  return released && released->deleted;
}

double resident_bytes() {
  auto counters = platform::query_process_memory(platform::current_process_id());
  return counters ? static_cast<double>(counters->working_set_bytes) : 0.0;
}

void BM_ManagedImageRoundTrip(benchmark::State& state) {
  BenchStore bench;
  const auto png = screenshot_png();
  for (auto _ : state) {
    if (!round_trip(bench.store, png)) state.SkipWithError("a round trip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size()));
}
BENCHMARK(BM_ManagedImageRoundTrip);

// Counters: resident bytes after 10 and after 100 rounds, and their ratio.
void BM_ManagedImageResidentSetAfterImports(benchmark::State& state) {
  for (auto _ : state) {
    BenchStore bench;
    const auto png = screenshot_png();
    double after_ten = 0;
    for (int round = 1; round <= 100; ++round) {
      if (!round_trip(bench.store, png)) state.SkipWithError("a round trip failed");
      if (round == 10) after_ten = resident_bytes();
    }
    const double after_hundred = resident_bytes();
    state.counters["rss_after_10"] = after_ten;
    state.counters["rss_after_100"] = after_hundred;
    state.counters["rss_ratio"] = after_ten > 0 ? after_hundred / after_ten : 0;
  }
}
BENCHMARK(BM_ManagedImageResidentSetAfterImports)->Iterations(1);

}  // namespace
