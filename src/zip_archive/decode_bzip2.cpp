#include <bzlib.h>

#include <algorithm>
#include <array>

#include "src/zip_archive/library_decoders.h"

namespace velquist_lib::zip_archive {

namespace {

// libbz2's stream, ended on every path.
class Bzip2Stream {
 public:
  Bzip2Stream() { ok_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  ~Bzip2Stream() {
    if (ok_) BZ2_bzDecompressEnd(&stream_);
  }
  Bzip2Stream(const Bzip2Stream&) = delete;
  Bzip2Stream& operator=(const Bzip2Stream&) = delete;
  bool ok() const { return ok_; }
  bz_stream& get() { return stream_; }

 private:
  bz_stream stream_{};
  bool ok_ = false;
};

}  // namespace

core::Status decode_bzip2(const ZipInput& input, std::uint64_t max_output_bytes,
                          const ZipSink& sink) {
  Bzip2Stream stream;
  if (!stream.ok()) return core::fail("damaged compressed data");
  bz_stream& bz = stream.get();
  bool input_ended = false;
  std::uint64_t produced = 0;
  std::array<char, decoder_chunk_bytes> out{};
  for (;;) {
    if (bz.avail_in == 0 && !input_ended) {
      const auto piece = TRY(input());
      input_ended = piece.empty();
      bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(piece.data()));
      bz.avail_in = static_cast<unsigned int>(piece.size());
    }
    bz.next_out = out.data();
    bz.avail_out = static_cast<unsigned int>(out.size());
    const int status = BZ2_bzDecompress(&bz);
    if (status != BZ_OK && status != BZ_STREAM_END) return core::fail("damaged compressed data");
    const std::size_t have = out.size() - bz.avail_out;
    if (have > 0) {
      produced += have;
      if (produced > max_output_bytes) return core::fail("entry is larger than its recorded size");
      TRY(sink(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(out.data()), have)));
    }
    if (status == BZ_STREAM_END) return {};
    if (have == 0 && bz.avail_in == 0 && input_ended) return core::fail("damaged compressed data");
  }
}

}  // namespace velquist_lib::zip_archive
