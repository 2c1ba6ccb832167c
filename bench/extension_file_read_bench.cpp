// An installed extension's file of 24 MiB read whole for the page, as
// extension_read_external_bytes answers it: the peak growth of the resident
// set while the read runs, beside the floor of the same file read by the
// bounded reader alone. The goal: the road holds the file's bytes once (a
// ratio near 1), where bytes turned into JSON numbers took some 20 times the
// file. Each round changes the file's first bytes, so no round reads what
// the one before did.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/beside_floor.h"
#include "src/core/uuid.h"
#include "src/extension_packages/local_file_reads.h"
#include "src/platform/bounded_file.h"
#include "src/platform/environment.h"
#include "src/platform/process_heap.h"
#include "src/platform/process_memory.h"
#include "src/shell/ipc_limits.h"

namespace {

namespace fs = std::filesystem;
namespace ext = velquist_lib::commands::extension;

constexpr std::size_t file_bytes = 24u << 20;

double resident_bytes() {
  auto counters = platform::query_process_memory(platform::current_process_id());
  return counters ? static_cast<double>(counters->working_set_bytes) : 0.0;
}

// The highest resident set seen while `work` runs and while what it answers
// is still held, above the one before it.
template <class Work>
double peak_growth(Work&& work) {
  const double before = resident_bytes();
  std::atomic<bool> done{false};
  std::atomic<double> peak{before};
  std::thread sampler([&] {
    while (!done.load()) {
      const double now = resident_bytes();
      if (now > peak.load()) peak.store(now);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  double held = 0;
  {
    auto answer = work();
    held = resident_bytes();
    benchmark::DoNotOptimize(answer);
  }
  done = true;
  sampler.join();
  return std::max(peak.load(), held) - before;
}

struct InstalledFile {
  InstalledFile()
      : root(fs::temp_directory_path() /
             ("velquist-file-read-bench-" + core::Uuid::random_v4().simple_text())) {
    fs::create_directories(root / "community" / "tool");
    std::string bytes(file_bytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    std::ofstream(path(), std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
  }
  ~InstalledFile() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path path() const { return root / "community" / "tool" / "data.bin"; }
  void change(std::uint64_t round) const {
    std::fstream file(path(), std::ios::binary | std::ios::in | std::ios::out);
    file.write(reinterpret_cast<const char*>(&round), sizeof round);
  }
  ext::ExtensionStorageContext context() const {
    return ext::ExtensionStorageContext{
        .resolve_plugins_dir = [root = root]() -> core::Result<fs::path> { return root; },
        .resolve_refused_places = {},
    };
  }
  fs::path root;
};

// Counters: ours_bytes and floor_bytes, the median peak growth of each, and
// their ratio.
void BM_ExtensionReadExternalBytesPeakResidentSet(benchmark::State& state) {
  // As the program's start sets it, so a freed file leaves the resident set.
  platform::return_large_blocks_to_system();
  InstalledFile installed;
  const auto context = installed.context();
  bench::BesideFloor beside;
  std::uint64_t round = 0;
  for (auto _ : state) {
    installed.change(++round);
    bool read = false;
    const double ours = peak_growth([&] {
      auto bytes = ext::extension_read_external_bytes(context, "community", "tool", "data.bin");
      read = bytes && bytes->size() == file_bytes;
      return bytes;
    });
    installed.change(++round);
    const double floor = peak_growth([&] {
      auto bytes = platform::read_bounded_file(installed.path(), shell::max_ipc_message_bytes);
      read = read && bytes && bytes->size() == file_bytes;
      return bytes;
    });
    if (!read) state.SkipWithError("a read failed");
    beside.add(ours, floor);
  }
  beside.report(state, "bytes");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes));
}
BENCHMARK(BM_ExtensionReadExternalBytesPeakResidentSet)->Iterations(10)->UseRealTime();

}  // namespace
