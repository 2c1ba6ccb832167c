#include "src/platform/qr_codes.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace platform {

core::Result<std::vector<DecodedQrCode>, QrDecoderUnavailable> decode_qr_codes(
    std::span<const std::uint8_t> luminance, std::uint32_t width, std::uint32_t height) {
  std::vector<DecodedQrCode> out;
  if (width == 0 || height == 0 ||
      luminance.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return out;
  const ZXing::ImageView image(luminance.data(), static_cast<int>(width), static_cast<int>(height),
                               ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  hints.setBinarizer(ZXing::Binarizer::LocalAverage);
  for (const ZXing::Result& result : ZXing::ReadBarcodes(image, hints)) {
    if (!result.isValid()) continue;
    DecodedQrCode code;
    code.text = result.text();
    const auto& position = result.position();
    for (const auto& corner :
         {position.topLeft(), position.topRight(), position.bottomRight(), position.bottomLeft()})
      code.position.push_back(QrPoint{static_cast<float>(corner.x), static_cast<float>(corner.y)});
    out.push_back(std::move(code));
  }
  return out;
}

}  // namespace platform

#undef ZX_USE_UTF8
