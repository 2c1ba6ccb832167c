#pragma once

#include <string>
#include <string_view>

#include "src/core/json.h"
#include "src/core/result.h"

// Which language a text is written in, by the system's detector: the text
// trimmed, composed (NFC) and handed over whole; no cache.
namespace velquist_lib::language_detection {

struct LanguageDetection {
  std::string lang;         // the first tag the detector names; empty when none
  double confidence = 0.0;  // the detector gives none
};

// {"lang", "confidence"} in this order.
void to_json(core::Json& out, const LanguageDetection& detection);

// A blank text answers an empty tag without asking the detector.
core::Result<LanguageDetection> detect_language(std::string_view text);

}  // namespace velquist_lib::language_detection
