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

// Runs a set-up decoder over `first` and then the rest of `input`, `limit`
// bytes at most.
core::Status run(lzma_stream& stream, std::span<const std::uint8_t> first, const ZipInput& input,
                 std::uint64_t limit, const ZipSink& sink) {
  std::array<std::uint8_t, decoder_chunk_bytes> out{};
  std::uint64_t produced = 0;
  bool input_ended = false;
  stream.next_in = first.data();
  stream.avail_in = first.size();
  for (;;) {
    lzma_action action = LZMA_RUN;
    if (stream.avail_in == 0 && !input_ended) {
      const auto piece = TRY(input());
      input_ended = piece.empty();
      stream.next_in = piece.data();
      stream.avail_in = piece.size();
    }
    if (stream.avail_in == 0 && input_ended) action = LZMA_FINISH;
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

core::Status decode_lzma(const ZipInput& input, std::uint64_t uncompressed_size,
                         bool has_end_marker, const ZipSink& sink) {
  // zip's header: version (2 bytes), the properties' size (2 bytes, LE), the
  // properties (lc/lp/pb, then the dictionary size). The header may span pieces.
  constexpr std::size_t zip_header_bytes = 9;
  std::vector<std::uint8_t> head;
  std::span<const std::uint8_t> rest;
  while (head.size() < zip_header_bytes) {
    const auto piece = TRY(input());
    if (piece.empty()) return core::fail("damaged compressed data");
    const std::size_t take = std::min(piece.size(), zip_header_bytes - head.size());
    head.insert(head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
    rest = piece.subspan(take);
  }
  const std::size_t properties_size = head[2] | static_cast<std::size_t>(head[3]) << 8;
  if (properties_size != 5) return core::fail("damaged compressed data");
  // The same stream as liblzma's .lzma form: properties, then the size, or
  // all ones when the end marker closes it.
  std::array<std::uint8_t, 13> header{};
  std::copy_n(head.begin() + 4, 5, header.begin());
  const std::uint64_t size =
      has_end_marker ? std::numeric_limits<std::uint64_t>::max() : uncompressed_size;
  for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  LzmaStream stream;
  if (lzma_alone_decoder(&stream.get(), decoder_memory_limit_bytes) != LZMA_OK)
    return core::fail("damaged compressed data");
  // The header first, alone; then the piece's rest and the input after it.
  bool rest_given = false;
  const ZipInput after_header = [&]() -> core::Result<std::span<const std::uint8_t>> {
    if (!rest_given) {
      rest_given = true;
      if (!rest.empty()) return rest;
    }
    return input();
  };
  return run(stream.get(), header, after_header, uncompressed_size, sink);
}

core::Status decode_xz(const ZipInput& input, std::uint64_t max_output_bytes, const ZipSink& sink) {
  LzmaStream stream;
  if (lzma_stream_decoder(&stream.get(), decoder_memory_limit_bytes, 0) != LZMA_OK)
    return core::fail("damaged compressed data");
  return run(stream.get(), {}, input, max_output_bytes, sink);
}

}  // namespace velquist_lib::zip_archive
