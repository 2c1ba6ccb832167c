#include "src/platform/ocr_engine.h"

namespace platform {

std::string ocr_error_text(const OcrCallError& error) {
  if (error.message.empty()) return hresult_hex(error.hresult);
  return error.message + " (" + hresult_hex(error.hresult) + ")";
}

}  // namespace platform
