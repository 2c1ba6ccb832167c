#include "src/zip_archive/inflate_zlib.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "src/zip_archive/library_decoders.h"

namespace velquist_lib::zip_archive {

namespace {

// zlib's stream, ended on every path.
class InflateStream {
 public:
  InflateStream() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~InflateStream() {
    if (ok_) inflateEnd(&stream_);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  bool ok() const { return ok_; }
  z_stream& get() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace

core::Status inflate_deflate(const ZipInput& input, std::uint64_t max_output_bytes,
                             const ZipSink& sink) {
  InflateStream stream;
  if (!stream.ok()) return core::fail("damaged compressed data");
  z_stream& z = stream.get();
  bool input_ended = false;
  std::uint64_t produced = 0;
  std::array<std::uint8_t, decoder_chunk_bytes> out{};
  for (;;) {
    if (z.avail_in == 0 && !input_ended) {
      const auto piece = TRY(input());
      input_ended = piece.empty();
      z.next_in = const_cast<Bytef*>(piece.data());
      z.avail_in = static_cast<uInt>(piece.size());
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_NO_FLUSH);
    const std::size_t have = out.size() - z.avail_out;
    if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && have > 0)) {
      return core::fail("damaged compressed data");
    }
    if (have > 0) {
      produced += have;
      if (produced > max_output_bytes) return core::fail("entry is larger than its recorded size");
      TRY(sink(std::span<const std::uint8_t>(out.data(), have)));
    }
    if (status == Z_STREAM_END) return {};
    // No progress with all input given: the stream stops before its end.
    if (have == 0 && z.avail_in == 0 && input_ended) {
      return core::fail("damaged compressed data");
    }
  }
}

}  // namespace velquist_lib::zip_archive
