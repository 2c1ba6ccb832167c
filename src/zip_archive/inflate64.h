#pragma once

#include <cstdint>
#include <span>

#include "src/core/result.h"
#include "src/zip_archive/zip_archive.h"

namespace velquist_lib::zip_archive {

// Deflate64 ("enhanced deflate", zip method 9): deflate with a 64 KiB
// window, length code 285 carrying 16 extra bits over a base of 3, and the
// distance codes 30 and 31. No Debian library decodes it, so it is ours.
// At most `max_output_bytes` go to `sink`: "entry is larger than its
// recorded size", "damaged compressed data".
core::Status inflate_deflate64(const ZipInput& input, std::uint64_t max_output_bytes,
                               const ZipSink& sink);

}  // namespace velquist_lib::zip_archive
