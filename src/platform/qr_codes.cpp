// One decoder for both backends: the stand-in links Debian's zxing-cpp 1.4,
// the Windows build the 2.3 that scripts/windows-deps cross-builds.
#include "src/platform/qr_codes.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace platform {

namespace {

#if __has_include(<ZXing/ReaderOptions.h>)
// zxing-cpp 2 renamed the hints and added two defaults 1.4 lacks; both are
// turned back so the builds read the same codes as the same text.
ZXing::ReaderOptions qr_options() {
  ZXing::ReaderOptions options;
  options.setTryInvert(false);
  options.setTextMode(ZXing::TextMode::Plain);
  return options;
}
#else
ZXing::DecodeHints qr_options() {
  return {};
}
#endif

}  // namespace

std::vector<DecodedQrCode> decode_qr_codes(std::span<const std::uint8_t> luminance,
                                           std::uint32_t width, std::uint32_t height) {
  std::vector<DecodedQrCode> out;
  if (width == 0 || height == 0 ||
      luminance.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return out;
  const ZXing::ImageView image(luminance.data(), static_cast<int>(width), static_cast<int>(height),
                               ZXing::ImageFormat::Lum);
  auto options = qr_options();
  options.setFormats(ZXing::BarcodeFormat::QRCode);
  options.setTryHarder(true);
  options.setBinarizer(ZXing::Binarizer::LocalAverage);
  for (const auto& result : ZXing::ReadBarcodes(image, options)) {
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
