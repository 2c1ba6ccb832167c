#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/core/clock.h"
#include "src/core/json.h"

// The recognition of one image file by the system's OCR engine for the
// renderer: a small image is enlarged first (through a temporary BMP), the
// engine is made from the user's profile languages or for a requested tag,
// and the text comes back composed from visual rows, each row a region with
// its box in the recognised bitmap's pixels. Blocking; any thread.
namespace velquist_lib::native_ocr {

// How long a recognition may take before it is stopped: a page that waits
// for it gets an answer even for an image the engine would read for minutes.
inline constexpr std::chrono::milliseconds native_ocr_time_limit{60'000};

struct NativeOcrRequest {
  std::string image_path;
  // "auto", "system" and "detect" name the profile languages; anything else
  // is a language tag.
  std::string lang;
  bool cjk_latin_space = false;
  bool use_native_text_join = false;
  // Past the limit the recognition is stopped and fails with recognize_failed,
  // "OCR recognition did not finish within {limit} ms".
  std::chrono::milliseconds time_limit = native_ocr_time_limit;
  const core::Clock* clock = &core::system_clock();
};

struct NativeOcrBox {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

struct NativeOcrRegion {
  std::string text;
  NativeOcrBox bbox;
};

enum class NativeOcrLanguageMode { detect, system, explicit_tag };

struct NativeOcrResult {
  std::string text;
  std::vector<NativeOcrRegion> regions;
  std::optional<std::string> language;
  NativeOcrLanguageMode mode = NativeOcrLanguageMode::system;
};

struct NativeOcrLangPackMissing {
  std::string lang;
};
struct NativeOcrFileReadFailed {};
struct NativeOcrRecognizeFailed {
  std::string message;
};
struct NativeOcrEngineUnavailable {};

using NativeOcrError = std::variant<NativeOcrLangPackMissing, NativeOcrFileReadFailed,
                                    NativeOcrRecognizeFailed, NativeOcrEngineUnavailable>;

inline constexpr const char* native_ocr_worker_failed_text = "native OCR worker failed";

// {"text":...,"regions":[{"text":...,"bbox":{...}}],"effective_language":{"mode":...,"language":...}}
core::Json to_json(const NativeOcrResult& result);
// {"code":"lang_pack_missing","lang":...}, {"code":"file_read_failed"}, ...
core::Json serialize_native_ocr_error(const NativeOcrError& error);

std::variant<NativeOcrResult, NativeOcrError> recognize_with_windows_ocr(
    const NativeOcrRequest& request);

}  // namespace velquist_lib::native_ocr
