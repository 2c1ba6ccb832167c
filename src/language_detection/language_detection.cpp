#include "src/language_detection/language_detection.h"

#include <cstdint>
#include <limits>

#include "src/platform/language_detection.h"
#include "src/selection_capture/selection_text.h"

namespace velquist_lib::language_detection {

void to_json(core::Json& out, const LanguageDetection& detection) {
  out = core::Json::object();
  out["lang"] = detection.lang;
  out["confidence"] = detection.confidence;
}

core::Result<LanguageDetection> detect_language(std::string_view text) {
  const std::string trimmed = selection_capture::trim_unicode_whitespace(text);
  if (trimmed.empty()) return LanguageDetection{};
  const std::u16string composed = TRY(platform::compose_nfc(trimmed));
  // The detector takes the length as a 32-bit count.
  if (composed.size() > std::numeric_limits<std::uint32_t>::max()) {
    return core::fail(std::string("text is too long for language detection"));
  }
  return LanguageDetection{TRY(platform::recognize_text_language(composed)), 0.0};
}

}  // namespace velquist_lib::language_detection
