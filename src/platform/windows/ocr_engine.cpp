#include "src/platform/ocr_engine.h"

// This build has no OCR engine on Windows: every call answers E_NOTIMPL
// with the reason, so the OCR roads end with a reported failure.
namespace platform {

namespace {

OcrCallError not_built() {
  return OcrCallError{hresult::e_notimpl, "Windows.Media.Ocr is not available in this build"};
}

}  // namespace

core::Result<OcrDecodedFile, OcrFileError> ocr_decode_image_file(std::string_view, std::stop_token) {
  return std::unexpected(OcrFileError{OcrFileStep::get_file, not_built()});
}

OcrResult<std::shared_ptr<OcrEngine>> ocr_engine_for_user_profile_languages() { return std::unexpected(not_built()); }

core::Result<std::shared_ptr<OcrEngine>, OcrLanguageError> ocr_engine_for_language(std::string_view) {
  return std::unexpected(OcrLanguageError{OcrLanguageStep::engine, not_built()});
}

OcrResult<std::vector<OcrRecognizerLanguage>> ocr_available_recognizer_languages() { return std::unexpected(not_built()); }

std::uint32_t ocr_max_image_dimension() { return 0; }

}  // namespace platform
