#include <zstd.h>

#include <vector>

#include "src/zip_archive/library_decoders.h"

namespace velquist_lib::zip_archive {

namespace {

// A frame asking for a larger window than this is refused, not allocated.
constexpr int max_window_log = 27;

class ZstdStream {
 public:
  ZstdStream() : stream_(ZSTD_createDStream()) {}
  ~ZstdStream() { ZSTD_freeDStream(stream_); }
  ZstdStream(const ZstdStream&) = delete;
  ZstdStream& operator=(const ZstdStream&) = delete;
  ZSTD_DStream* get() { return stream_; }

 private:
  ZSTD_DStream* stream_;
};

}  // namespace

core::Status decode_zstd(std::span<const std::uint8_t> input, std::uint64_t max_output_bytes,
                         const ZipSink& sink) {
  ZstdStream stream;
  if (stream.get() == nullptr ||
      ZSTD_isError(ZSTD_DCtx_setParameter(stream.get(), ZSTD_d_windowLogMax, max_window_log))) {
    return core::fail("damaged compressed data");
  }
  std::vector<std::uint8_t> out(ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  std::uint64_t produced = 0;
  std::size_t pending = 1;  // what the last call said a frame still needs; 0 at a frame's end
  while (in.pos < in.size || pending != 0) {
    ZSTD_outBuffer piece{out.data(), out.size(), 0};
    const std::size_t before = in.pos;
    pending = ZSTD_decompressStream(stream.get(), &piece, &in);
    if (ZSTD_isError(pending)) return core::fail("damaged compressed data");
    if (piece.pos > 0) {
      produced += piece.pos;
      if (produced > max_output_bytes) return core::fail("entry is larger than its recorded size");
      TRY(sink(std::span<const std::uint8_t>(out.data(), piece.pos)));
    }
    // All input given and nothing moved: the frame is cut short.
    if (pending != 0 && in.pos == in.size && before == in.pos && piece.pos < out.size())
      return core::fail("damaged compressed data");
  }
  return {};
}

}  // namespace velquist_lib::zip_archive
