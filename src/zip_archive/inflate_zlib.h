#pragma once

#include <cstdint>
#include <span>

#include "src/core/result.h"
#include "src/zip_archive/zip_archive.h"

namespace velquist_lib::zip_archive {

// A raw deflate stream (no zlib or gzip wrapper) through zlib, at most
// `max_output_bytes` written to `sink`: "entry is larger than its recorded
// size", "damaged compressed data".
core::Status inflate_deflate(const ZipInput& input, std::uint64_t max_output_bytes,
                             const ZipSink& sink);

}  // namespace velquist_lib::zip_archive
