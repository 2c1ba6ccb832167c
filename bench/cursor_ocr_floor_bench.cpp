// The word under the cursor against bare Tesseract on the same crop: each
// round draws a new sentence, points at a new word, captures the cursor's
// planned region once and then, interleaved, runs the program's road from the
// captured image to the recognition (temporary BMP, decode, engine) and a bare
// Tesseract instance of the same library given the same pixels with its own
// defaults (its team of threads), then again on one thread as the program
// runs it. The process's heap is set as the program's start sets it. The
// region is captured into the memory kept from the round before, as the
// program's lookups capture, and once more into new memory. Counters:
// `ours_ms`, `floor_ms`, `one_thread_ms`, `capture_ms` (medians), `ratio`,
// `one_thread_ratio` (medians of the rounds' ratios, the capture added on both
// sides; goal at most 1.35), and the median minor page faults of the capture
// (`capture_faults`), our road (`ours_faults`) and one-thread bare
// (`one_thread_faults`); the capture into new memory: `fresh_capture_ms`,
// `fresh_capture_faults`.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/core/clock.h"
#include "src/ocr_cursor/cursor_ocr_recognition.h"
#include "src/ocr_cursor/cursor_region_frame.h"
#include "src/ocr_geometry/cursor_desktop_context.h"
#include "src/platform/process_heap.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/platform/standin/tesseract_library.h"

namespace {

using platform::Rect;
using Clock = std::chrono::steady_clock;

const char* const vocabulary[] = {"amber",   "harbour", "violet", "lantern", "meadow",  "copper",
                                  "whisper", "granite", "saddle", "orchard", "thunder", "pebble",
                                  "marble",  "canyon",  "falcon", "juniper", "velvet",  "mirror",
                                  "candle",  "glacier", "pepper", "timber",  "willow",  "quarry"};

// Round `round`'s sentence: six words of the vocabulary, a new order each round.
std::string sentence(std::size_t round) {
  std::string text;
  for (std::size_t i = 0; i < 6; ++i) {
    if (!text.empty()) text += ' ';
    text += vocabulary[(round * 7 + i * 5) % std::size(vocabulary)];
  }
  return text;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The calling thread's minor page faults so far (the tenth field of its stat).
double thread_minor_faults() {
  std::ifstream file("/proc/thread-self/stat");
  std::string stat;
  std::getline(file, stat);
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  for (int i = 3; i <= 10 && fields >> field; ++i) {
  }
  return std::stod(field);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Bare Tesseract: one instance of the same library, kept across rounds, given
// the captured RGBA pixels as they are, with the library's own settings.
class BareTesseract {
 public:
  BareTesseract() : tess_(platform::standin::tesseract_library()) {
    if (tess_ == nullptr) return;
    api_ = tess_->create();
    std::string folder;
    for (const char* candidate : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tessdata"}) {
      std::error_code ignored;
      if (std::filesystem::exists(std::filesystem::path(candidate) / "eng.traineddata", ignored)) {
        folder = candidate;
        break;
      }
    }
    if (tess_->init(api_, folder.c_str(), "eng", tesseract::OEM_LSTM_ONLY) != 0) {
      tess_->destroy(api_);
      api_ = nullptr;
    }
  }
  ~BareTesseract() {
    if (api_ != nullptr) tess_->destroy(api_);
  }
  bool ready() const { return api_ != nullptr; }

  // The words read, as a check that both sides read the same.
  std::size_t read(const velquist_lib::image_codec::RgbaImage& image) {
    tess_->set_image(api_, image.pixels.data(), static_cast<int>(image.width),
                     static_cast<int>(image.height), 4, static_cast<int>(image.width * 4));
    if (tess_->recognize(api_, nullptr) != 0) return 0;
    std::size_t words = 0;
    TessResultIterator* it = tess_->iterator(api_);
    if (it == nullptr) return 0;
    do {
      char* text = tess_->iterator_utf8_text(it, tesseract::RIL_WORD);
      if (text != nullptr) {
        ++words;
        tess_->delete_text(text);
      }
    } while (tess_->next(it, tesseract::RIL_WORD));
    tess_->delete_iterator(it);
    return words;
  }

 private:
  const platform::standin::TesseractLibrary* tess_;
  TessBaseAPI* api_ = nullptr;
};

void BM_CursorOcrAgainstBareTesseract(benchmark::State& state) {
  platform::return_large_blocks_to_system();
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  platform::standin::MonitorSpec monitor;
  monitor.device_name = "\\\\.\\DISPLAY1";
  monitor.rect = Rect{0, 0, 1920, 1080};
  monitor.work_area = Rect{0, 0, 1920, 1040};
  monitor.dpi = 96;
  monitor.primary = true;
  scope->set_monitors({monitor});
  BareTesseract bare;
  if (!bare.ready()) {
    state.SkipWithError("Tesseract's English data is missing");
    return;
  }
  std::vector<double> ours, floor, one_thread, capture, ratios, one_thread_ratios;
  std::vector<double> capture_faults, ours_faults, one_thread_faults, fresh_capture,
      fresh_capture_faults;
  std::vector<std::uint8_t> kept;  // the region's picture memory, from round to round
  std::size_t round = 0;
  for (auto _ : state) {
    auto& apps = platform::standin::foreign_apps(scope.desktop());
    const platform::standin::StartedApp app =
        apps
            .start(platform::standin::image_viewer_spec(
                Rect{300, 600, 1100, 750},
                {sentence(round), platform::standin::DrawnFont::sans, 20, {24, 30}, 0xFF000000u}))
            .value();
    const auto words = apps.drawn_words(app.windows.front()).value();
    const Rect r = words.at(round % words.size()).rect;
    const std::int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    auto desktop = velquist_lib::ocr_geometry::resolve_desktop_point_at(x, y);
    auto plan = velquist_lib::ocr_geometry::plan_cursor_capture_region(
        desktop->point, desktop->topology, velquist_lib::ocr_geometry::WritingLayout::horizontal);
    // The region captured twice, the order turned each round: into new
    // memory, and into the memory kept from the round before, as the
    // program's lookups capture.
    double capture_ms = 0, capture_fault_count = 0, fresh_ms = 0, fresh_fault_count = 0;
    std::optional<velquist_lib::ocr_cursor::CursorRegionFrame> frame;
    for (int turn = 0; turn < 2; ++turn) {
      const bool into_kept = (turn == 0) == (round % 2 == 1);
      const double faults_before = thread_minor_faults();
      const auto captured_from = Clock::now();
      auto captured = velquist_lib::ocr_cursor::capture_cursor_region_frame(
          x, y, *plan, "op-bench", into_kept ? std::move(kept) : std::vector<std::uint8_t>{});
      const double took = ms_since(captured_from);
      const double faults = thread_minor_faults() - faults_before;
      if (!captured) {
        (void)apps.stop(app.process_id);
        state.SkipWithError(captured.error().message.c_str());
        return;
      }
      if (into_kept) {
        capture_ms = took;
        capture_fault_count = faults;
        frame = std::move(*captured);
      } else {
        fresh_ms = took;
        fresh_fault_count = faults;
      }
    }
    (void)apps.stop(app.process_id);
    // Alternate which side goes first, so neither always finds a warmer cache.
    double ours_ms = 0, floor_ms = 0, one_thread_ms = 0, ours_fault_count = 0,
           one_thread_fault_count = 0;
    for (int side = 0; side < 2; ++side) {
      const auto started = Clock::now();
      if ((side == 0) == (round % 2 == 0)) {
        const double faults_before = thread_minor_faults();
        auto outcome = velquist_lib::ocr_cursor::recognize_cursor_region("op-bench", "en-US", {},
                                                                         frame->image);
        ours_ms = ms_since(started);
        ours_fault_count = thread_minor_faults() - faults_before;
        if (!std::holds_alternative<velquist_lib::ocr_cursor::CursorOcrRecognition>(outcome)) {
          state.SkipWithError("the program's road read nothing");
          return;
        }
      } else {
        // The program keeps the process's OpenMP loops on one thread; the
        // bare library runs its own team of threads, then on one as well.
        const int saved = omp_get_max_active_levels();
        omp_set_max_active_levels(1);
        std::size_t read = bare.read(frame->image);
        floor_ms = ms_since(started);
        omp_set_max_active_levels(0);
        const double faults_before = thread_minor_faults();
        const auto one_from = Clock::now();
        read = std::min(read, bare.read(frame->image));
        one_thread_ms = ms_since(one_from);
        one_thread_fault_count = thread_minor_faults() - faults_before;
        omp_set_max_active_levels(saved);
        if (read == 0) {
          state.SkipWithError("bare Tesseract read nothing");
          return;
        }
      }
    }
    if (round > 0) {  // the first round loads the library and its data
      ours.push_back(ours_ms);
      floor.push_back(floor_ms);
      capture.push_back(capture_ms);
      one_thread.push_back(one_thread_ms);
      capture_faults.push_back(capture_fault_count);
      fresh_capture.push_back(fresh_ms);
      fresh_capture_faults.push_back(fresh_fault_count);
      ours_faults.push_back(ours_fault_count);
      one_thread_faults.push_back(one_thread_fault_count);
      ratios.push_back((capture_ms + ours_ms) / (capture_ms + floor_ms));
      one_thread_ratios.push_back((capture_ms + ours_ms) / (capture_ms + one_thread_ms));
    }
    kept = std::move(frame->image.pixels);
    ++round;
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["floor_ms"] = median(floor);
  state.counters["capture_ms"] = median(capture);
  state.counters["one_thread_ms"] = median(one_thread);
  state.counters["ratio"] = median(ratios);
  state.counters["one_thread_ratio"] = median(one_thread_ratios);
  state.counters["capture_faults"] = median(capture_faults);
  state.counters["fresh_capture_ms"] = median(fresh_capture);
  state.counters["fresh_capture_faults"] = median(fresh_capture_faults);
  state.counters["ours_faults"] = median(ours_faults);
  state.counters["one_thread_faults"] = median(one_thread_faults);
}
BENCHMARK(BM_CursorOcrAgainstBareTesseract)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
