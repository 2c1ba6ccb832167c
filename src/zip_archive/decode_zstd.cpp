#include <zstd.h>

#include <array>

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

core::Status decode_zstd(const ZipInput& input, std::uint64_t max_output_bytes,
                         const ZipSink& sink) {
  ZstdStream stream;
  if (stream.get() == nullptr ||
      ZSTD_isError(ZSTD_DCtx_setParameter(stream.get(), ZSTD_d_windowLogMax, max_window_log))) {
    return core::fail("damaged compressed data");
  }
  std::array<std::uint8_t, decoder_chunk_bytes> out{};
  ZSTD_inBuffer in{nullptr, 0, 0};
  bool input_ended = false;
  std::uint64_t produced = 0;
  std::size_t pending = 1;  // what the last call said a frame still needs; 0 at a frame's end
  for (;;) {
    if (in.pos == in.size && !input_ended) {
      const auto piece = TRY(input());
      input_ended = piece.empty();
      in = ZSTD_inBuffer{piece.data(), piece.size(), 0};
    }
    // Every frame ended with the input: done. A frame may follow another.
    if (input_ended && in.pos == in.size && pending == 0) return {};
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
    if (pending != 0 && input_ended && in.pos == in.size && before == in.pos &&
        piece.pos < out.size())
      return core::fail("damaged compressed data");
  }
}

}  // namespace velquist_lib::zip_archive
