// CPU of one region-translation frame at 1920x1080 on the stand-in desktop:
// the whole capture (grab, thumbnail, grid, scores, the frame handed over as
// a managed image and given back), the stand-in's grab alone (what BitBlt
// costs on Windows), and the part that tells an unchanged frame from a
// changed one (thumbnail, grid and both scores) on its own, and an unchanged
// frame's reply text against the record written whole. The scores' windows
// are shared with the compute pool, so CPU time is the whole process's.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "src/core/clock.h"
#include "src/core/json.h"
#include "src/core/worker_pool.h"
#include "src/managed_image/managed_image_leases.h"
#include "src/platform/capture.h"
#include "src/platform/standin/desktop/desktop.h"
#include "src/platform/standin/desktop/foreign_apps.h"
#include "src/region_translation/region_frame_capture.h"
#include "tests/support/test_files.h"

namespace {

namespace rt = velquist_lib::region_translation;
using platform::Rect;

constexpr rt::PhysicalRect full_hd{0, 0, 1920, 1080};

struct Screen {
  core::ManualClock clock;
  platform::standin::DesktopScope scope{clock};
  std::vector<platform::ProcessId> apps;

  Screen() {
    platform::standin::MonitorSpec monitor;
    monitor.rect = Rect{0, 0, 1920, 1080};
    monitor.work_area = Rect{0, 0, 1920, 1040};
    monitor.primary = true;
    scope->set_monitors({monitor});
    show("The first subtitle line", Rect{200, 700, 1700, 900});
  }
  ~Screen() {
    for (platform::ProcessId app : apps)
      (void)platform::standin::foreign_apps(scope.desktop()).stop(app);
  }
  void show(const char* text, Rect rect) {
    auto started =
        platform::standin::foreign_apps(scope.desktop())
            .start(platform::standin::image_viewer_spec(
                rect, {text, platform::standin::DrawnFont::sans, 40, {30, 60}, 0xFF000000u}));
    if (started) apps.push_back(started->process_id);
  }
};

velquist_lib::image_codec::RgbaImage grab_rgba() {
  auto pixels = platform::grab_screen_rect(Rect{0, 0, 1920, 1080});
  velquist_lib::image_codec::RgbaImage image{1920, 1080, {}};
  if (pixels) image.pixels = std::move(pixels->bgra);
  return image;
}

// The whole command body; `changed` lays a second text over the region
// between frames (outside the timing), so every frame differs from the last.
void capture_frame(benchmark::State& state, bool changed) {
  Screen screen;
  // A folder of its own: two runs side by side would share one otherwise.
  const test_support::TempFolder images("velquist-bench-region-frames-");
  const std::filesystem::path& folder = images.root();
  velquist_lib::commands::managed_image::ManagedImageStore store(folder);
  rt::RegionTranslationFrameHistory history;
  rt::RegionTranslationLastFrames last_frames;
  rt::RegionTranslationCaptureRequest request{"bench", 0, full_hd, std::nullopt};
  int flip = 0;
  for (auto _ : state) {
    if (changed) {
      state.PauseTiming();
      screen.show(++flip % 2 == 0 ? "Another line of text" : "A third line, longer than that",
                  Rect{200 + flip % 7, 700, 1700, 900});
      state.ResumeTiming();
    }
    auto frame = rt::capture_region_translation_screen_frame(store, history, last_frames, request);
    if (!frame) {
      state.SkipWithError(frame.error().diagnostic.c_str());
      break;
    }
    // Given back as the renderer does once it has the frame's scores.
    (void)velquist_lib::commands::managed_image::release_managed_image(store, frame->image);
    ++request.revision;
  }
}

void BM_RegionFrameCaptureUnchanged(benchmark::State& state) {
  capture_frame(state, false);
}
void BM_RegionFrameCaptureChanged(benchmark::State& state) {
  capture_frame(state, true);
}

// An unchanged frame's reply written as the page receives it: from the
// kept grid text, and (for comparison) the whole record built and written.
void reply_text(benchmark::State& state, bool whole) {
  Screen screen;
  const test_support::TempFolder images("velquist-bench-region-replies-");
  velquist_lib::commands::managed_image::ManagedImageStore store(images.root());
  rt::RegionTranslationFrameHistory history;
  rt::RegionTranslationLastFrames last_frames;
  const rt::RegionTranslationCaptureRequest request{"bench", 0, full_hd, std::nullopt};
  auto first = rt::capture_region_translation_screen_frame(store, history, last_frames, request);
  auto frame = rt::capture_region_translation_screen_frame(store, history, last_frames, request);
  if (!first || !frame) {
    state.SkipWithError("no frame");
    return;
  }
  for (auto _ : state) {
    std::string text = whole ? core::write_json(rt::to_json(*frame)) : rt::to_json_text(*frame);
    benchmark::DoNotOptimize(text);
  }
  for (const auto* each : {&*first, &*frame})
    (void)velquist_lib::commands::managed_image::release_managed_image(store, each->image);
}

void BM_RegionFrameReplyUnchanged(benchmark::State& state) {
  reply_text(state, false);
}
void BM_RegionFrameReplyWrittenWhole(benchmark::State& state) {
  reply_text(state, true);
}

void BM_RegionScreenGrab(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) {
    auto pixels = platform::grab_screen_rect(Rect{0, 0, 1920, 1080});
    benchmark::DoNotOptimize(pixels);
  }
}

// The fingerprint step alone: what an unchanged frame costs before the
// renderer decides, from its scores, that it needs no OCR.
void fingerprint(benchmark::State& state, bool changed) {
  Screen screen;
  const velquist_lib::image_codec::RgbaImage first = grab_rgba();
  screen.show("Another line of text", Rect{200, 700, 1700, 900});
  const velquist_lib::image_codec::RgbaImage second = grab_rgba();
  rt::RegionTranslationFrameHistory history;
  int frame = 0;
  for (auto _ : state) {
    const auto& image = changed && (++frame % 2 == 0) ? second : first;
    rt::RegionTranslationAppearanceGrid grid =
        rt::compute_region_translation_appearance_grid(image);
    auto scored =
        history.record("bench", std::nullopt, {"f", rt::build_region_translation_thumbnail(image)});
    benchmark::DoNotOptimize(grid);
    benchmark::DoNotOptimize(scored);
  }
}

void BM_RegionFrameFingerprintUnchanged(benchmark::State& state) {
  fingerprint(state, false);
}
void BM_RegionFrameFingerprintChanged(benchmark::State& state) {
  fingerprint(state, true);
}

// The two scores of a changed frame alone (thumbnails of 512 x 288), their
// windows shared by the process's compute pool and the calling thread, and by
// the calling thread alone; wall time and the whole process's CPU time.
void score_changed(benchmark::State& state, core::WorkerPool& pool) {
  Screen screen;
  const rt::GrayImage first = rt::build_region_translation_thumbnail(grab_rgba());
  screen.show("Another line of text", Rect{200, 700, 1700, 900});
  const rt::GrayImage second = rt::build_region_translation_thumbnail(grab_rgba());
  for (auto _ : state) {
    auto to_previous = rt::score_region_translation_frame_similarity(second, &first, pool);
    auto to_accepted = rt::score_region_translation_frame_similarity(first, &second, pool);
    benchmark::DoNotOptimize(to_previous);
    benchmark::DoNotOptimize(to_accepted);
  }
}

void BM_RegionScoreChangedOnPool(benchmark::State& state) {
  score_changed(state, core::compute_worker_pool());
}
void BM_RegionScoreChangedOnCaller(benchmark::State& state) {
  core::WorkerPool caller_only("bench", 0);
  score_changed(state, caller_only);
}

}  // namespace

BENCHMARK(BM_RegionScoreChangedOnPool)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_RegionScoreChangedOnCaller)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_RegionFrameCaptureUnchanged)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_RegionFrameCaptureChanged)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_RegionScreenGrab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionFrameReplyUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionFrameReplyWrittenWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionFrameFingerprintUnchanged)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_RegionFrameFingerprintChanged)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
