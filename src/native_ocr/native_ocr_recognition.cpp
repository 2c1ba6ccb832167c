#include "src/native_ocr/native_ocr_recognition.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <span>

#include "src/core/deadline_stop.h"
#include "src/core/overloaded.h"
#include "src/core/utf.h"
#include "src/core/uuid.h"
#include "src/image_codec/image_decoder.h"
#include "src/image_codec/image_format.h"
#include "src/ocr_shared/ocr_result_lines.h"
#include "src/ocr_shared/ocr_text_composition.h"
#include "src/ocr_shared/ocr_upscale.h"
#include "src/ocr_temp_files/ocr_temp_files.h"
#include "src/platform/bounded_file.h"
#include "src/platform/files.h"
#include "src/platform/language_detection.h"
#include "src/platform/ocr_engine.h"
#include "src/runtime_logging/logger.h"
#include "src/runtime_logging/semantic_log.h"

namespace velquist_lib::native_ocr {

namespace {

using Clock = std::chrono::steady_clock;
namespace ocr = commands::ocr_shared;
using runtime_logging::SemanticLogKind;

constexpr std::string_view log_target = "velquist_lib::platform::windows::native_ocr";
// The enlargement decodes the whole file; a cap keeps a hostile header from
// asking for gigabytes.
constexpr std::uint64_t max_decoded_bytes = 256ull << 20;

bool debug_enabled() {
  return runtime_logging::log_enabled(runtime_logging::LogLevel::debug, log_target);
}

void log(SemanticLogKind kind, std::string_view message) {
  runtime_logging::log_semantic_event_for_target(kind, log_target, message);
}

std::int64_t ms(Clock::time_point from, Clock::time_point to) {
  return to < from ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

std::string optional_enum(std::string_view name, const std::optional<std::int32_t>& value) {
  return value ? fmt::format("Some({}({}))", name, *value) : std::string("None");
}

std::string nfc(const std::string& text) {
  auto composed = platform::compose_nfc(text);
  return composed ? core::utf16_to_utf8_lossy(*composed) : text;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

bool blank(std::string_view text) {
  const std::u16string units = core::utf8_to_utf16(text);
  return std::all_of(units.begin(), units.end(), [](char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
  });
}

// The enlarged copy of a small image, or the reason the original is used.
core::Result<std::optional<std::filesystem::path>> enlarge_small_image(const std::string& path) {
  auto bytes = platform::read_bounded_file(path, platform::max_image_file_bytes);
  if (!bytes) return core::fail("open: " + bytes.error().text());
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                           bytes->size());
  const auto format = image_codec::recognise_image_format(data);
  if (!format) return core::fail(std::string("format: unsupported image format"));
  auto size = image_codec::read_image_size(data, *format);
  if (!size) return core::fail("dims: " + size.error());
  if (ocr::ocr_upscale_factor(size->width, size->height) == 1)
    return std::optional<std::filesystem::path>();
  auto decoded = image_codec::decode_image(data, max_decoded_bytes);
  if (!decoded) return core::fail("decode: " + decoded.error());
  auto written =
      ocr::write_ocr_temp_bmp(ocr::upscale_image_for_ocr(std::move(*decoded)), "upscaled");
  if (!written) return core::fail(written.error());
  return std::optional<std::filesystem::path>(*written);
}

struct Engine {
  std::shared_ptr<platform::OcrEngine> engine;
  std::string_view selection;
  NativeOcrLanguageMode mode;
};

std::variant<Engine, NativeOcrError> make_engine(const std::string& lang) {
  if (lang == "auto" || lang == "system" || lang == "detect") {
    auto profile = platform::ocr_engine_for_user_profile_languages();
    if (profile) return Engine{*profile, "user_profile", NativeOcrLanguageMode::system};
    const std::string text = platform::ocr_error_text(profile.error());
    if (text.find("0x00000000") != std::string::npos || text.find("E_FAIL") != std::string::npos) {
      log(SemanticLogKind::degraded,
          "[ocr] OcrEngine creation failed (lang pack missing for '" + lang + "'): " + text);
      return NativeOcrLangPackMissing{lang};
    }
    log(SemanticLogKind::terminal_failure, "[ocr] OcrEngine creation failed: " + text);
    return NativeOcrRecognizeFailed{text};
  }
  auto made = platform::ocr_engine_for_language(lang);
  if (made) return Engine{*made, "explicit", NativeOcrLanguageMode::explicit_tag};
  const std::string text = platform::ocr_error_text(made.error().error);
  if (made.error().step == platform::OcrLanguageStep::language) {
    log(SemanticLogKind::terminal_failure,
        "[ocr] Language::CreateLanguage('" + lang + "') failed: " + text);
    return NativeOcrLangPackMissing{lang};
  }
  if (text.find("0x00000000") != std::string::npos || text.find("E_FAIL") != std::string::npos) {
    log(SemanticLogKind::degraded,
        "[ocr] OcrEngine creation failed (lang pack missing for '" + lang + "'): " + text);
    return NativeOcrLangPackMissing{lang};
  }
  log(SemanticLogKind::terminal_failure, "[ocr] OcrEngine creation failed: " + text);
  return NativeOcrRecognizeFailed{text};
}

std::string_view mode_text(NativeOcrLanguageMode mode) {
  switch (mode) {
    case NativeOcrLanguageMode::detect:
      return "detect";
    case NativeOcrLanguageMode::system:
      return "system";
    case NativeOcrLanguageMode::explicit_tag:
      return "explicit";
  }
  return "system";
}

NativeOcrRegion region_of(const ocr::OcrLine& row, bool cjk_latin_space) {
  NativeOcrRegion region;
  region.text = nfc(ocr::compose_ocr_line_text(ocr::ocr_word_views(row), cjk_latin_space).text);
  // fmin/fmax skip a NaN operand, as the row's box must.
  float left = NAN, top = NAN, right = NAN, bottom = NAN;
  for (const ocr::OcrWordBox& w : row) {
    left = std::fmin(left, w.x);
    top = std::fmin(top, w.y);
    right = std::fmax(right, w.x + w.width);
    bottom = std::fmax(bottom, w.y + w.height);
  }
  region.bbox = NativeOcrBox{left, top, right - left, bottom - top};
  return region;
}

NativeOcrError stopped_at_deadline(const NativeOcrRequest& request) {
  const std::string text =
      "OCR recognition did not finish within " + std::to_string(request.time_limit.count()) + " ms";
  log(SemanticLogKind::terminal_failure, "[ocr] " + text);
  return NativeOcrRecognizeFailed{text};
}

}  // namespace

core::Json to_json(const NativeOcrResult& result) {
  core::Json regions = core::Json::array();
  for (const NativeOcrRegion& region : result.regions) {
    auto number = [](float v) {
      return std::isfinite(v) ? core::Json(static_cast<double>(v)) : core::Json(nullptr);
    };
    regions.push_back(core::Json{{"text", region.text},
                                 {"bbox",
                                  {{"x", number(region.bbox.x)},
                                   {"y", number(region.bbox.y)},
                                   {"width", number(region.bbox.width)},
                                   {"height", number(region.bbox.height)}}}});
  }
  core::Json language{{"mode", mode_text(result.mode)}};
  if (result.language) language["language"] = *result.language;
  return core::Json{{"text", result.text},
                    {"regions", std::move(regions)},
                    {"effective_language", std::move(language)}};
}

core::Json serialize_native_ocr_error(const NativeOcrError& error) {
  return std::visit(core::Overloaded{
                        [](const NativeOcrLangPackMissing& e) {
                          return core::Json{{"code", "lang_pack_missing"}, {"lang", e.lang}};
                        },
                        [](const NativeOcrFileReadFailed&) {
                          return core::Json{{"code", "file_read_failed"}};
                        },
                        [](const NativeOcrRecognizeFailed& e) {
                          return core::Json{{"code", "recognize_failed"}, {"message", e.message}};
                        },
                        [](const NativeOcrEngineUnavailable&) {
                          return core::Json{{"code", "engine_unavailable"},
                                            {"message", native_ocr_worker_failed_text}};
                        },
                    },
                    error);
}

std::variant<NativeOcrResult, NativeOcrError> recognize_with_windows_ocr(
    const NativeOcrRequest& request) {
  const std::string id = "ocr-manual-" + core::Uuid::random_v4().text();
  const auto total_started = Clock::now();
  std::string path = request.image_path;
  for (std::size_t at; (at = path.find("\\\\?\\")) != std::string::npos;) path.erase(at, 4);
  const std::string_view requested =
      request.lang.empty() ? std::string_view("empty") : std::string_view(request.lang);
  const bool debug = debug_enabled();
  if (debug) {
    log(SemanticLogKind::step,
        fmt::format("[ocr.manual.started] diagnosticId={} requestedLanguage={} cjkLatinSpace={} "
                    "nativeTextJoin={}",
                    id, requested, request.cjk_latin_space, request.use_native_text_join));
  }

  const auto prep_started = Clock::now();
  const core::Clock& clock = *request.clock;
  core::DeadlineStop deadline([&clock] { return clock.monotonic(); },
                              clock.monotonic() + request.time_limit);
  std::optional<std::filesystem::path> enlarged;
  // The enlarged copy goes on every way out.
  struct Cleanup {
    std::optional<std::filesystem::path>& file;
    ~Cleanup() {
      if (file) ocr::remove_ocr_temp_file(*file);
    }
  } cleanup{enlarged};
  if (auto copy = enlarge_small_image(path); !copy) {
    log(SemanticLogKind::degraded, "[ocr] upscale probe failed, using original: " + copy.error());
  } else if (*copy) {
    enlarged = **copy;
    path = platform::path_text(*enlarged);
  }

  auto decoded = platform::ocr_decode_image_file(path, deadline.token());
  if (!decoded && deadline.passed()) return stopped_at_deadline(request);
  if (!decoded) {
    static constexpr std::string_view calls[] = {
        "StorageFile::GetFileFromPathAsync", "StorageFile::OpenAsync", "BitmapDecoder::CreateAsync",
        "GetSoftwareBitmapAsync"};
    log(SemanticLogKind::terminal_failure,
        fmt::format("[ocr] {} failed: {}", calls[static_cast<std::size_t>(decoded.error().step)],
                    platform::ocr_error_text(decoded.error().error)));
    return NativeOcrFileReadFailed{};
  }
  if (debug) {
    log(SemanticLogKind::step,
        fmt::format("[ocr.manual-decoder] diagnosticId={} stage=decoder_created pixelFormat={} "
                    "alphaMode={}",
                    id, optional_enum("BitmapPixelFormat", decoded->decoder_pixel_format),
                    optional_enum("BitmapAlphaMode", decoded->decoder_alpha_mode)));
    const platform::OcrBitmap& bitmap = *decoded->bitmap;
    log(SemanticLogKind::step,
        fmt::format("[ocr.manual-decoder] diagnosticId={} stage=software_bitmap_ready "
                    "decodedWidth={} decodedHeight={} "
                    "pixelFormat={} alphaMode={}",
                    id, bitmap.pixel_width().value_or(0), bitmap.pixel_height().value_or(0),
                    optional_enum("BitmapPixelFormat", bitmap.pixel_format()),
                    optional_enum("BitmapAlphaMode", bitmap.alpha_mode())));
  }
  const auto engine_started = Clock::now();
  const std::int64_t prep_ms = ms(prep_started, engine_started);

  auto made = make_engine(request.lang);
  if (auto* error = std::get_if<NativeOcrError>(&made)) return std::move(*error);
  Engine& engine = std::get<Engine>(made);
  const std::int64_t engine_ms = ms(engine_started, Clock::now());
  NativeOcrResult result;
  result.mode = engine.mode;
  result.language = engine.engine->language_tag();

  const auto recognize_started = Clock::now();
  auto recognised = engine.engine->recognize(*decoded->bitmap, deadline.token());
  const std::int64_t recognize_ms = ms(recognize_started, Clock::now());
  if (!recognised && deadline.passed()) return stopped_at_deadline(request);
  if (!recognised) {
    const std::string text = platform::ocr_error_text(recognised.error());
    log(SemanticLogKind::terminal_failure, "[ocr] RecognizeAsync failed: " + text);
    return NativeOcrRecognizeFailed{text};
  }
  if (debug) {
    log(SemanticLogKind::step,
        fmt::format("[ocr.manual-recognition] diagnosticId={} outcome=success requestedLanguage={} "
                    "languageSelection={} effectiveLanguage={} detectedTextAngle={} recognizeMs={}",
                    id, requested, engine.selection, result.language.value_or("unknown"),
                    recognised->text_angle ? fmt::format("{:.3f}", *recognised->text_angle)
                                           : std::string("none"),
                    recognize_ms));
  }

  const auto post_started = Clock::now();
  if (request.use_native_text_join) {
    if (!recognised->text) {
      log(SemanticLogKind::terminal_failure,
          "[ocr] Result::Text() failed: " + platform::ocr_error_text({}));
      return NativeOcrRecognizeFailed{platform::ocr_error_text({})};
    }
    result.text = nfc(*recognised->text);
  } else {
    std::vector<ocr::OcrLine> lines = ocr::collect_ocr_result_lines(*recognised);
    if (lines.empty()) {
      result.text = recognised->text ? nfc(*recognised->text) : std::string();
    } else {
      const std::vector<ocr::OcrLine> rows = ocr::merge_ocr_lines_into_blocks(std::move(lines));
      const ocr::OcrComposedText composed = ocr::compose_ocr_text_from_lines(
          ocr::ocr_line_views(rows), request.cjk_latin_space, false);
      if (recognised->text && debug) {
        log(SemanticLogKind::step,
            fmt::format("[ocr] structured lines={} chars={} native chars={}", rows.size(),
                        scalar_count(composed.text), scalar_count(*recognised->text)));
      }
      result.text = nfc(composed.text);
      for (const ocr::OcrLine& row : rows) {
        NativeOcrRegion region = region_of(row, request.cjk_latin_space);
        if (!blank(region.text)) result.regions.push_back(std::move(region));
      }
    }
  }
  const auto finished = Clock::now();
  if (debug) {
    log(SemanticLogKind::step,
        fmt::format(
            "[ocr.manual.completed] diagnosticId={} outcome=success requestedLanguage={} "
            "smartJoin={} "
            "textChars={} regionCount={} prepMs={} engineMs={} recognizeMs={} postMs={} totalMs={}",
            id, request.lang, !request.use_native_text_join, scalar_count(result.text),
            result.regions.size(), prep_ms, engine_ms, recognize_ms, ms(post_started, finished),
            ms(total_started, finished)));
  }
  return result;
}

}  // namespace velquist_lib::native_ocr
