#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"

// The system's language detector. Windows: the language detection service
// of the Extended Linguistic Services (elscore), opened and freed on every
// call, and NormalizeString for composition. Stand-in: libexttextcat over a
// fixed set of widely used languages' fingerprints, and ICU for composition.
namespace platform {

// The text in Unicode normalisation form C, as UTF-16.
core::Result<std::u16string> compose_nfc(std::string_view text);

// The first language tag the detector reports for `text` (e.g. "fr",
// "zh-Hans"), empty when it names none; the failure is the detector's text.
core::Result<std::string> recognize_text_language(std::u16string_view text);

// Reads what the first detection would otherwise read on its way (the
// stand-in's fingerprints; Windows opens its service on every call and keeps
// nothing), so a person's first new word does not wait for it. A detector
// that cannot be made is left for that detection to report. Blocks on the
// file system; any thread.
void prepare_language_detector();

}  // namespace platform
