#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "src/core/result.h"
#include "src/zip_archive/zip_archive.h"

// The zip methods Debian's compression libraries decode, each streamed into
// `sink` and held to at most `max_output_bytes`: "entry is larger than its
// recorded size", "damaged compressed data".
namespace velquist_lib::zip_archive {

// The output buffer each decoder fills per call of its library.
inline constexpr std::size_t decoder_chunk_bytes = stream_buffer_bytes;

// Method 12: one bzip2 stream.
core::Status decode_bzip2(const ZipInput& input, std::uint64_t max_output_bytes,
                          const ZipSink& sink);

// Method 14: zip's LZMA form (a 4-byte version and properties-size header,
// the 5 properties bytes, then the raw stream). `has_end_marker` is the
// entry's flag bit 1; without it the stream ends at `uncompressed_size`.
core::Status decode_lzma(const ZipInput& input, std::uint64_t uncompressed_size,
                         bool has_end_marker, const ZipSink& sink);

// Method 95: one .xz stream.
core::Status decode_xz(const ZipInput& input, std::uint64_t max_output_bytes, const ZipSink& sink);

// Method 93: Zstandard frames.
core::Status decode_zstd(const ZipInput& input, std::uint64_t max_output_bytes,
                         const ZipSink& sink);

}  // namespace velquist_lib::zip_archive
