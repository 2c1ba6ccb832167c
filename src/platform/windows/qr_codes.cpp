// zxing-cpp is not built for mingw here, so the Windows build has no QR decoder.
#include "src/platform/qr_codes.h"

namespace platform {

core::Result<std::vector<DecodedQrCode>, QrDecoderUnavailable> decode_qr_codes(
    std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) {
  return std::unexpected(QrDecoderUnavailable{});
}

}  // namespace platform
