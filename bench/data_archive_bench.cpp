// A 2 GiB data-file archive unpacked through the extraction: the archive is
// made sparse each round (2 GiB of a stored entry that is not chosen, written
// as a hole, then the chosen entry of fresh bytes) and removed after it. The
// counters: the resident set's growth while the archive unpacks (sampled
// every millisecond; flat, a few buffers, not the archive), and the time
// beside a floor that copies the same entry bytes from the archive file to a
// file through an 8 KiB buffer, without the zip reader.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bench/beside_floor.h"
#include "src/core/uuid.h"
#include "src/extension_data_download/data_archive_extraction.h"
#include "src/platform/environment.h"
#include "src/platform/process_memory.h"
#include "tests/support/sparse_zip.h"

namespace {

namespace fs = std::filesystem;
namespace dl = velquist_lib::commands::extension_data_download;

constexpr std::uint64_t archive_hole_bytes = (2ULL << 30) - (8ULL << 20);
constexpr std::size_t entry_bytes = 8U << 20;

double resident_bytes() {
  auto counters = platform::query_process_memory(platform::current_process_id());
  return counters ? static_cast<double>(counters->working_set_bytes) : 0.0;
}

// The highest resident set seen while `work` runs.
template <class Work>
double peak_resident_during(Work work) {
  std::atomic<bool> done{false};
  std::atomic<double> peak{resident_bytes()};
  std::thread sampler([&] {
    while (!done.load()) {
      const double now = resident_bytes();
      if (now > peak.load()) peak.store(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  work();
  done.store(true);
  sampler.join();
  return std::max(peak.load(), resident_bytes());
}

double seconds_of(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// The chosen entry's bytes straight from the archive file, 8 KiB at a time.
bool copy_entry_bytes(const fs::path& archive, std::uint64_t offset, std::size_t size,
                      const fs::path& to) {
  std::ifstream in(archive, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  in.seekg(static_cast<std::streamoff>(offset));
  char buffer[8 * 1024];
  for (std::size_t left = size; left > 0;) {
    const std::size_t take = std::min(left, sizeof buffer);
    if (!in.read(buffer, static_cast<std::streamsize>(take))) return false;
    out.write(buffer, static_cast<std::streamsize>(take));
    left -= take;
  }
  return static_cast<bool>(out);
}

void BM_DataArchiveOf2GiBUnpacks(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() /
                          ("velquist-archive-bench-" + core::Uuid::random_v4().simple_text());
  fs::create_directories(folder);
  const fs::path archive = folder / "model.archive";
  std::mt19937 random(11);
  bench::BesideFloor times;
  double largest_growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string content(entry_bytes, '\0');
    for (char& c : content) c = static_cast<char>(random() & 0xff);
    const std::string padding = "padding.raw";
    test_support::write_sparse_zip(archive, padding, archive_hole_bytes, {{"model.onnx", content}});
    // The entry's bytes follow its local header after the hole.
    const std::uint64_t entry_at = 30 + padding.size() + archive_hole_bytes + 30 + 10;
    state.ResumeTiming();

    const double before = resident_bytes();
    std::chrono::steady_clock::duration ours{};
    bool unpacked = false;
    const double peak = peak_resident_during([&] {
      const auto start = std::chrono::steady_clock::now();
      unpacked =
          dl::extract_downloaded_data_archive("bench", archive, folder / "model.onnx", std::nullopt)
              .has_value();
      ours = std::chrono::steady_clock::now() - start;
    });
    if (!unpacked) state.SkipWithError("the archive did not unpack");
    largest_growth = std::max(largest_growth, peak - before);

    const auto floor_start = std::chrono::steady_clock::now();
    if (!copy_entry_bytes(archive, entry_at, entry_bytes, folder / "floor.bin"))
      state.SkipWithError("the floor's copy failed");
    times.add(seconds_of(ours), seconds_of(std::chrono::steady_clock::now() - floor_start));

    state.PauseTiming();
    std::error_code ignored;
    fs::remove(archive, ignored);
    fs::remove(folder / "model.onnx", ignored);
    fs::remove(folder / "floor.bin", ignored);
    state.ResumeTiming();
  }
  times.report(state, "s");
  state.counters["archive_bytes"] = static_cast<double>(archive_hole_bytes + entry_bytes);
  state.counters["rss_growth_bytes"] = largest_growth;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
BENCHMARK(BM_DataArchiveOf2GiBUnpacks)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
