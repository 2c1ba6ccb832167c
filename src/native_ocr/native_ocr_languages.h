#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/core/json.h"

// What the system's OCR engine can read: the installed recognizer languages
// with their display names, and the language the user's profile yields.
namespace velquist_lib::native_ocr {

struct NativeOcrLanguageOption {
  std::string code;
  std::string label;
};

struct NativeOcrSupportedLanguages {
  std::vector<NativeOcrLanguageOption> languages;
  std::optional<std::string> system_language;
};

// Degrades instead of failing: no languages (with a log line) or no system language.
NativeOcrSupportedLanguages native_ocr_supported_languages();

// {"supportedModes":["system"],"languages":[...],"defaultPreference":"system","systemLanguage":...}
core::Json to_json(const NativeOcrSupportedLanguages& supported);

}  // namespace velquist_lib::native_ocr
