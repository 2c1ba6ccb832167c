#include <lzma.h>

#include <array>
#include <limits>
#include <vector>

#include "src/zip_archive/library_decoders.h"

namespace velquist_lib::zip_archive {

namespace {

// A dictionary or block header asking for more is refused, not allocated.
constexpr std::uint64_t decoder_memory_limit_bytes = 256ULL << 20;

// liblzma's stream, ended on every path.
class LzmaStream {
 public:
  LzmaStream() = default;
  ~LzmaStream() { lzma_end(&stream_); }
  LzmaStream(const LzmaStream&) = delete;
  LzmaStream& operator=(const LzmaStream&) = delete;
  lzma_stream& get() { return stream_; }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

// Runs a set-up decoder over `parts` in order, `limit` bytes at most.
core::Status run(lzma_stream& stream, std::span<const std::span<const std::uint8_t>> parts,
                 std::uint64_t limit, const ZipSink& sink) {
  std::array<std::uint8_t, decoder_chunk_bytes> out{};
  std::uint64_t produced = 0;
  std::size_t part = 0;
  for (;;) {
    lzma_action action = LZMA_RUN;
    while (stream.avail_in == 0 && part < parts.size()) {
      stream.next_in = parts[part].data();
      stream.avail_in = parts[part].size();
      ++part;
    }
    if (stream.avail_in == 0 && part == parts.size()) action = LZMA_FINISH;
    stream.next_out = out.data();
    stream.avail_out = out.size();
    const lzma_ret status = lzma_code(&stream, action);
    if (status != LZMA_OK && status != LZMA_STREAM_END) {
      if (status == LZMA_MEMLIMIT_ERROR || status == LZMA_MEM_ERROR)
        return core::fail("entry is larger than its recorded size");
      return core::fail("damaged compressed data");
    }
    const std::size_t have = out.size() - stream.avail_out;
    if (have > 0) {
      produced += have;
      if (produced > limit) return core::fail("entry is larger than its recorded size");
      TRY(sink(std::span<const std::uint8_t>(out.data(), have)));
    }
    if (status == LZMA_STREAM_END) return {};
    if (have == 0 && action == LZMA_FINISH) return core::fail("damaged compressed data");
  }
}

}  // namespace

core::Status decode_lzma(std::span<const std::uint8_t> input, std::uint64_t uncompressed_size,
                         bool has_end_marker, const ZipSink& sink) {
  // zip's header: version (2 bytes), the properties' size (2 bytes, LE), the
  // properties (lc/lp/pb, then the dictionary size).
  if (input.size() < 9) return core::fail("damaged compressed data");
  const std::size_t properties_size = input[2] | static_cast<std::size_t>(input[3]) << 8;
  if (properties_size != 5 || input.size() < 4 + properties_size)
    return core::fail("damaged compressed data");
  // The same stream as liblzma's .lzma form: properties, then the size, or
  // all ones when the end marker closes it.
  std::array<std::uint8_t, 13> header{};
  std::copy_n(input.begin() + 4, 5, header.begin());
  const std::uint64_t size =
      has_end_marker ? std::numeric_limits<std::uint64_t>::max() : uncompressed_size;
  for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  LzmaStream stream;
  if (lzma_alone_decoder(&stream.get(), decoder_memory_limit_bytes) != LZMA_OK)
    return core::fail("damaged compressed data");
  const std::span<const std::uint8_t> parts[] = {header, input.subspan(4 + properties_size)};
  return run(stream.get(), parts, uncompressed_size, sink);
}

core::Status decode_xz(std::span<const std::uint8_t> input, std::uint64_t max_output_bytes,
                       const ZipSink& sink) {
  LzmaStream stream;
  if (lzma_stream_decoder(&stream.get(), decoder_memory_limit_bytes, 0) != LZMA_OK)
    return core::fail("damaged compressed data");
  const std::span<const std::uint8_t> parts[] = {input};
  return run(stream.get(), parts, max_output_bytes, sink);
}

}  // namespace velquist_lib::zip_archive
